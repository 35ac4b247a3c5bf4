// The sample machine of the preview engine, as tables: one 1 TB volume that
// is almost full, a configured backup disk, the 46-spot catalog, scans in
// which sixteen spots hold items, three local snapshots, seven processes,
// five home folders, three history entries and one agent plan waiting for
// approval. Sizes are decimal (1 GB = 10^9 bytes); times are offsets from
// the sample clock, taken when the sample is first used. The places and names
// are data shown in previews, never paths this machine reads.

#include "model/FSPath.hpp"
#include "platform/Random.hpp"
#include "preview/PreviewEngine.hpp"
#include "spots/AgentFiles.hpp"
#include "spots/SpotCatalog.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace bw {

namespace {

using G = SpotGroup;
using C = SpotClass;
using R = SkipReason;

constexpr std::int64_t MB = PreviewEngine::MB;
constexpr std::int64_t GB = PreviewEngine::GB;
// In seconds, the unit of the offsets passed to Date::adding.
constexpr double day = 86'400;

// --- catalog ---

struct CatalogRow {
    // The text columns are views of string literals, which lets the table be a compile-time
    // constant; buildCatalog copies them into strings the catalog owns.
    std::string_view id;
    std::string_view title;
    G group;
    // Plans depend on this column: changing a row from report to regenerable, say, would let
    // makePlanNow take its eligible items without being given their ids.
    C spotClass;
    std::string_view owner;
    std::string_view ownerCommand; // empty: none
    // Two rows may name the same root: app.caches and browser.cache both stand for
    // ~/Library/Caches and are told apart only by their ids.
    std::string_view root;
    std::string_view whySafe;
    std::string_view rebuiltBy;
};

// Row order is catalog order, which spots() returns and scans() follows. The count must change
// together with the rows: with too few of them the array still compiles and ends in rows with
// empty ids.
constexpr std::array<CatalogRow, 30> fixedRows{{
    {"xcode.deriveddata", "Xcode DerivedData", G::developer, C::regenerable, "Xcode", "",
     "~/Library/Developer/Xcode/DerivedData", "These are build products and indexes.",
     "Xcode rebuilds them when you build."},
    {"xcode.previews", "Xcode Previews", G::developer, C::regenerable, "Xcode", "",
     "~/Library/Developer/Xcode/UserData/Previews", "These are temporary preview builds.",
     "Xcode rebuilds them when you open a preview."},
    {"xcode.devicesupport", "Xcode DeviceSupport", G::developer, C::regenerable, "Xcode", "",
     "~/Library/Developer/Xcode", "Older support files can be downloaded again.",
     "Xcode prepares them when you connect a device."},
    {"dev.worktrees", "Git worktrees", G::developer, C::review, "Git", "", "~/Projects",
     "Review each clean worktree before moving it.", "Git can check out committed files again."},
    {"dev.buildfolders", "Project build folders", G::developer, C::review, "Build tools", "", "~/Projects",
     "A project manifest identifies these folders.", "Run the project's build or install command."},
    {"dev.coresim.devices", "Simulator devices", G::developer, C::owner, "Xcode", "xcrun simctl list devices",
     "~/Library/Developer/CoreSimulator/Devices", "Simulator owns the device data.", "Create a new device in Xcode."},
    {"sim.unavailable", "Unavailable simulator devices", G::developer, C::owner, "Xcode",
     "xcrun simctl delete unavailable", "~/Library/Developer/CoreSimulator", "Simulator handles removal.",
     "Create a new device in Xcode."},
    {"sim.runtimes", "Simulator runtimes", G::developer, C::owner, "Xcode", "xcrun simctl runtime list",
     "/Library/Developer/CoreSimulator", "Simulator handles removal.", "Download runtimes from Xcode."},
    {"ai.models", "Ollama models", G::developer, C::review, "Ollama", "ollama list", "~/.ollama/models",
     "Models can contain local changes.", "Download published models again with Ollama."},
    {"brew.cleanup", "Homebrew cleanup", G::developer, C::owner, "Homebrew", "brew cleanup --prune=all -n",
     "~/Library/Caches/Homebrew", "Homebrew can show what it would remove.", "Homebrew downloads packages again."},
    {"docker", "Docker disk image", G::developer, C::owner, "Docker", "docker system df",
     "~/Library/Containers/com.docker.docker/Data", "The image can hold containers and volumes.",
     "Docker manages its image."},
    {"npm.cache", "npm cache", G::developer, C::owner, "npm", "npm cache verify", "~/.npm", "npm manages this cache.",
     "npm downloads packages again."},
    {"uv.cache", "uv cache tools", G::developer, C::owner, "uv", "uv cache prune", "~/.cache/uv",
     "uv manages this cache.", "uv downloads packages again."},
    {"pip.cache", "pip cache tools", G::developer, C::owner, "pip", "pip cache info", "~/Library/Caches/pip",
     "pip manages this cache.", "pip downloads packages again."},
    {"app.caches", "App caches", G::apps, C::regenerable, "Each app", "", "~/Library/Caches",
     "An app can recreate its cache after it quits.", "Each app rebuilds its own cache."},
    {"browser.cache", "Browser caches", G::apps, C::regenerable, "Web browsers", "", "~/Library/Caches",
     "These are cached web resources.", "Your browser downloads them again."},
    {"logs.user", "Old user logs", G::apps, C::regenerable, "Each app", "", "~/Library/Logs",
     "These log files are older than seven days.", "Apps write fresh logs."},
    {"mail.downloads", "Mail Downloads", G::apps, C::review, "Mail", "",
     "~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads", "These are local copies of attachments.",
     "Mail can download attachments that are still on the server."},
    {"ios.backups", "iPhone and iPad backups", G::system, C::review, "Finder", "",
     "~/Library/Application Support/MobileSync/Backup", "Each backup may be your only copy.",
     "Connect a device to create a new backup."},
    {"snapshots.local", "Local snapshots", G::system, C::report, "macOS", "", "/", "macOS manages local snapshots.",
     "Time Machine and macOS create snapshots."},
    {"system.data", "System Data", G::system, C::report, "macOS", "", "/",
     "This macOS estimate includes several types of files.", "macOS manages system files."},
    {"vm.swap", "Swap files", G::system, C::report, "macOS", "", "/private/var/vm",
     "macOS uses these files for virtual memory.", "macOS manages swap."},
    {"sleepimage", "Sleep image", G::system, C::report, "macOS", "", "/private/var/vm/sleepimage",
     "macOS uses this file during sleep.", "macOS manages sleep data."},
    {"photos", "Photos library", G::files, C::report, "Photos", "", "~/Pictures",
     "The library contains your photos and edits.", "Photos manages the library."},
    {"mail", "Mail", G::apps, C::report, "Mail", "", "~/Library/Mail", "Mail stores messages and account data here.",
     "Mail manages this data."},
    {"icloud.local", "iCloud Drive", G::files, C::report, "iCloud", "", "~/Library/Mobile Documents",
     "iCloud manages local copies.", "iCloud downloads files on request."},
    {"files.installers", "Old installers", G::files, C::review, "You", "", "~/Downloads",
     "These installers are older than 30 days.", "Download installers again if they are still available."},
    {"files.downloads.old", "Old downloads", G::files, C::review, "You", "", "~/Downloads",
     "These downloads are older than 90 days.", "Some downloads may be your only copy."},
    {"tmp.user", "Old temporary files", G::files, C::review, "Each app", "", "/private/tmp",
     "These files belong to you and are older than three days.", "The owning app may create new files."},
    {"trash", "Trash", G::files, C::report, "Finder", "", "~/.Trash", "Finder can show and empty the Trash.",
     "Items stay here until you empty the Trash."},
}};

// Holds only what differs between the package tool rows. buildCatalog gives them the same group,
// class and explanation and builds the rebuilding text from the owner.
struct DownloadRow {
    std::string_view id;
    std::string_view title;
    std::string_view owner;
    std::string_view root;
};

// Some of these share a root with a row above but differ in class. pm.pip and pip.cache both name
// ~/Library/Caches/pip; the first is regenerable and can be planned here, the second is left to
// pip's own command.
constexpr std::array<DownloadRow, 11> downloadRows{{
    {"pm.npm", "npm downloads", "npm", "~/.npm/_cacache"},
    {"pm.pnpm", "pnpm downloads", "pnpm", "~/Library/pnpm/store"},
    {"pm.yarn", "Yarn downloads", "Yarn", "~/Library/Caches/Yarn"},
    {"pm.bun", "Bun downloads", "Bun", "~/.bun/install/cache"},
    {"pm.pip", "pip downloads", "pip", "~/Library/Caches/pip"},
    {"pm.uv", "uv downloads", "uv", "~/.cache/uv"},
    {"pm.cargo.registry", "Cargo downloads", "Cargo", "~/.cargo/registry/cache"},
    {"pm.go.build", "Go build cache", "Go", "~/Library/Caches/go-build"},
    {"pm.gradle.caches", "Gradle caches", "Gradle", "~/.gradle/caches"},
    {"pm.cocoapods", "CocoaPods downloads", "CocoaPods", "~/Library/Caches/CocoaPods"},
    {"pm.homebrew.downloads", "Homebrew downloads", "Homebrew", "~/Library/Caches/Homebrew/downloads"},
}};

// Joins three sources in a fixed order: the general rows, the package tool rows and the
// definitions taken from SpotCatalog. The result is built once, inside the Sample constructor, and
// the scans are then made from it one by one.
std::vector<SpotInfo> buildCatalog() {
    std::vector<SpotInfo> rows;
    for (const CatalogRow& r : fixedRows) {
        SpotInfo info{
            std::string(r.id),      std::string(r.title),     r.group,      r.spotClass,          std::string(r.owner),
            std::string(r.whySafe), std::string(r.rebuiltBy), std::nullopt, {std::string(r.root)}};
        // An empty column leaves the field at nullopt, so a reader can test for a command without
        // also testing for empty text.
        if (!r.ownerCommand.empty()) info.ownerCommand = std::string(r.ownerCommand);
        rows.push_back(std::move(info));
    }
    for (const DownloadRow& r : downloadRows) {
        // The owner appears twice, once by itself and once in a sentence: the pm.go.build row
        // yields "Go downloads or builds these files again."
        rows.push_back(SpotInfo{std::string(r.id),
                                std::string(r.title),
                                G::developer,
                                C::regenerable,
                                std::string(r.owner),
                                "The tool can recreate this cache.",
                                std::string(r.owner) + " downloads or builds these files again.",
                                std::nullopt,
                                {std::string(r.root)}});
    }
    // Ids used in itemRows but absent from both tables, such as icloud.conflicts and
    // agents.sessions, have to come from here. Their titles and classes therefore follow the real
    // catalog and not this sample.
    for (const SpotDefinition& d : SpotCatalog::catalog()) {
        if (d.info.group == G::devAndICloud) rows.push_back(d.info);
    }
    return rows;
}

// --- items ---

constexpr std::string_view cloudSample = "~/Library/Mobile Documents/com~apple~CloudDocs/Sample";

// What an item carries beyond the common fields.
enum class Extra { none, conflictCopy, notDownloaded, sharedClone };

struct ItemRow {
    // Must equal a catalog id exactly. The Sample constructor picks rows by comparing this text,
    // so a misspelt id drops the item without any error.
    std::string_view spot;
    std::string_view path; // a leading "…/" stands for cloudSample
    // Multiplied by 1,000,000 in itemFrom, so 23'600 becomes 23.6 GB.
    std::int64_t allocatedMB;
    bool selectable;
    // Independent of selectable: the Trash rows and the simulator devices cannot be selected and
    // yet give no reason.
    std::optional<R> veto;
    std::string_view note; // empty: none
    Extra extra = Extra::none;
};

// Within a spot the items keep this order in the sample scans, which are not sorted by size. The
// first updateItems on a spot sorts them: browser.cache starts as 2,100, 0 and 800 MB and then
// reads 2,100, 800 and 0.
constexpr std::array<ItemRow, 26> itemRows{{
    {"icloud.conflicts", "…/Field Notes 2.pdf", 4, true, {}, "", Extra::conflictCopy},
    {"icloud.devfolders", "…/demo-site/node_modules", 460, false, R::vetoedChild, "", Extra::notDownloaded},
    {"icloud.devfolders", "…/sample-service/.build", 1'200, true, {}, ""},
    {"icloud.gitevicted", "…/example-repo", 0, false, {}, ""},
    {"agents.sessions", "~/.codex/sessions/2026/09/01/sample-session.jsonl", 18, true, {}, AgentFiles::sessionNote},
    {"agents.browsers", "~/.cache/puppeteer", 520, true, {}, AgentFiles::browserNote},
    {"xcode.deriveddata", "~/Library/Developer/Xcode/DerivedData/Atlas-aefk", 23'600, true, {}, ""},
    {"xcode.deriveddata", "~/Library/Developer/Xcode/DerivedData/Larkspur-hbrd", 10'800, true, {}, ""},
    {"xcode.deriveddata", "~/Library/Developer/Xcode/DerivedData/ModuleCache.noindex", 3'600, true, {}, ""},
    {"dev.worktrees",
     "~/Projects/atlas/.worktrees/search-index",
     28'000,
     true,
     {},
     "Branch search-index. Clean. Last commit 41 d ago."},
    {"dev.worktrees",
     "~/Projects/atlas/.worktrees/mac-export",
     19'000,
     true,
     {},
     "Branch mac-export. Clean. Last commit 56 d ago."},
    {"dev.worktrees", "~/Projects/atlas/.worktrees/active-fix", 5'000, false, R::notSelectable, "Uncommitted changes."},
    {"ai.models", "~/.ollama/models/blobs/qwen-coder", 24'000, true, {}, "Last used 63 d ago."},
    {"ai.models", "~/.ollama/models/blobs/llama", 17'000, true, {}, "Last used 4 d ago."},
    {"dev.coresim.devices", "~/Library/Developer/CoreSimulator/Devices", 22'000, false, {}, ""},
    {"app.caches", "~/Library/Caches/com.figma.Desktop", 3'300, true, {}, ""},
    {"app.caches", "~/Library/Caches/com.apple.dt.Xcode", 900, false, R::inUse, ""},
    {"browser.cache", "~/Library/Caches/Google/Chrome/Default/Cache", 2'100, true, {}, ""},
    {"browser.cache", "~/Library/Caches/Google/Chrome/Default/code_sign_clone", 0, true, {}, "", Extra::sharedClone},
    {"browser.cache", "~/Library/Caches/Firefox/Profiles/main/cache2", 800, true, {}, ""},
    {"tmp.user", "/private/tmp/zt-build-F2A", 3'100, true, {}, ""},
    {"tmp.user", "/private/tmp/zt-index-04", 600, true, {}, ""},
    {"files.installers", "~/Downloads/SDK-Archive.dmg", 2'200, true, {}, ""},
    {"pm.npm", "~/.npm/_cacache", 4'800, true, {}, ""},
    {"trash", "~/.Trash/Old Exports", 7'200, false, {}, ""},
    {"trash", "~/.Trash/Larkspur-5.0.dmg", 1'200, false, {}, ""},
}};
// The snapshot items stand between pm.npm's and the Trash's in catalog
// order; they are made from the snapshot list below.
constexpr std::string_view snapshotNote = "macOS does not report snapshot sizes.";

// Turns "…/example-repo" into "~/Library/Mobile
// Documents/com~apple~CloudDocs/Sample/example-repo"; other paths are returned unchanged. The
// prefix is cut by its size in bytes, since the ellipsis takes more than one byte in UTF-8.
std::string expanded(std::string_view path) {
    constexpr std::string_view ellipsis = "…/";
    if (path.starts_with(ellipsis)) return std::string(cloudSample) + "/" + std::string(path.substr(ellipsis.size()));
    return std::string(path);
}

// The common base of table items and of the waiting plan's packages. Ids are random and so differ
// from one run to the next; code that needs an item has to look its id up.
ScanItem sampleItem(std::string path, std::int64_t allocated, Date now) {
    ScanItem item;
    item.id = Random::uuidText();
    // Must be read before the next line moves the path away.
    item.name = FSPath::name(path);
    item.displayPath = std::move(path);
    // The three values are the allocated bytes, the bytes that may be shared and the item count.
    item.size = SizeTally{allocated, 0, 1};
    item.modified = now.adding(-45 * day);
    return item;
}

// Fills in the columns first and then lets the extra adjust the item. That order matters: the
// conflict below reads the finished display path, and the shared clone replaces the size set from
// the table.
ScanItem itemFrom(const ItemRow& row, Date now) {
    ScanItem item = sampleItem(expanded(row.path), row.allocatedMB * MB, now);
    item.selectable = row.selectable;
    item.veto = row.veto;
    if (!row.note.empty()) item.note = std::string(row.note);
    switch (row.extra) {
    case Extra::none: break;
    case Extra::conflictCopy:
        // Pairs the original, 4 days old (345,600 s), with this item as the copy, 2 days old
        // (172,800 s). The 4 MB on both sides repeats the size in the item's row, so the two
        // should be changed together.
        item.conflict = ICloudConflict{{std::string(cloudSample) + "/Field Notes.pdf", 4 * MB, now.adding(-345'600)},
                                       {item.displayPath, 4 * MB, now.adding(-172'800)},
                                       ICloudConflict::Comparison::identical};
        break;
    case Extra::notDownloaded:
        // These 1,500 MB are kept apart from the row's 460 MB of allocated space, so they do not
        // enter the tally. The coverage marks the item as incompletely read, with three entries
        // skipped.
        item.notDownloadedBytes = 1'500 * MB;
        item.coverage = Coverage{false, {SkipCount{R::dataless, 3}}};
        break;
    // Replaces the table's size: nothing allocated, 1,300 MB that may be shared, one item.
    // PreviewEngine::tally reports shared bytes as 0, so this figure is visible on the item but
    // not in the scan's total.
    case Extra::sharedClone: item.size = SizeTally{0, 1'300 * MB, 1}; break;
    }
    return item;
}

// --- the rest of the machine ---

struct SnapshotRow {
    std::string_view name;
    std::optional<double> age; // seconds before now; none: undated
    bool isOSUpdate;
};

// The ages put the first two snapshots 1 hour and 14 hours before the sample clock. The names are
// plain text and take no part in computing the dates.
constexpr std::array<SnapshotRow, 3> snapshotRows{{
    {"com.apple.TimeMachine.2026-12-07-082200.local", 3'600, false},
    {"com.apple.TimeMachine.2026-12-06-193800.local", 50'400, false},
    {"com.apple.os.update-420E", std::nullopt, true},
}};

struct ProcessRow {
    std::int32_t pid;
    std::string_view name;
    bool currentUser;
    // Empty means not measured, which a display can tell apart from a measured 0.
    std::optional<double> cpuPercent;
    std::optional<std::int64_t> memoryMB;
    // Supplies both the running time and, subtracted from the sample clock, the start time, so the
    // two agree.
    double runningSeconds;
    std::optional<ProcessFlag> flag;
    // Only a row with a bundle id, and of the current user, can be removed through
    // quitApplication; here these are Xcode and Safari.
    std::string_view bundleID; // empty: none
    std::optional<ProcessState> state;
};

// fleetSummary shows the first five rows without sorting, so this order decides what it lists. The
// rows run from the highest CPU share down, with the unmeasured ones last, which leaves git and
// the test runner out of the summary.
constexpr std::array<ProcessRow, 7> processRows{{
    {8231, "node", true, 126.4, 2'100, 2'400, ProcessFlag::runaway, "", {}},
    {601, "WindowServer", false, 8.6, 690, 165'400, {}, "", {}},
    {4242, "python3", true, 2.3, 314, 259'200, ProcessFlag::longRunning, "", {}},
    {911, "Xcode", true, 1.8, 1'800, 16'704, {}, "com.apple.dt.Xcode", {}},
    {811, "Safari", true, 0.7, 480, 3'210, {}, "com.apple.Safari", {}},
    {7651, "git", true, {}, {}, 1, {}, "", ProcessState::zombie},
    {7840, "test runner", true, {}, 42, 185, {}, "", ProcessState::stopped},
}};

struct HomeRow {
    std::string_view name;
    std::int64_t allocatedGB;
};

// The folders add up to 719 GB, which has to stay below the 1,000 GB of the sample volume.
constexpr std::array<HomeRow, 5> homeRows{{
    {"Projects", 294},
    {"Library", 218},
    {"Pictures", 112},
    {"Downloads", 63},
    {"Other", 32},
}};

struct JournalRow {
    std::string_view id;
    // Seconds before the sample clock: 3'600 is an hour ago, 86'400 a day ago.
    double age;
    std::string_view planID;
    std::string_view spotID;
    std::string_view displayPath;
    std::int64_t bytesMB;
    ItemResult result;
    // putBackNow accepts only entries with this set.
    bool canPutBack;
};

// Nothing sorts these rows, and historyNow returns the front of the list, so they must be written
// newest first. The first row belongs with the Trash item Larkspur-5.0.dmg in itemRows: putting it
// back finds that item by name, and a different name would leave the Trash item where it is.
constexpr std::array<JournalRow, 3> journalRows{{
    {"preview-journal-1", 3'600, "preview-past", "files.installers", "~/Downloads/Larkspur-5.0.dmg", 1'200,
     ItemResult::moved, true},
    {"preview-journal-2", 86'400, "preview-past-2", "pm.npm", "~/.npm/_cacache/old-index", 465, ItemResult::moved,
     false},
    {"preview-journal-3", 86'400, "preview-past-2", "app.caches", "~/Library/Caches/com.apple.dt.Xcode", 900,
     ItemResult::skipped, false},
}};

// Thirteen packages of 800 MB and a last one of 2 GB make a plan of 12.4 GB.
constexpr int approvalItems = 14;
constexpr std::string_view approvalPathPrefix = "~/.npm/_cacache/content-v2/package-";
// The pid is that of the python3 row in processRows, so the requester can be found in the process
// list; change both together.
constexpr std::string_view approvalRequester = "MCP client via brimwell (pid 4242)";

// Incomplete coverage with a single skip, for a place that could not be read.
Coverage needsFullDiskAccess() { return Coverage{false, {SkipCount{R::needsFullDiskAccess, 1}}}; }

// Holds the whole sample, filled in one constructor run and constant from then on. The order of
// the steps matters, because the scans are made from the finished catalog and snapshot list. The
// constructor must not call accessors such as PreviewEngine::catalog(): they go through sample(),
// whose static is still being initialised at that point, and entering it again on the same thread
// is undefined.
struct Sample {
    Date now;
    VolumeStatus volume;
    BackupStatus backup;
    std::vector<SpotInfo> catalog;
    std::vector<SpotScan> scans;
    std::vector<SnapshotInfo> snapshots;
    std::vector<ProcessSample> samples;
    std::vector<HomeFootprint> home;
    std::vector<JournalEntry> journal;
    Plan approval;

    // The clock is read once, so the offsets in the tables all count from the same moment.
    Sample() : now(Date::now()) {
        volume = VolumeStatus{"Macintosh HD", 1'000 * GB, 61'200 * MB, 43'600 * MB, now, std::nullopt};
        backup = BackupStatus{now.adding(-259'200), true, "Sample Backup Disk", true, false, std::nullopt};
        catalog = buildCatalog();

        for (const SnapshotRow& r : snapshotRows) {
            std::optional<Date> date;
            // An undated snapshot keeps an empty date instead of receiving the sample clock.
            if (r.age) date = now.adding(-*r.age);
            snapshots.push_back(SnapshotInfo{std::string(r.name), date, r.isOSUpdate});
        }

        // One scan is made for each spot, also for those without items, because makePlanNow and
        // scan treat a spot missing from the current scans as unknown.
        for (const SpotInfo& spot : catalog) {
            SpotScan scan{spot.id, Random::uuidText(), std::nullopt, now, {}, Coverage::full(), {}};
            for (const ItemRow& row : itemRows) {
                if (row.spot == spot.id) scan.items.push_back(itemFrom(row, now));
            }
            // Snapshot items are made from the list filled above, so that both show the same names
            // and dates. Their size is left at its default and the note tells why; the veto goes
            // with the items not being offered for selection.
            if (spot.id == "snapshots.local") {
                for (const SnapshotInfo& snapshot : snapshots) {
                    ScanItem item;
                    item.id = Random::uuidText();
                    item.name = snapshot.name;
                    item.modified = snapshot.date;
                    item.veto = R::notSelectable;
                    item.note = std::string(snapshotNote);
                    scan.items.push_back(std::move(item));
                }
            }
            // Neither spot has rows in itemRows. The incomplete coverage tells a place that could
            // not be read from one that is really empty.
            if (spot.id == "ios.backups" || spot.id == "mail") scan.coverage = needsFullDiskAccess();
            // Repeats for the whole scan the coverage that itemFrom gives its item that is not
            // downloaded, so the two should be kept alike.
            if (spot.id == "icloud.devfolders") scan.coverage = Coverage{false, {SkipCount{R::dataless, 3}}};
            // Has to follow the last change to the items, or the total would miss the snapshots
            // added above.
            scan.tally = PreviewEngine::tally(scan.items);
            scans.push_back(std::move(scan));
        }

        for (const ProcessRow& r : processRows) {
            ProcessSample p;
            p.pid = r.pid;
            p.name = std::string(r.name);
            p.isCurrentUser = r.currentUser;
            p.cpuPercent = r.cpuPercent;
            // A missing figure stays empty, as for git; it is not turned into 0 bytes.
            if (r.memoryMB) p.memoryBytes = *r.memoryMB * MB;
            p.startedAt = now.adding(-r.runningSeconds);
            p.runningSeconds = r.runningSeconds;
            if (r.flag) p.flags = {*r.flag};
            if (!r.bundleID.empty()) p.bundleID = std::string(r.bundleID);
            p.state = r.state;
            samples.push_back(std::move(p));
        }

        // The item count is given as 0: these folders are described by their size alone.
        for (const HomeRow& r : homeRows)
            home.push_back(HomeFootprint{std::string(r.name), SizeTally{r.allocatedGB * GB, 0, 0}, Coverage::full()});

        for (const JournalRow& r : journalRows) {
            // Each sample entry is recorded as a move to the Trash made from the GUI, whatever its
            // result was.
            journal.push_back(JournalEntry{std::string(r.id), now.adding(-r.age), std::string(r.planID), Principal::gui,
                                           CleanAction::trash, std::string(r.spotID), std::string(r.displayPath),
                                           r.bytesMB * MB, r.result, r.canPutBack});
        }

        // Random, but drawn once for the sample, so the engines of one run start with this plan
        // under the same id.
        approval.id = Random::uuidText();
        // As an agent's plan it cannot be applied straight from a draft, so it has to pass through
        // approve.
        approval.principal = Principal::localAgent;
        // The items below are not part of the pm.npm scan, and no scan ids are recorded. applyNow
        // therefore has no scan to compare, and scanning pm.npm again does not invalidate this
        // plan.
        approval.spotIDs = {"pm.npm"};
        approval.action = CleanAction::trash;
        for (int k = 1; k <= approvalItems; ++k) {
            // The last package takes the larger size, so the sizes are not all equal.
            const std::int64_t size = k == approvalItems ? 2 * GB : 800 * MB;
            ScanItem item = sampleItem(std::string(approvalPathPrefix) + std::to_string(k), size, now);
            item.selectable = true;
            approval.items.push_back(std::move(item));
        }
        approval.upTo = PreviewEngine::tally(approval.items).allocated;
        approval.createdAt = now;
        // Ten minutes from the sample clock, not from the making of an engine. An engine that
        // starts later has less of this time left, and after it the plan no longer appears among
        // the pending approvals.
        approval.expiresAt = now.adding(600);
        approval.state = PlanState::awaitingApproval;
        approval.requestedBy = std::string(approvalRequester);
        approval.storedKind = PlanKind::standard;
    }
};

// Built by the first caller; concurrent first callers wait for it.
const Sample& sample() {
    static const Sample built;
    return built;
}

} // namespace

// The clock is returned as a value, the other parts as references into the one sample. Those
// references stay valid until the program ends, and a caller that wants to change something takes
// a copy, as the engine's constructor does.
Date PreviewEngine::now() { return sample().now; }
const VolumeStatus& PreviewEngine::volume() { return sample().volume; }
const BackupStatus& PreviewEngine::backup() { return sample().backup; }
const std::vector<SpotInfo>& PreviewEngine::catalog() { return sample().catalog; }
const std::vector<SpotScan>& PreviewEngine::scans() { return sample().scans; }
const std::vector<SnapshotInfo>& PreviewEngine::snapshots() { return sample().snapshots; }
const std::vector<ProcessSample>& PreviewEngine::samples() { return sample().samples; }
const std::vector<HomeFootprint>& PreviewEngine::home() { return sample().home; }
const std::vector<JournalEntry>& PreviewEngine::journal() { return sample().journal; }
const Plan& PreviewEngine::approval() { return sample().approval; }

// Depends only on its argument and does not build the sample, so the time of the check can be
// chosen freely.
UpdateReport PreviewEngine::upToDateReport(Date checkedAt) {
    UpdateReport report;
    report.checkedAt = checkedAt;
    report.rows.emplace_back("macOS", "macOS", UpdateState::upToDate);
    // Only this row is given an installed version; the macOS row above keeps the default.
    UpdateRow notes("Apps", "Larkspur Notes", UpdateState::upToDate);
    notes.installed = "8.12.46";
    report.rows.push_back(std::move(notes));
    return report;
}

} // namespace bw
