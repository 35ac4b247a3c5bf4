/*
 * Checks how SpotOwnership settles which spot a path belongs to when several could claim it, so
 * that the same item is not offered twice. Its constructor takes paths, settings and an optional
 * list of unavailable simulator devices and builds an ordered list of reservations; excludes then
 * answers whether a path is to be left out of a given spot. Further rules cover linked worktrees,
 * build folders under project roots and installers in Downloads. The tests create real files in a
 * FixtureHome, because excludes is given a path together with its metadata.
 */
#include "spots/SpotOwnership.hpp"

#include "FixtureHome.hpp"
#include "spots/SpotCatalog.hpp"
#include "support/AsNobody.hpp"

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

namespace bw {
namespace {

using test::FixtureHome;

// Reads the metadata that excludes expects next to the path. It throws when there is none, so a
// mistake in a fixture is not taken for an ownership result.
FileMetadata stat(const std::string& path) {
    auto file = FileMetadata::at(path);
    if (!file) throw std::runtime_error("cannot stat " + path);
    return *file;
}

// The order matters because roots overlap: the narrower claim has to stand before the wider one.
// pm.npm comes before npm.cache, and app.caches, which covers the whole cache folder, comes last.
TEST(SpotOwnership, ReservationsFollowTheCatalogThenBrowsersThenCaches) {
    FixtureHome fixture;
    SpotOwnership ownership(fixture.paths(), BWSettings());
    const auto& reservations = ownership.reservations();
    EXPECT_EQ(reservations.size(), 80u); // with the browsers' fifteen Linux folders

    // Joins neighbouring reservations of the same spot into one entry. A spot whose reservations
    // were not kept together would appear twice and fail the comparison.
    std::vector<std::string> spots;
    for (const auto& r : reservations)
        if (spots.empty() || spots.back() != r.spot) spots.push_back(r.spot);
    const std::vector<std::string> expected = {"pm.homebrew.downloads",
                                               "pm.npm",
                                               "pm.pip",
                                               "pm.uv",
                                               "agents.browsers",
                                               "agents.sessions",
                                               "brew.cleanup",
                                               "docker",
                                               "npm.cache",
                                               "pip.cache",
                                               "sim.runtimes",
                                               "uv.cache",
                                               "pm.bun",
                                               "pm.cargo.registry", // CocoaPods has no folder here
                                               "pm.go.build",
                                               "pm.gradle.caches",
                                               "pm.pnpm",
                                               "pm.yarn",
                                               "xcode.deriveddata",
                                               "xcode.devicesupport",
                                               "xcode.previews",
                                               "dev.coresim.devices",
                                               "ai.models",
                                               "browser.cache",
                                               "app.caches"};
    EXPECT_EQ(spots, expected);
    // The expected path goes through FSPath::policy as well, so that both sides are compared in
    // the same form.
    EXPECT_EQ(reservations.back().path, FSPath::policy(fixture.home + "/.cache"));

    // Unavailable simulator devices come before everything else.
    SpotOwnership withDevice(fixture.paths(), BWSettings(), {fixture / "sim/DEVICE"});
    // One device adds one reservation, 80 + 1 = 81, and the size is asserted before front() is
    // read.
    ASSERT_EQ(withDevice.reservations().size(), 81u);
    EXPECT_EQ(withDevice.reservations().front().spot, "sim.unavailable");
}

// Places the same path before different spots and expects at most one of them to keep it. Here
// "excluded" means that the path belongs to another spot than the one asking.
TEST(SpotOwnership, OverlappingRootsBelongToOneSpot) {
    FixtureHome fixture;
    // The device folder exists before the SpotOwnership is built, and its full path is handed over
    // as an unavailable device.
    const std::string device = fixture.mkdir("Library/Developer/CoreSimulator/Devices/AB12");
    SpotOwnership ownership(fixture.paths(), BWSettings(), {device});
    struct Case {
        std::string path; // created as a folder below home
        std::string spot;
        bool excluded;
    };
    // For .npm/_cacache/x the spot npm.cache is refused and pm.npm is not, because pm.npm reserves
    // that folder first. .npm/_logs lies outside that reservation, so npm.cache keeps it. Homebrew
    // is split the same way: downloads belong to pm.homebrew.downloads and the api folder stays
    // with brew.cleanup.
    const std::vector<Case> cases = {
        {".npm/_cacache/x", "npm.cache", true},
        {".npm/_cacache/x", "pm.npm", false},
        {".npm/_cacache", "npm.cache", true}, // equal to the reservation
        {".npm/_logs", "npm.cache", false},
        {".npm/_cacache2", "npm.cache", false}, // "/" boundary
        {".cache/pip/x", "app.caches", true},
        {".cache/pip/x", "pip.cache", true},
        {".cache/pip/x", "pm.pip", false},
        {".cache/PIP/y", "app.caches", true}, // case ignored
        {".cache/PIP/y", "pm.pip", false},
        {".cache/Homebrew/api", "brew.cleanup", false},
        {".cache/Homebrew/api", "app.caches", true},
        {".cache/Homebrew/downloads/x", "brew.cleanup", true},
        {".cache/Homebrew/downloads/x", "pm.homebrew.downloads", false},
        {".cache/com.google.Chrome/x", "app.caches", true},
        {".cache/com.google.Chrome/x", "browser.cache", false},
        {".cache/google-chrome/Default/Cache", "app.caches", true}, // the browsers' Linux folders
        {"snap/firefox/common/.cache/mozilla/firefox/p/cache2", "app.caches", true},
        {"snap/firefox/common/.cache/mozilla/firefox/p/cache2", "browser.cache", false},
        {".var/app/com.google.Chrome/cache/google-chrome/Default/Cache", "app.caches", true},
        {".var/app/com.google.Chrome/cache/google-chrome/Default/Cache", "browser.cache", false},
        {".docker/desktop/vms/0/data", "app.caches", true},
        {".cache/some.app", "app.caches", false},
        {"Library/Developer/CoreSimulator/Devices/AB12", "dev.coresim.devices", true},
        {"Library/Developer/CoreSimulator/Devices/AB12", "sim.unavailable", false},
    };
    for (const Case& c : cases) {
        // Several cases name the same folder, so creating it again must do no harm. It has to
        // exist because its metadata is read on the next line.
        const std::string path = fixture.mkdir(c.path);
        EXPECT_EQ(ownership.excludes(path, c.spot, stat(path), true), c.excluded) << c.path << " for " << c.spot;
    }
}

// A worktree is recognised by a .git entry that is a file, where an ordinary repository has a
// folder. The last argument of excludes decides whether parent folders are searched for such a
// marker too.
TEST(SpotOwnership, LinkedWorktreesBelongToTheWorktreeSpot) {
    FixtureHome fixture;
    SpotOwnership ownership(fixture.paths(), BWSettings());
    const std::string worktree = fixture.mkdir("work/feature");
    // The target of the gitdir line does not exist, so the marker must be recognised without
    // following it.
    fixture.write("work/feature/.git", "gitdir: /elsewhere/.git/worktrees/feature\n");
    const std::string inside = fixture.mkdir("work/feature/src/deep");
    const std::string plain = fixture.mkdir("work/other");
    fixture.write("work/other.git"); // a file named like it plays no part

    // The marker lies in the folder itself, so it is found even though the climb is switched off.
    for (const char* spot : {"app.caches", "trash", "dev.buildfolders"})
        EXPECT_TRUE(ownership.excludes(worktree, spot, stat(worktree), false)) << spot;
    // dev.worktrees is the owner and must keep the folder. The other two spots are not subject to
    // the worktree rule, even with the climb switched on.
    for (const char* spot : {"dev.worktrees", "pm.npm", "xcode.deriveddata"})
        EXPECT_FALSE(ownership.excludes(worktree, spot, stat(worktree), true)) << spot;
    EXPECT_FALSE(ownership.excludes(plain, "app.caches", stat(plain), true));

    // Inside the worktree: only with the ancestor climb.
    EXPECT_TRUE(ownership.excludes(inside, "app.caches", stat(inside), true));
    // Without the climb only src/deep itself is examined, and it has no .git entry. A caller that
    // passes false must therefore have dealt with the parent folders already.
    EXPECT_FALSE(ownership.excludes(inside, "app.caches", stat(inside), false));
    EXPECT_FALSE(ownership.excludes(inside, "dev.worktrees", stat(inside), true));

    // A linked worktree nested inside an ordinary repository is still found.
    fixture.mkdir("repo/.git");
    // The climb from repo/wt/pkg meets the marker file in repo/wt before it reaches the .git
    // folder of repo.
    const std::string nested = fixture.mkdir("repo/wt/pkg");
    fixture.write("repo/wt/.git", "gitdir: x");
    EXPECT_TRUE(SpotOwnership::hasWorktreeAncestor(nested));
    // Here the climb meets only the .git folder of the outer repository, which is not a worktree
    // marker.
    EXPECT_FALSE(SpotOwnership::hasWorktreeAncestor(fixture.mkdir("repo/src")));
}

// An unreadable place is treated as a worktree, so doubt leads to leaving the folder out and not
// to offering it.
TEST(SpotOwnership, GitEntryThatCannotBeExaminedCountsAsMarker) {
    FixtureHome fixture;
    const std::string project = fixture.mkdir("locked/project");
    // Taking all permissions from the parent makes any look at project/.git fail. They are put
    // back before returning, so that the folder can be entered again when the fixture is removed.
    if (::getuid() != 0) {
        ::chmod((fixture / "locked").c_str(), 0);
        EXPECT_TRUE(SpotOwnership::hasLinkedWorktreeMarker(project));
        ::chmod((fixture / "locked").c_str(), 0700);
        return;
    }
    // As root every stat succeeds: look as nobody, for whom the fixture's
    // private temporary folder cannot be searched.
    EXPECT_EQ(test::exitAsNobody([&] {
                  // Both checks have to hold under the other user. The climb starts at project/x,
                  // which is never created, so it also has to cope with a starting point it cannot
                  // see.
                  return SpotOwnership::hasLinkedWorktreeMarker(project) &&
                         SpotOwnership::hasWorktreeAncestor(project + "/x");
              }),
              0);
}

// A build folder goes to the build spot when it lies under a project root and a matching manifest
// stands beside it. Each of the folders below lacks one of these conditions or none.
TEST(SpotOwnership, BuildFoldersUnderProjectRootsBelongToTheBuildSpot) {
    FixtureHome fixture;
    const std::string projects = fixture.mkdir("code");
    SpotOwnership ownership(fixture.paths(), test::settingsWithProjects({projects, "relative/code"}));
    // The relative root is dropped, so one project folder is left of the two in the settings.
    EXPECT_EQ(ownership.projects(), std::vector<std::string>{projects});

    const std::string withManifest = fixture.mkdir("code/app/node_modules");
    fixture.write("code/app/package.json", "{}");
    const std::string bare = fixture.mkdir("code/lib/node_modules");
    const std::string outside = fixture.mkdir("elsewhere/node_modules");
    fixture.write("elsewhere/package.json", "{}");

    for (const char* spot : {"ai.models", "app.caches", "files.downloads.old"})
        EXPECT_TRUE(ownership.excludes(withManifest, spot, stat(withManifest), true)) << spot;
    // The simulator spot is not subject to the build folder rule and keeps the path, even though
    // the same folder is refused to the three spots above.
    EXPECT_FALSE(ownership.excludes(withManifest, "dev.coresim.devices", stat(withManifest), true));
    // node_modules without a package.json beside it could be any folder, so app.caches is not
    // refused it.
    EXPECT_FALSE(ownership.excludes(bare, "app.caches", stat(bare), true));
    // The manifest is there, but the folder lies outside the project root, so the build spot has
    // no claim to it.
    EXPECT_FALSE(ownership.excludes(outside, "app.caches", stat(outside), true));
}

// Keeps the two download spots apart: an installer file lying directly in Downloads goes to
// files.installers and is refused to files.downloads.old.
TEST(SpotOwnership, InstallersDirectlyInDownloadsAreNotOldDownloads) {
    FixtureHome fixture;
    SpotOwnership ownership(fixture.paths(), BWSettings());
    struct Case {
        std::string relative;
        bool excluded;
    };
    // The ending is compared without regard to case, so Setup.DMG counts. Only the last ending
    // matters, so Setup.dmg.txt is no installer, and a file one folder deeper stays with the old
    // downloads.
    for (const Case& c : std::vector<Case>{{"Downloads/Setup.DMG", true},
                                           {"Downloads/tool.pkg", true},
                                           {"Downloads/tools/Setup.dmg", false},
                                           {"Downloads/Setup.dmg.txt", false},
                                           {"Downloads/notes", false}}) {
        const std::string path = fixture.write(c.relative);
        EXPECT_EQ(ownership.excludes(path, "files.downloads.old", stat(path), true), c.excluded) << c.relative;
        // The installers spot is not refused any of these files by ownership, even those that are
        // no installers. Picking the right ones is not the task of this check.
        EXPECT_FALSE(ownership.excludes(path, "files.installers", stat(path), true)) << c.relative;
    }
}

} // namespace
} // namespace bw
