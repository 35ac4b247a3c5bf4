/*
 * Checks how LiveSpots turns the static spot catalog into what a Linux machine shows: which spots
 * it offers, the words they carry and the folders they list. A FixtureHome supplies the
 * EnginePaths and test::settingsWithProjects the project roots, and both are handed to
 * LiveSpots::info and LiveSpots::shownRoots. Offered spots are compared with SpotCatalog by
 * pointer, while texts and roots are compared by value because they are worked out from paths and
 * settings. The last test reads SpotCatalog directly to pin that its own texts keep their macOS
 * forms.
 */
#include "spots/LiveSpots.hpp"

#include "spots/FixtureHome.hpp"
#include "spots/SpotCatalog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace bw {
namespace {

// Words and places of another desktop system that a live Linux machine never shows.
const std::regex otherSystem(R"(~/Library|~/\.Trash|/private|/System/|^/Library|Finder|macOS|iCloud|Xcode|Spotlight)");

// Collects the strings that the pattern above is run against. The owner command is added only when
// the spot has one, and the id is left out, so an identifier is not tested for foreign words.
std::vector<std::string> textsOf(const SpotInfo& info) {
    std::vector<std::string> out{info.title, info.owner, info.whySafe, info.rebuiltBy};
    if (info.ownerCommand) out.push_back(*info.ownerCommand);
    out.insert(out.end(), info.rootsDisplay.begin(), info.rootsDisplay.end());
    return out;
}

// Walks the live catalog once, checking each spot on the way and gathering its id, then compares
// the gathered ids with a fixed list. The 26 ids expected here and the 20 refused further down add
// up to the 46 rows of SpotCatalog, so a new catalog row has to be placed in one of the two lists.
TEST(LiveSpots, OfferOnlySpotsThatCanExistHereInLinuxWords) {
    test::FixtureHome home;
    const EnginePaths paths = home.paths();
    // One absolute project folder is needed here. Without it dev.worktrees and dev.buildfolders
    // show no roots at all, and the check for non-empty roots below would fail for them.
    const BWSettings settings = test::settingsWithProjects({"/src"});

    std::set<std::string> offered;
    for (const SpotDefinition& spot : LiveSpots::catalog(paths)) {
        offered.insert(spot.info.id);
        // Both calls return pointers, so this compares addresses: the live lookup must hand back
        // the catalog's own entry and not an adapted copy. The adapted texts come from info
        // instead.
        EXPECT_EQ(LiveSpots::find(spot.info.id, paths), SpotCatalog::find(spot.info.id));
        const SpotInfo info = LiveSpots::info(spot, paths, settings);
        EXPECT_FALSE(info.rootsDisplay.empty()) << info.id;
        // A set drops repeated strings, so equal sizes mean that no folder is listed twice. The
        // pm.pip spot is a case in point: its two catalog roots both end up as ~/.cache/pip on
        // Linux and must be shown once.
        const std::set<std::string> distinct(info.rootsDisplay.begin(), info.rootsDisplay.end());
        EXPECT_EQ(distinct.size(), info.rootsDisplay.size()) << info.id;
        for (const std::string& text : textsOf(info)) EXPECT_FALSE(std::regex_search(text, otherSystem)) << text;
    }
    // Comparing whole sets catches both a spot that went missing and one that is offered by
    // mistake.
    const std::set<std::string> expected = {"agents.sessions",
                                            "agents.browsers",
                                            "app.caches",
                                            "pm.npm",
                                            "pm.pnpm",
                                            "pm.yarn",
                                            "pm.bun",
                                            "pm.pip",
                                            "pm.uv",
                                            "pm.cargo.registry",
                                            "pm.go.build",
                                            "pm.gradle.caches",
                                            "pm.homebrew.downloads",
                                            "browser.cache",
                                            "dev.buildfolders",
                                            "dev.worktrees",
                                            "ai.models",
                                            "files.installers",
                                            "files.downloads.old",
                                            "tmp.user",
                                            "trash",
                                            "brew.cleanup",
                                            "docker",
                                            "npm.cache",
                                            "uv.cache",
                                            "pip.cache"};
    EXPECT_EQ(offered, expected);

    // The rest: macOS places and finders only, never offered nor found.
    for (const char* id : {"snapshots.local",
                           "system.data",
                           "vm.swap",
                           "sleepimage",
                           "photos",
                           "mail",
                           "mail.downloads",
                           "icloud.local",
                           "icloud.conflicts",
                           "icloud.devfolders",
                           "icloud.gitevicted",
                           "ios.backups",
                           "xcode.deriveddata",
                           "xcode.previews",
                           "xcode.devicesupport",
                           "dev.coresim.devices",
                           "sim.unavailable",
                           "sim.runtimes",
                           "logs.user",
                           "pm.cocoapods"}) {
        // The spot must exist in the catalog before the next line dereferences it. This also shows
        // that the null from LiveSpots::find comes from its filter and not from a misspelled id.
        ASSERT_NE(SpotCatalog::find(id), nullptr) << id;
        EXPECT_FALSE(LiveSpots::offered(*SpotCatalog::find(id), paths)) << id;
        EXPECT_EQ(LiveSpots::find(id, paths), nullptr) << id;
    }
}

// Compares shownRoots with exact lists, where the order of the folders counts as well, then ties
// those lists to allowedRoots and to the settings.
TEST(LiveSpots, ShownRootsAreThePlacesTheScanReads) {
    test::FixtureHome home;
    const EnginePaths paths = home.paths();
    // The second project root is not absolute and must be dropped: the dev.worktrees case below
    // expects /src/a and ~/Downloads, with no trace of "relative".
    const BWSettings settings = test::settingsWithProjects({"/src/a", "relative"});
    struct Case {
        const char* id;
        std::vector<std::string> roots;
    };
    // Home folders are expected in their short form with a tilde, while folders outside home, such
    // as /src/a, stay absolute.
    const Case cases[] = {
        {"pm.pip", {"~/.cache/pip"}}, // two catalog roots, one place
        {"pm.pnpm", {"~/.local/share/pnpm/store", "~/.pnpm-store"}},
        {"pm.yarn", {"~/.cache/yarn", "~/.yarn/berry/cache"}}, // Yarn's own folder name on Linux
        {"agents.browsers", {"~/.cache/ms-playwright", "~/.cache/puppeteer"}},
        {"app.caches", {"~/.cache", "~/.var/app/*/cache", "~/snap/*/common/.cache"}},
        {"docker", {"~/.docker/desktop/vms"}},
        {"trash", {"~/.local/share/Trash"}},
        {"tmp.user", {home.tmp}},
        {"dev.worktrees", {"/src/a", "~/Downloads"}},
        // Each browser's folders wherever its package kinds put them: deb or
        // tarball, Flatpak, Snap.
        {"browser.cache",
         {"~/.cache/google-chrome", "~/.cache/google-chrome-beta", "~/.cache/google-chrome-unstable",
          "~/.var/app/com.google.Chrome/cache/google-chrome", "~/.cache/chromium",
          "~/.var/app/org.chromium.Chromium/cache/chromium", "~/snap/chromium/common/.cache/chromium",
          "~/.cache/mozilla/firefox", "~/snap/firefox/common/.cache/mozilla/firefox",
          "~/.var/app/org.mozilla.firefox/cache/mozilla/firefox", "~/.cache/BraveSoftware/Brave-Browser",
          "~/.var/app/com.brave.Browser/cache/BraveSoftware/Brave-Browser",
          "~/snap/brave/common/.cache/BraveSoftware/Brave-Browser", "~/.cache/microsoft-edge",
          "~/.var/app/com.microsoft.Edge/cache/microsoft-edge"}},
    };
    for (const Case& c : cases) {
        // The lookup goes through LiveSpots and not SpotCatalog, so each case also confirms that
        // its spot is offered with these paths.
        const SpotDefinition* spot = LiveSpots::find(c.id, paths);
        ASSERT_NE(spot, nullptr) << c.id;
        EXPECT_EQ(LiveSpots::shownRoots(*spot, paths, settings), c.roots) << c.id;
    }
    // The folders the browser spot shows are those an item of it may lie in.
    const SpotDefinition& browsers = *LiveSpots::find("browser.cache", paths);
    // allowedRoots yields full paths, so each one goes through paths.display before the comparison
    // with the shown form. Equality of the two vectors covers the order too.
    std::vector<std::string> allowed;
    for (const std::string& root : browsers.allowedRoots(paths, settings)) allowed.push_back(paths.display(root));
    EXPECT_EQ(allowed, LiveSpots::shownRoots(browsers, paths, settings));
    // Without a project folder the project spots read nothing, Downloads included.
    for (const char* id : {"dev.worktrees", "dev.buildfolders"})
        EXPECT_EQ(LiveSpots::shownRoots(*LiveSpots::find(id, paths), paths, BWSettings()), std::vector<std::string>{})
            << id;

    // With the mounted volumes' Trash: the home Trash, then only the volume
    // Trash folders that are there.
    EnginePaths::Options mounted = test::homeOptions(home.home);
    mounted.includeMountedTrash = true;
    const EnginePaths withVolumes(mounted);
    const auto shown = LiveSpots::shownRoots(*LiveSpots::find("trash", withVolumes), withVolumes, settings);
    // Must stop the test when the list is empty, since front() on an empty vector is undefined
    // behaviour.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "~/.local/share/Trash");
    // Starts at 1 because entry 0 is the home Trash in its tilde form, which the file system would
    // not resolve. On a machine without volume Trash folders the list has one entry and the loop
    // body does not run.
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_TRUE(std::filesystem::is_directory(shown[i])) << shown[i];

    // The catalog entry for this spot names Finder as owner, as the last test shows, so these
    // three checks cover the texts that info replaces for Linux and the one it must still fill in.
    const SpotInfo trash = LiveSpots::info(*LiveSpots::find("trash", paths), paths, settings);
    EXPECT_EQ(trash.owner, "File manager");
    // The catalog's own words but for the file manager's name.
    EXPECT_EQ(trash.whySafe, "The file manager manages items already in Trash.");
    EXPECT_EQ(trash.rebuiltBy, "Only a backup can restore an item after Trash is emptied.");
}

// The catalog itself, which the preview's sample machine and the review
// renders show, keeps its macOS places and words.
TEST(LiveSpots, CatalogKeepsItsOwnForms) {
    // Goes to SpotCatalog directly, with no paths or settings involved, so what is read here is
    // the fixed text before LiveSpots adapts it.
    const SpotDefinition* pip = SpotCatalog::find("pm.pip");
    const SpotDefinition* trash = SpotCatalog::find("trash");
    ASSERT_TRUE(pip && trash);
    // Both pip folders are still listed apart here, while the live view above joins them into one.
    EXPECT_EQ(pip->info.rootsDisplay, (std::vector<std::string>{"~/Library/Caches/pip", "~/.cache/pip"}));
    EXPECT_EQ(trash->info.rootsDisplay, std::vector<std::string>{"~/.Trash"});
    EXPECT_EQ(trash->info.owner, "Finder");
    EXPECT_EQ(trash->info.whySafe, "Finder manages items already in Trash.");
}

} // namespace
} // namespace bw
