/*
 * Checks what a single SpotDefinition works out from paths and settings: its plan kind, whether
 * agents may only read it, whether it needs project roots, and the folders an item of it may lie
 * in. Definitions come from SpotCatalog, and each test builds its own EnginePaths and BWSettings
 * to pass to allowedRoots. Most of the paths are plain text and need not exist on disk.
 */
#include "model/BWSettings.hpp"
#include "spots/SpotCatalog.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace bw {
namespace {

// Turns a missing id into an exception with the id in its message, so the tests can use a
// reference without a null check. GoogleTest reports the exception as a failure of the running
// test.
const SpotDefinition& spot(const char* id) {
    const SpotDefinition* found = SpotCatalog::find(id);
    if (!found) throw std::runtime_error(std::string("no spot ") + id);
    return *found;
}

// Gives every folder a fixed value, temporary roots included, so that the results do not depend on
// the machine the test runs on.
EnginePaths homeAt(const std::string& home) {
    EnginePaths::Options options;
    options.home = home;
    options.support = home + "/.local/share/Brimwell";
    options.temporaryRoots = std::vector<std::string>{"/tmp", "/home/u/tmp"};
    return EnginePaths(options);
}

// Collects the ids for which each rule holds over the whole catalog. Comparing sets also proves
// the reverse, that no other spot has the property. The two shared iCloud spots appear in both
// sets.
TEST(SpotDefinition, PlanKindAndAgentReadOnly) {
    std::set<std::string> shared, readOnly;
    for (const SpotDefinition& s : SpotCatalog::catalog()) {
        if (s.planKind() == PlanKind::icloudShared) shared.insert(s.info.id);
        if (s.laneBReportOnlyForAgents()) readOnly.insert(s.info.id);
    }
    EXPECT_EQ(shared, (std::set<std::string>{"icloud.conflicts", "icloud.devfolders"}));
    EXPECT_EQ(readOnly, (std::set<std::string>{"icloud.conflicts", "icloud.devfolders", "icloud.gitevicted",
                                               "agents.sessions", "agents.browsers"}));
}

// A root counts only when it is absolute. "~/code", "src" and an empty string leave the need in
// place, one absolute path among them is enough, and "/" counts as well.
TEST(SpotDefinition, NeedsProjectRootsOnlyWithoutAnAbsoluteOne) {
    struct Case {
        std::vector<std::string> projectRoots;
        bool needed;
    };
    const std::vector<Case> cases = {
        {{}, true},
        {{"~/code", "src", ""}, true},
        {{"~/code", "/home/u/src"}, false},
        {{"/"}, false},
    };
    for (const Case& c : cases) {
        BWSettings settings;
        settings.setProjectRoots(c.projectRoots);
        EXPECT_EQ(spot("dev.buildfolders").needsProjectRoots(settings), c.needed);
        EXPECT_EQ(spot("dev.worktrees").needsProjectRoots(settings), c.needed);
        for (const SpotDefinition& s : SpotCatalog::catalog()) {
            // The other layouts have roots of their own, so they must not ask for project folders
            // whatever the settings hold.
            if (s.layout != SpotLayout::build && s.layout != SpotLayout::worktrees) {
                EXPECT_FALSE(s.needsProjectRoots(settings)) << s.info.id;
            }
        }
    }
}

TEST(SpotDefinition, AllowedRootsOfProjectSpots) {
    const EnginePaths paths = homeAt("/home/u");
    BWSettings settings;
    // "~/code" is dropped, not expanded. "/home/u/src/../work" becomes /home/u/work, and
    // "//home/u/other/" loses its doubled and closing slashes.
    settings.setProjectRoots({"~/code", "/home/u/src/../work", "//home/u/other/"});
    // The worktree spot adds Downloads after the project folders, and the build spot below does
    // not.
    EXPECT_EQ(spot("dev.worktrees").allowedRoots(paths, settings),
              (std::vector<std::string>{"/home/u/work", "/home/u/other", "/home/u/Downloads"}));
    EXPECT_EQ(spot("dev.buildfolders").allowedRoots(paths, settings),
              (std::vector<std::string>{"/home/u/work", "/home/u/other"}));
    settings.setProjectRoots({});
    EXPECT_TRUE(spot("dev.buildfolders").allowedRoots(paths, settings).empty());
}

TEST(SpotDefinition, AllowedRootsOfTrashAndTemporarySpots) {
    const EnginePaths paths = homeAt("/home/u");
    const BWSettings settings;
    EXPECT_EQ(spot("trash").allowedRoots(paths, settings), paths.trashRoots());
    EXPECT_EQ(spot("tmp.user").allowedRoots(paths, settings), paths.temporaryRoots);
    // homeAt passes /tmp first, yet /home/u/tmp comes out first, so callers must not rely on the
    // order they gave.
    EXPECT_EQ(spot("tmp.user").allowedRoots(paths, settings), (std::vector<std::string>{"/home/u/tmp", "/tmp"}));
}

// Catalog roots name the standard folders by their macOS places; expansion
// puts them where the desktop keeps them.
TEST(SpotDefinition, AllowedRootsExpandStandardFolders) {
    test::TempDir dir;
    const std::string home = dir.path() + "/home";
    // The three folders lie outside home, so a result that ignored the variables would be told
    // apart from one that follows them. They are set before EnginePaths is built.
    test::ScopedEnv cache("XDG_CACHE_HOME", (dir.path() + "/cache").c_str());
    test::ScopedEnv data("XDG_DATA_HOME", (dir.path() + "/data").c_str());
    test::ScopedEnv state("XDG_STATE_HOME", (dir.path() + "/state").c_str());
    EnginePaths::Options options;
    options.home = home;
    const EnginePaths paths(options);
    const BWSettings settings;

    EXPECT_EQ(spot("app.caches").allowedRoots(paths, settings),
              (std::vector<std::string>{dir.path() + "/cache", home + "/.var/app", home + "/snap"}));
    EXPECT_EQ(spot("docker").allowedRoots(paths, settings), (std::vector<std::string>{home + "/.docker/desktop/vms"}));
    // Both catalog roots survive here because the cache folder was moved: ~/Library/Caches/pip
    // follows XDG_CACHE_HOME, while ~/.cache/pip is taken literally. With the default cache folder
    // the two would be the same place.
    EXPECT_EQ(spot("pm.pip").allowedRoots(paths, settings),
              (std::vector<std::string>{dir.path() + "/cache/pip", home + "/.cache/pip"}));
    // The browsers' cache folders alone, in the cache folder or a sandbox's.
    const auto browsers = spot("browser.cache").allowedRoots(paths, settings);
    // Guards the reads at index 0 and 3 below.
    ASSERT_EQ(browsers.size(), 15u);
    EXPECT_EQ(browsers[0], dir.path() + "/cache/google-chrome");
    EXPECT_EQ(browsers[3], home + "/.var/app/com.google.Chrome/cache/google-chrome");
    // Logs have no Linux counterpart in this expansion and keep their place under home.
    EXPECT_EQ(spot("logs.user").allowedRoots(paths, settings), (std::vector<std::string>{home + "/Library/Logs"}));
    EXPECT_EQ(spot("pm.npm").allowedRoots(paths, settings), (std::vector<std::string>{home + "/.npm/_cacache"}));
}

// Only roots that begin at "/" get the system root in front. The third folder comes from home and
// stays where it is, so a fixture can redirect system places apart from the home folder.
TEST(SpotDefinition, AbsoluteRootsMoveUnderTheSystemRoot) {
    EnginePaths::Options options;
    options.home = "/home/u";
    options.systemRoot = "/fixture";
    const EnginePaths paths(options);
    EXPECT_EQ(spot("sim.runtimes").allowedRoots(paths, BWSettings{}),
              (std::vector<std::string>{"/fixture/Library/Developer/CoreSimulator/Images",
                                        "/fixture/Library/Developer/CoreSimulator/Profiles/Runtimes",
                                        "/home/u/Library/Developer/CoreSimulator/Profiles/Runtimes"}));
}

} // namespace
} // namespace bw
