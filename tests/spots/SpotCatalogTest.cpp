/*
 * Pins the contents of the static spot catalog: its rows, lookup by id, priorities and constant
 * tables. Rows are reached as the plain list, through find and byID, and in the order given by
 * byPriority, and the tests check that these views agree. The expected values are written out in
 * full, so a change to a row covered here has to be made on both sides.
 */
#include "spots/SpotCatalog.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace bw {
namespace {

TEST(SpotCatalog, HasFortySixUniqueRowsAllFoundByIdentifier) {
    const auto& rows = SpotCatalog::catalog();
    // The count is asserted first because front() and back() are read further down, and those need
    // a catalog that is not empty.
    ASSERT_EQ(rows.size(), 46u);
    std::set<std::string> ids;
    for (const SpotDefinition& spot : rows) {
        ids.insert(spot.info.id);
        const SpotDefinition* found = SpotCatalog::find(spot.info.id);
        ASSERT_NE(found, nullptr) << spot.info.id;
        // Compares the whole info by value, so a lookup that landed on another row with the same
        // id would show up here.
        EXPECT_EQ(found->info, spot.info);
        // In the catalog itself the shown roots are the raw roots, still written for macOS.
        // Adapting them to the machine is left to LiveSpots.
        EXPECT_EQ(spot.info.rootsDisplay, spot.roots) << spot.info.id;
        EXPECT_FALSE(spot.info.title.empty());
        EXPECT_FALSE(spot.info.whySafe.empty());
        EXPECT_FALSE(spot.info.rebuiltBy.empty());
    }
    // With 46 rows asserted above, 46 distinct ids mean that no id is used twice. A repeated id
    // would also shrink the map behind byID.
    EXPECT_EQ(ids.size(), 46u);
    EXPECT_EQ(SpotCatalog::byID().size(), 46u);
    // The ends of the list pin the catalog's own order, which differs from the order by priority:
    // there the first row is agents.browsers and the last is files.downloads.old.
    EXPECT_EQ(rows.front().info.id, "icloud.conflicts");
    EXPECT_EQ(rows.back().info.id, "icloud.local");
}

// Compares chosen rows field by field. The cases cover many layouts, spots with and without an
// owner command, and spots such as dev.buildfolders whose root list is empty because their folders
// come from the settings.
TEST(SpotCatalog, LookupByIdentifier) {
    struct Case {
        const char* id;
        const char* title;
        SpotGroup group;
        SpotClass spotClass;
        SpotLayout layout;
        const char* owner;
        const char* ownerCommand; // nullptr: none
        std::vector<std::string> roots;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"agents.sessions", "Old agent sessions", SpotGroup::devAndICloud, SpotClass::review,
         SpotLayout::agentSessions, "Coding agents", nullptr,
         {"~/.claude/projects", "~/.codex/sessions", "~/.codex/log", "~/.grok/sessions",
          "~/.gemini/antigravity-cli/brain", "~/.gemini/antigravity-cli/conversations", "~/.cursor/projects"}},
        {"icloud.devfolders", "Synced build folders", SpotGroup::devAndICloud, SpotClass::report, SpotLayout::synced,
         "Build tools", nullptr,
         {"~/Library/Mobile Documents", "~/Desktop", "~/Documents", "~/Library/CloudStorage/*"}},
        {"xcode.devicesupport", "Xcode DeviceSupport", SpotGroup::developer, SpotClass::regenerable,
         SpotLayout::deviceSupport, "Xcode", nullptr,
         {"~/Library/Developer/Xcode/iOS DeviceSupport", "~/Library/Developer/Xcode/watchOS DeviceSupport",
          "~/Library/Developer/Xcode/tvOS DeviceSupport"}},
        {"pm.pnpm", "pnpm store", SpotGroup::developer, SpotClass::regenerable, SpotLayout::root, "pnpm", nullptr,
         {"~/Library/pnpm/store", "~/.local/share/pnpm/store", "~/.pnpm-store"}},
        {"browser.cache", "Browser caches", SpotGroup::apps, SpotClass::review, SpotLayout::browser, "Each browser",
         nullptr,
         {"~/Library/Caches", "~/Library/Application Support",
          "~/Library/Containers/com.apple.Safari/Data/Library/Caches"}},
        {"dev.buildfolders", "Old build folders", SpotGroup::developer, SpotClass::review, SpotLayout::build,
         "Project tools", nullptr, {}},
        {"dev.worktrees", "Old Git worktrees", SpotGroup::developer, SpotClass::review, SpotLayout::worktrees, "Git",
         nullptr, {}},
        {"dev.coresim.devices", "Simulator devices", SpotGroup::developer, SpotClass::review, SpotLayout::children,
         "Xcode", "xcrun simctl delete unavailable", {"~/Library/Developer/CoreSimulator/Devices"}},
        {"sim.unavailable", "Unavailable simulators", SpotGroup::developer, SpotClass::owner, SpotLayout::simulators,
         "Xcode", "xcrun simctl delete unavailable", {"~/Library/Developer/CoreSimulator/Devices"}},
        {"tmp.user", "Old temporary files", SpotGroup::files, SpotClass::review, SpotLayout::temporary, "Local apps",
         nullptr, {"/private/tmp"}},
        {"trash", "Trash", SpotGroup::files, SpotClass::review, SpotLayout::children, "Finder", nullptr, {"~/.Trash"}},
        {"brew.cleanup", "Homebrew cleanup", SpotGroup::developer, SpotClass::owner, SpotLayout::root, "Homebrew",
         "brew cleanup --prune=all -n", {"~/Library/Caches/Homebrew"}},
        {"snapshots.local", "Local snapshots", SpotGroup::system, SpotClass::report, SpotLayout::snapshots, "macOS",
         nullptr, {}},
        {"sleepimage", "Sleep image", SpotGroup::system, SpotClass::report, SpotLayout::root, "macOS", nullptr,
         {"/private/var/vm/sleepimage", "/System/Volumes/VM/sleepimage"}},
    };
    for (const Case& c : cases) {
        // Adds the id to any failure message in this pass of the loop, so the checks below need
        // not print it themselves.
        SCOPED_TRACE(c.id);
        const SpotDefinition* spot = SpotCatalog::find(c.id);
        // A failed lookup ends the test here, before the pointer is used.
        ASSERT_NE(spot, nullptr);
        EXPECT_EQ(spot->info.title, c.title);
        EXPECT_EQ(spot->info.group, c.group);
        EXPECT_EQ(spot->info.spotClass, c.spotClass);
        EXPECT_EQ(spot->layout, c.layout);
        EXPECT_EQ(spot->info.owner, c.owner);
        // Checks presence before content, so a command that appears or disappears is reported even
        // where there is no text to compare.
        EXPECT_EQ(spot->info.ownerCommand.has_value(), c.ownerCommand != nullptr);
        // Skips the comparison when no command is expected, since then both the optional and the
        // expected pointer are empty.
        if (c.ownerCommand) {
            EXPECT_EQ(*spot->info.ownerCommand, c.ownerCommand);
        }
        EXPECT_EQ(spot->roots, c.roots);
    }
    // Lookup takes the exact id: "Trash" differs from "trash" in case, and "pm." is only the
    // beginning of real ids.
    for (const char* unknown : {"browser.caches", "apps.installed", "", "Trash", "pm."})
        EXPECT_EQ(SpotCatalog::find(unknown), nullptr) << unknown;
}

// The priority is worked out from the text of the id, so it is defined for ids outside the catalog
// too. "pm.not.in.catalog" gets 1 from its beginning, while "pm" without the dot and "PM.npm" fall
// to the general 7. Browser caches need the exact id: "browser.cache" gives 5 but "browser.caches"
// gives 7. files.downloads.old is 8 and so comes after the general group.
TEST(SpotCatalog, PriorityOfAnyIdentifier) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"agents.browsers", 0},   {"agents.sessions", 0},  {"sim.unavailable", 0}, {"docker", 0},
        {"npm.cache", 0},         {"pm.npm", 1},           {"pm.not.in.catalog", 1}, {"xcode.previews", 2},
        {"dev.worktrees", 3},     {"ai.models", 4},        {"browser.cache", 5},   {"browser.caches", 7},
        {"app.caches", 6},        {"files.downloads.old", 8}, {"files.installers", 7}, {"trash", 7},
        {"apps.installed", 7},    {"", 7},                 {"PM.npm", 7},          {"pm", 7},
    };
    for (const auto& [id, priority] : cases) EXPECT_EQ(SpotCatalog::priority(id), priority) << "'" << id << "'";
}

// Rows are sorted by priority first and by id within the same priority. Both agents spots,
// brew.cleanup and docker share priority 0 and therefore stand in alphabetical order, and
// app.caches with 6 comes after browser.cache with 5 despite its name.
TEST(SpotCatalog, RowsInPriorityOrder) {
    const std::vector<std::string> expected = {
        "agents.browsers", "agents.sessions", "brew.cleanup", "docker", "npm.cache", "pip.cache", "sim.runtimes",
        "sim.unavailable", "uv.cache",
        "pm.bun", "pm.cargo.registry", "pm.cocoapods", "pm.go.build", "pm.gradle.caches", "pm.homebrew.downloads",
        "pm.npm", "pm.pip", "pm.pnpm", "pm.uv", "pm.yarn",
        "xcode.deriveddata", "xcode.devicesupport", "xcode.previews",
        "dev.buildfolders", "dev.coresim.devices", "dev.worktrees",
        "ai.models", "browser.cache", "app.caches",
        "files.installers", "icloud.conflicts", "icloud.devfolders", "icloud.gitevicted", "icloud.local",
        "ios.backups", "logs.user", "mail", "mail.downloads", "photos", "sleepimage", "snapshots.local",
        "system.data", "tmp.user", "trash", "vm.swap",
        "files.downloads.old",
    };
    std::vector<std::string> actual;
    // Only the ids are kept, which is enough to compare the order. A row that was dropped or
    // repeated would make the lists differ as well.
    for (const SpotDefinition& spot : SpotCatalog::byPriority()) actual.push_back(spot.info.id);
    EXPECT_EQ(actual, expected);
    // clang-format on
}

// Samples the tables that other code looks things up in. The manifests are keyed by build folder
// name and list file names that belong to that folder, such as bun.lockb for node_modules.
TEST(SpotCatalog, ConstantTables) {
    EXPECT_EQ(SpotCatalog::buildManifests().size(), 6u);
    EXPECT_TRUE(SpotCatalog::buildManifests().at("node_modules").contains("bun.lockb"));
    // The lower-case spelling must not match, so a caller has to pass the file name exactly as it
    // is on disk.
    EXPECT_FALSE(SpotCatalog::buildManifests().at("target").contains("cargo.toml")); // names are case-sensitive
    // Asserted, not just expected, because index 3 is read next and would lie outside a shorter
    // table.
    ASSERT_EQ(SpotCatalog::browsers().size(), 6u);
    EXPECT_EQ(SpotCatalog::browsers()[3].directory, "BraveSoftware/Brave-Browser");
    EXPECT_EQ(SpotCatalog::browsers()[3].id, "com.brave.Browser");
}

} // namespace
} // namespace bw
