/*
 * Holds the spot table as literal rows and turns it into the owned definitions that the rest of
 * the program queries. Data flows one way: rows() feeds catalog(), where definitionOf and rootsOf
 * resolve each row's texts and root list; catalog() is then copied into the map behind find() and
 * into the sorted list of byPriority(). Each stage is a function-local static that builds the one
 * before it on demand, so callers need no set-up order. The priority function consults find(), so
 * sorting also builds the map.
 */
#include "spots/SpotCatalog.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace bw {

namespace {

// Which shared root list a row uses in place of its own roots.
enum class SharedRoots { none, synced, agentSessions, agentBrowsers, deviceRoots };

// The views point at string literals, which last for the whole run, so a row owns no text. A view
// of a temporary string would dangle, since the table outlives the expression that fills it. The
// field order is the order of the values in each row of the table.
struct Row {
    std::string_view id;
    std::string_view title;
    SpotGroup group;
    SpotClass spotClass;
    SpotLayout layout;
    std::string_view owner;
    std::string_view whySafe;
    std::string_view rebuiltBy;
    std::string_view ownerCommand; // empty: no owner command
    SharedRoots shared;
    std::vector<std::string_view> roots;
};

// Texts shared by several rows, so an edit here changes each of them. They are used in pairs:
// ownerRebuilds, reviewEach and toolManages go in whySafe, with ownerRebuildsWhen, mayNeedBackup
// and toolRecreates in rebuiltBy; ownerManages is a rebuiltBy text on its own. Both fields have
// the same type, so swapped values would still compile.
constexpr std::string_view ownerRebuilds = "The owner can rebuild this cache.";
constexpr std::string_view ownerRebuildsWhen = "The owner rebuilds it when needed.";
constexpr std::string_view reviewEach = "Review each item before moving it to Trash.";
constexpr std::string_view mayNeedBackup = "These files may require a backup to restore.";
constexpr std::string_view toolManages = "The owner tool manages this storage.";
constexpr std::string_view toolRecreates = "The owner tool recreates data as needed.";
constexpr std::string_view ownerManages = "The owner manages this storage.";

using G = SpotGroup;
using C = SpotClass;
using L = SpotLayout;
using S = SharedRoots;

// clang-format off
const std::vector<Row>& rows() {
    // Row order here becomes the order of catalog(). Identifiers must be unique, because the map
    // behind find() keeps only the first row with a given one. Two rows may name the same folder,
    // as pm.uv and uv.cache do; priority() then ranks them. A row with a shared list leaves its
    // own roots empty, since they would be ignored.
    static const std::vector<Row> table = {
        {"icloud.conflicts", "iCloud conflict copies", G::devAndICloud, C::report, L::synced, "iCloud Drive",
         "Only verified identical copies in iCloud Drive can be selected.", "The original stays in its folder.", {},
         S::synced, {}},
        {"icloud.devfolders", "Synced build folders", G::devAndICloud, C::report, L::synced, "Build tools",
         "Keep code outside iCloud (for example ~/Developer), or rename the folder to <name>.nosync so iCloud skips it.",
         "Build tools recreate their folders.", {}, S::synced, {}},
        {"icloud.gitevicted", "Git files not downloaded", G::devAndICloud, C::report, L::synced, "Git",
         "git can fail with 'Resource deadlock avoided' here. Keep repos outside iCloud.",
         "Download the repository in Finder before using git.", {}, S::synced, {}},
        {"agents.sessions", "Old agent sessions", G::devAndICloud, C::review, L::agentSessions, "Coding agents",
         "Only old sessions outside synced folders are listed.", "Agents can no longer resume these sessions.", {},
         S::agentSessions, {}},
        {"agents.browsers", "Agent browser downloads", G::devAndICloud, C::regenerable, L::agentBrowsers,
         "Playwright and Puppeteer", "These folders contain browser downloads.",
         "The tool downloads them again when needed.", {}, S::agentBrowsers, {}},
        {"xcode.deriveddata", "Xcode DerivedData", G::developer, C::regenerable, L::children, "Xcode", ownerRebuilds,
         ownerRebuildsWhen, {}, S::none, {"~/Library/Developer/Xcode/DerivedData"}},
        {"xcode.previews", "Xcode Previews", G::developer, C::regenerable, L::root, "Xcode", ownerRebuilds,
         ownerRebuildsWhen, {}, S::none, {"~/Library/Developer/Xcode/UserData/Previews"}},
        {"xcode.devicesupport", "Xcode DeviceSupport", G::developer, C::regenerable, L::deviceSupport, "Xcode",
         ownerRebuilds, ownerRebuildsWhen, {}, S::deviceRoots, {}},
        {"app.caches", "App caches", G::apps, C::regenerable, L::appCaches, "Each app", "An app rebuilds its cache.",
         "The owner app recreates its cache.", {}, S::none,
         {"~/Library/Caches", "~/Library/Containers", "~/Library/Group Containers"}},
        {"logs.user", "Old user logs", G::apps, C::regenerable, L::logs, "Each app",
         "These logs are older than seven days.", "Apps write new logs as they run.", {}, S::none,
         {"~/Library/Logs"}},
        {"pm.npm", "npm downloads", G::developer, C::regenerable, L::root, "npm", ownerRebuilds, ownerRebuildsWhen, {},
         S::none, {"~/.npm/_cacache"}},
        {"pm.pnpm", "pnpm store", G::developer, C::regenerable, L::root, "pnpm", ownerRebuilds, ownerRebuildsWhen, {},
         S::none, {"~/Library/pnpm/store", "~/.local/share/pnpm/store", "~/.pnpm-store"}},
        {"pm.yarn", "Yarn downloads", G::developer, C::regenerable, L::root, "Yarn", ownerRebuilds, ownerRebuildsWhen,
         {}, S::none, {"~/Library/Caches/Yarn", "~/.cache/yarn", "~/.yarn/berry/cache"}},
        {"pm.bun", "Bun downloads", G::developer, C::regenerable, L::root, "Bun", ownerRebuilds, ownerRebuildsWhen, {},
         S::none, {"~/.bun/install/cache"}},
        {"pm.pip", "pip downloads", G::developer, C::regenerable, L::root, "pip", ownerRebuilds, ownerRebuildsWhen, {},
         S::none, {"~/Library/Caches/pip", "~/.cache/pip"}},
        {"pm.uv", "uv downloads", G::developer, C::regenerable, L::root, "uv", ownerRebuilds, ownerRebuildsWhen, {},
         S::none, {"~/Library/Caches/uv", "~/.cache/uv"}},
        {"pm.cargo.registry", "Cargo registry downloads", G::developer, C::regenerable, L::root, "Cargo",
         ownerRebuilds, ownerRebuildsWhen, {}, S::none, {"~/.cargo/registry/cache"}},
        {"pm.go.build", "Go build cache", G::developer, C::regenerable, L::root, "Go", ownerRebuilds,
         ownerRebuildsWhen, {}, S::none, {"~/Library/Caches/go-build"}},
        {"pm.gradle.caches", "Gradle caches", G::developer, C::regenerable, L::root, "Gradle", ownerRebuilds,
         ownerRebuildsWhen, {}, S::none, {"~/.gradle/caches"}},
        {"pm.cocoapods", "CocoaPods downloads", G::developer, C::regenerable, L::root, "CocoaPods", ownerRebuilds,
         ownerRebuildsWhen, {}, S::none, {"~/Library/Caches/CocoaPods"}},
        {"pm.homebrew.downloads", "Homebrew downloads", G::developer, C::regenerable, L::root, "Homebrew",
         ownerRebuilds, ownerRebuildsWhen, {}, S::none, {"~/Library/Caches/Homebrew/downloads"}},
        {"browser.cache", "Browser caches", G::apps, C::review, L::browser, "Each browser",
         "These folders hold browser cache files.", "The browser downloads or builds this content again.", {},
         S::none,
         {"~/Library/Caches", "~/Library/Application Support",
          "~/Library/Containers/com.apple.Safari/Data/Library/Caches"}},
        {"dev.buildfolders", "Old build folders", G::developer, C::review, L::build, "Project tools", reviewEach,
         mayNeedBackup, {}, S::none, {}},
        {"dev.worktrees", "Old Git worktrees", G::developer, C::review, L::worktrees, "Git", reviewEach,
         mayNeedBackup, {}, S::none, {}},
        {"dev.coresim.devices", "Simulator devices", G::developer, C::review, L::children, "Xcode",
         "Xcode manages these devices.", "Xcode creates devices when requested.", "xcrun simctl delete unavailable",
         S::none, {"~/Library/Developer/CoreSimulator/Devices"}},
        {"ai.models", "AI models", G::developer, C::review, L::ai, "Model tools",
         "These models may require a new download.", "The model tool can download an available model again.", {},
         S::none, {"~/.ollama/models", "~/.cache/huggingface/hub", "~/.lmstudio/models", "~/.cache/lm-studio/models"}},
        {"ios.backups", "iOS backups", G::files, C::review, L::children, "Finder", reviewEach, mayNeedBackup, {},
         S::none, {"~/Library/Application Support/MobileSync/Backup"}},
        {"files.installers", "Old installers", G::files, C::review, L::installers, "You", reviewEach, mayNeedBackup,
         {}, S::none, {"~/Downloads"}},
        {"files.downloads.old", "Old downloads", G::files, C::review, L::oldDownloads, "You", reviewEach,
         mayNeedBackup, {}, S::none, {"~/Downloads"}},
        {"tmp.user", "Old temporary files", G::files, C::review, L::temporary, "Local apps", reviewEach,
         mayNeedBackup, {}, S::none, {"/private/tmp"}},
        {"mail.downloads", "Mail Downloads", G::apps, C::review, L::children, "Mail", reviewEach, mayNeedBackup, {},
         S::none,
         {"~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads", "~/Library/Mail Downloads",
          "~/Library/Mail/Mail Downloads"}},
        {"trash", "Trash", G::files, C::review, L::children, "Finder", "Finder manages items already in Trash.",
         "Only a backup can restore an item after Trash is emptied.", {}, S::none, {"~/.Trash"}},
        {"sim.unavailable", "Unavailable simulators", G::developer, C::owner, L::simulators, "Xcode", toolManages,
         toolRecreates, "xcrun simctl delete unavailable", S::none, {"~/Library/Developer/CoreSimulator/Devices"}},
        {"sim.runtimes", "Simulator runtimes", G::developer, C::owner, L::runtimes, "Xcode", toolManages,
         toolRecreates, "xcrun simctl runtime list", S::none,
         {"/Library/Developer/CoreSimulator/Images", "/Library/Developer/CoreSimulator/Profiles/Runtimes",
          "~/Library/Developer/CoreSimulator/Profiles/Runtimes"}},
        {"brew.cleanup", "Homebrew cleanup", G::developer, C::owner, L::root, "Homebrew", toolManages, toolRecreates,
         "brew cleanup --prune=all -n", S::none, {"~/Library/Caches/Homebrew"}},
        {"docker", "Docker disk image", G::developer, C::owner, L::docker, "Docker", toolManages, toolRecreates,
         "docker system df", S::none, {"~/Library/Containers/com.docker.docker/Data/vms"}},
        {"npm.cache", "npm cache", G::developer, C::owner, L::root, "npm", toolManages, toolRecreates,
         "npm cache clean --force", S::none, {"~/.npm"}},
        {"uv.cache", "uv cache", G::developer, C::owner, L::root, "uv", toolManages, toolRecreates, "uv cache prune",
         S::none, {"~/Library/Caches/uv", "~/.cache/uv"}},
        {"pip.cache", "pip cache", G::developer, C::owner, L::root, "pip", toolManages, toolRecreates,
         "pip cache purge", S::none, {"~/Library/Caches/pip", "~/.cache/pip"}},
        {"snapshots.local", "Local snapshots", G::system, C::report, L::snapshots, "macOS",
         "macOS lists snapshots without reporting their size.", ownerManages, {}, S::none, {}},
        {"system.data", "System Data estimate", G::system, C::report, L::root, "macOS",
         "This estimate measures only system caches and Xcode archives.", ownerManages, {}, S::none,
         {"/Library/Caches", "~/Library/Developer/Xcode/Archives"}},
        {"vm.swap", "Swap files", G::system, C::report, L::children, "macOS", "macOS manages swap files.",
         ownerManages, {}, S::none, {"/private/var/vm", "/System/Volumes/VM"}},
        {"sleepimage", "Sleep image", G::system, C::report, L::root, "macOS", "macOS manages the sleep image.",
         ownerManages, {}, S::none, {"/private/var/vm/sleepimage", "/System/Volumes/VM/sleepimage"}},
        {"photos", "Photos libraries", G::system, C::report, L::photos, "Photos",
         "Photos libraries contain originals and metadata.", ownerManages, {}, S::none, {"~/Pictures"}},
        {"mail", "Mail storage", G::system, C::report, L::root, "Mail",
         "Mail storage includes messages and attachments.", ownerManages, {}, S::none, {"~/Library/Mail"}},
        {"icloud.local", "iCloud Drive local footprint", G::system, C::report, L::root, "iCloud",
         "Provider storage is excluded from local measurement.", ownerManages, {}, S::none,
         {"~/Library/Mobile Documents/com~apple~CloudDocs"}},
    };
    return table;
}
// clang-format on

std::vector<std::string> rootsOf(const Row& row) {
    // A shared list replaces the row's own roots instead of adding to them. With no default label,
    // a compiler can warn when a new SharedRoots value has no case; without one it would fall
    // through to the row's own roots. The lists are returned by value, so each definition gets its
    // own copy.
    switch (row.shared) {
    case SharedRoots::synced: return SpotCatalog::syncedDisplayRoots();
    case SharedRoots::agentSessions: return SpotCatalog::agentSessionRoots();
    case SharedRoots::agentBrowsers: return SpotCatalog::agentBrowserRoots();
    case SharedRoots::deviceRoots: return SpotCatalog::deviceRoots();
    case SharedRoots::none: break;
    }
    // Builds one owned string per view through the iterator range. Rows without roots, such as
    // dev.worktrees, give an empty list.
    return {row.roots.begin(), row.roots.end()};
}

// The root list is needed twice, once in the SpotInfo and once beside the layout in the
// definition, and both come from a single rootsOf call so they start out equal.
SpotDefinition definitionOf(const Row& row) {
    std::vector<std::string> roots = rootsOf(row);
    std::optional<std::string> command;
    // An empty command text becomes an absent value, so a reader of the definition can test for
    // presence and doesn't meet an empty command.
    if (!row.ownerCommand.empty()) command = std::string(row.ownerCommand);
    // Roots is copied here and moved only in the return below. Moving it here would leave the
    // definition with an emptied list.
    SpotInfo info{
        std::string(row.id),      std::string(row.title),     row.group,          row.spotClass, std::string(row.owner),
        std::string(row.whySafe), std::string(row.rebuiltBy), std::move(command), roots};
    return SpotDefinition(std::move(info), row.layout, std::move(roots));
}

} // namespace

// Initialisation of the static runs once even when several threads arrive together. Nothing called
// while it builds may come back to catalog(), directly or through find(), because re-entering a
// static that is still being initialised is undefined behaviour.
const std::vector<SpotDefinition>& SpotCatalog::catalog() {
    static const std::vector<SpotDefinition> built = [] {
        std::vector<SpotDefinition> out;
        out.reserve(rows().size());
        for (const Row& row : rows()) out.push_back(definitionOf(row));
        return out;
    }();
    return built;
}

// The map holds copies, so a definition reached through find() has a different address from the
// same row in catalog(). Compare identifiers, not pointers.
const SpotCatalog::IDMap& SpotCatalog::byID() {
    static const IDMap built = [] {
        IDMap out;
        // A second row with the same identifier would be dropped silently here, though it would
        // still appear in catalog() and byPriority().
        for (const SpotDefinition& spot : catalog()) out.emplace(spot.info.id, spot);
        return out;
    }();
    return built;
}

// The pointer stays valid until the statics are destroyed at exit, as the map isn't changed after
// it is built. The caller doesn't own it. Matching is exact and case-sensitive, and the
// transparent hash and comparison let the view be looked up without making a string.
const SpotDefinition* SpotCatalog::find(std::string_view id) {
    const IDMap& map = byID();
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

int SpotCatalog::priority(std::string_view id) {
    // Named outright because their classes are regenerable and review, so the owner test below
    // wouldn't give them 0.
    if (id == "agents.browsers" || id == "agents.sessions") return 0;
    // Must precede the prefix tests, so that an owner row added under a prefix such as "dev."
    // would still get 0. An unknown identifier gives a null pointer and moves on to those tests.
    if (const SpotDefinition* spot = find(id); spot && spot->info.spotClass == SpotClass::owner) return 0;
    if (id.starts_with("pm.")) return 1;
    if (id.starts_with("xcode.")) return 2;
    if (id.starts_with("dev.")) return 3;
    if (id.starts_with("ai.")) return 4;
    // One step ahead of app.caches, as both rows list ~/Library/Caches.
    if (id == "browser.cache") return 5;
    if (id == "app.caches") return 6;
    // Weaker than the default below: files.installers also reads ~/Downloads and gets 7, so it
    // ranks ahead of this general row.
    if (id == "files.downloads.old") return 8;
    // Covers the remaining rows, such as trash, logs.user and the icloud ones, as well as unknown
    // or empty text.
    return 7;
}

const std::vector<SpotDefinition>& SpotCatalog::byPriority() {
    static const std::vector<SpotDefinition> built = [] {
        // Sorts a copy, so the order of catalog() is left alone.
        std::vector<SpotDefinition> out = catalog();
        std::stable_sort(out.begin(), out.end(), [](const SpotDefinition& a, const SpotDefinition& b) {
            // Each call does a map lookup for most identifiers, which is affordable because the
            // sort runs once.
            int pa = priority(a.info.id), pb = priority(b.info.id);
            if (pa != pb) return pa < pb;
            // With unique identifiers this leaves no ties, so the result doesn't depend on the
            // table's order. The list starts with agents.browsers, agents.sessions and
            // brew.cleanup, all at 0, reaches pm.bun after uv.cache, and ends with
            // files.downloads.old at 8.
            return a.info.id < b.info.id; // byte order
        });
        return out;
    }();
    return built;
}

// Each folder name has its own set, so Cargo.toml counts for "target" but not for "node_modules".
// The transparent comparison allows lookup by a view without building a string.
const std::map<std::string, std::set<std::string>, std::less<>>& SpotCatalog::buildManifests() {
    static const std::map<std::string, std::set<std::string>, std::less<>> table = {
        {"node_modules", {"package.json", "package-lock.json", "pnpm-lock.yaml", "yarn.lock", "bun.lock", "bun.lockb"}},
        {".build", {"Package.swift", "Package.resolved"}},
        {"target", {"Cargo.toml", "Cargo.lock"}},
        {"DerivedData", {"Package.swift"}},
        {"Pods", {"Podfile", "Podfile.lock"}},
        {".venv", {"pyproject.toml", "requirements.txt", "uv.lock", "poetry.lock", "Pipfile"}},
    };
    return table;
}

// Directory and identifier are stored separately because one can't be derived from the other:
// "Google/Chrome" spans two path parts and belongs to com.google.Chrome. Only the Safari entry
// uses the same text for both.
const std::vector<SpotCatalog::Browser>& SpotCatalog::browsers() {
    static const std::vector<Browser> table = {
        {"Google/Chrome", "com.google.Chrome"},      {"Firefox", "org.mozilla.firefox"},
        {"Arc", "company.thebrowser.Browser"},       {"BraveSoftware/Brave-Browser", "com.brave.Browser"},
        {"Microsoft Edge", "com.microsoft.edgemac"}, {"com.apple.Safari", "com.apple.Safari"},
    };
    return table;
}

// The xcode.devicesupport row takes its roots from here, so a platform added to this list reaches
// that row without an edit to the table.
const std::vector<std::string>& SpotCatalog::deviceRoots() {
    static const std::vector<std::string> table = {
        "~/Library/Developer/Xcode/iOS DeviceSupport",
        "~/Library/Developer/Xcode/watchOS DeviceSupport",
        "~/Library/Developer/Xcode/tvOS DeviceSupport",
    };
    return table;
}

// Feeds the three icloud rows that use the synced layout. The last entry is a pattern: its "*" is
// passed on as plain text, so code that needs real folders has to expand it, along with the "~".
const std::vector<std::string>& SpotCatalog::syncedDisplayRoots() {
    static const std::vector<std::string> table = {
        "~/Library/Mobile Documents",
        "~/Desktop",
        "~/Documents",
        "~/Library/CloudStorage/*",
    };
    return table;
}

// Becomes the roots of agents.sessions. The entries name particular subfolders, not the tools'
// whole home folders, so other files kept beside them stay outside the roots.
const std::vector<std::string>& SpotCatalog::agentSessionRoots() {
    static const std::vector<std::string> table = {
        "~/.claude/projects",
        "~/.codex/sessions",
        "~/.codex/log",
        "~/.grok/sessions",
        "~/.gemini/antigravity-cli/brain",
        "~/.gemini/antigravity-cli/conversations",
        "~/.cursor/projects",
    };
    return table;
}

// Becomes the roots of agents.browsers. The first entry lies inside ~/Library/Caches, which
// app.caches and browser.cache also list; priority 0 against 6 and 5 ranks this row ahead of both.
const std::vector<std::string>& SpotCatalog::agentBrowserRoots() {
    static const std::vector<std::string> table = {
        "~/Library/Caches/ms-playwright",
        "~/.cache/puppeteer",
    };
    return table;
}

} // namespace bw
