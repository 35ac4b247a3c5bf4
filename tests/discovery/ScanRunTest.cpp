/*
 * Runs scanSpots from end to end: a scanner, a list of spot definitions and a flag for the home
 * measurement go in, and a ScanBatch comes out with one MeasuredSpot per scanned definition, in
 * list order. Tests write and date their files first, relative to f.now, then take a scanner,
 * replace hooks such as temporaryOpenPaths, snapshotReader or appURL where needed, and scan. The
 * helpers at the top read skip counts, spots and footprints out of the batch, and du serves as an
 * independent measure of size. The last test scans the real home folder instead of a fixture.
 */
#include "discovery/ScanRun.hpp"

#include "discovery/DiscoveryFixture.hpp"
#include "scan/ScanRecord.hpp"
#include "scan/Scanner.hpp"
#include "support/PrivateMount.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace bw {
namespace {

using test::catalogSpot;
using test::DiscoveryFixture;
using test::setModified;

using test::oneDay;

// Gives 0 when the reason is not listed, so a check for 0 passes both on full coverage and on
// coverage cut short for other reasons.
std::int64_t skips(const Coverage& coverage, SkipReason reason) {
    for (const SkipCount& count : coverage.skipped)
        if (count.reason == reason) return count.count;
    return 0;
}

// The pointer leads into the batch, so it must not be used after the batch is replaced or
// destroyed. It is null when no spot has the id.
const MeasuredSpot* findSpot(const ScanBatch& batch, const std::string& id) {
    for (const MeasuredSpot& spot : batch.spots)
        if (spot.id == id) return &spot;
    return nullptr;
}

// Compares exact paths over the footprints of all the spot's items. A file does not count as held
// merely because its parent folder is in a footprint.
bool footprintHas(const MeasuredSpot& spot, const std::string& path) {
    for (const MeasuredItem& item : spot.items)
        for (const FootprintEntry& entry : item.footprint)
            if (entry.path == path) return true;
    return false;
}

// du's allocated bytes of a path, or -1 when it cannot be run.
std::int64_t duBytes(const std::string& path) {
    // With a block size of 1, du prints allocated space in bytes, which is the figure the scan's
    // allocated sizes can be compared with. The quotes keep a path with spaces in one argument.
    const std::string command = "du -s --block-size=1 '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    long long bytes = -1;
    // du prints the size before the path, so reading one number is enough. When it prints nothing,
    // for instance because the path does not exist, the result is -1 and callers leave out the
    // comparison.
    if (std::fscanf(pipe, "%lld", &bytes) != 1) bytes = -1;
    ::pclose(pipe);
    return bytes;
}

TEST(ScanRun, EmptyListGivesAnEmptyBatch) {
    DiscoveryFixture f;
    ScanBatch batch = scanSpots(f.scanner(), {}, false);
    EXPECT_TRUE(batch.spots.empty());
    // The last argument was false, so the home was not measured and all three home fields stay
    // unset rather than empty.
    EXPECT_FALSE(batch.home || batch.homeCoverage || batch.homeSampledAt);
}

TEST(ScanRun, WholeCatalogOverAFixtureHome) {
    DiscoveryFixture f;
    f.settings = test::settingsWithProjects({f.fixture.mkdir("code")});
    const double old = f.now.sinceEpoch - 40 * oneDay;
    setModified(f.fixture.write(".npm/_cacache/index-v5/aa", "cached"), old);
    setModified(f.fixture.write(".npm/_logs/debug.log", "log"), old);
    // The state folder keeps history and settings beside logs: no spot offers any of it.
    setModified(f.fixture.write(".local/state/tool/old.log", "old"), old);
    setModified(f.fixture.write(".local/state/shell/history", "ls\n"), old);
    setModified(f.fixture.write("Library/Logs/tool/old.log", "old"), f.now.sinceEpoch - 7 * oneDay - 1);
    // Together with the line above this fixes the limit: a log one second older than seven days is
    // offered, one exactly seven days old is not.
    setModified(f.fixture.write("Library/Logs/tool/edge.log", "edge"), f.now.sinceEpoch - 7 * oneDay);
    // pip's cache folder is the place of both of its spot's roots.
    const std::string pip = f.fixture.mkdir(".cache/pip");
    // The size is no round number of blocks: with 4096-byte blocks, 20000 bytes occupy five
    // blocks, or 20480 bytes. Reporting the length instead of the allocated size would then show
    // up against du.
    setModified(f.fixture.write(".cache/pip/http/a/b/entry", std::string(20000, 'p')), old);
    f.fixture.write("code/web/package.json", "{}");
    setModified(f.fixture.write("code/web/node_modules/dep/index.js", "x"), old);
    // Creating an entry refreshes the modified time of the folder that receives it, so the folders
    // are dated after their contents exist. Dated earlier, they would look as new as the test run.
    setModified(f.fixture.mkdir("code/web/node_modules/dep"), old);
    setModified(f.fixture.mkdir("code/web/node_modules"), old);

    const auto started = std::chrono::steady_clock::now();
    ScanBatch batch = scanSpots(f.scanner(), SpotCatalog::catalog(), true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 60.0);

    // Each definition yields a result even when it found nothing, and at the same index, which the
    // loop below relies on.
    ASSERT_EQ(batch.spots.size(), SpotCatalog::catalog().size());
    for (std::size_t i = 0; i < batch.spots.size(); ++i) {
        const MeasuredSpot& spot = batch.spots[i];
        EXPECT_EQ(spot.id, SpotCatalog::catalog()[i].info.id);
        // The date is the scanner's given time, not the clock at the moment the spot was measured.
        EXPECT_EQ(spot.date, f.now);
        EXPECT_EQ(spot.scanID.size(), 32u);
        // Nothing in the fixture can run out of time or entries. (The strict
        // open-file sweep of the temporary spot reads every process of the
        // machine within one second. The agent spots' sweep counts only the
        // user's own.)
        const bool sweeps = SpotCatalog::catalog()[i].layout == SpotLayout::temporary;
        EXPECT_EQ(skips(spot.coverage, SkipReason::tooMany), 0) << spot.id;
        if (!sweeps) {
            EXPECT_EQ(skips(spot.coverage, SkipReason::timeout), 0) << spot.id;
        }
    }
    ASSERT_TRUE(batch.home && batch.homeCoverage);
    EXPECT_EQ(batch.homeSampledAt, f.now);

    // npm's downloads belong to their package-manager spot, the rest of ~/.npm to the owner spot.
    const MeasuredSpot* npm = findSpot(batch, "npm.cache");
    const MeasuredSpot* downloads = findSpot(batch, "pm.npm");
    ASSERT_TRUE(npm && downloads);
    EXPECT_TRUE(footprintHas(*npm, f.fixture / ".npm/_logs/debug.log"));
    // This negative check guards against counting twice: a file held by both spots would have its
    // bytes offered in each.
    EXPECT_FALSE(footprintHas(*npm, f.fixture / ".npm/_cacache/index-v5/aa"));
    EXPECT_TRUE(footprintHas(*downloads, f.fixture / ".npm/_cacache/index-v5/aa"));

    const MeasuredSpot* logs = findSpot(batch, "logs.user");
    ASSERT_TRUE(logs);
    // Two logs were written; edge.log, exactly at the limit, is the one left out.
    ASSERT_EQ(logs->items.size(), 1u);
    EXPECT_EQ(logs->items[0].item.name, "old.log");
    EXPECT_EQ(logs->items[0].record->path, f.fixture / "Library/Logs/tool/old.log");
    const std::string state = f.fixture / ".local/state";
    for (const MeasuredSpot& spot : batch.spots)
        for (const MeasuredItem& item : spot.items) {
            // Both the record and the footprint are checked, because an item whose own path lies
            // elsewhere could still carry a state file among its parts.
            EXPECT_FALSE(item.record && FSPath::contains(state, item.record->path)) << spot.id;
            for (const FootprintEntry& entry : item.footprint)
                EXPECT_FALSE(FSPath::contains(state, entry.path)) << spot.id << " " << entry.path;
        }

    // One folder, one item, its true size once.
    const MeasuredSpot* pipSpot = findSpot(batch, "pm.pip");
    ASSERT_TRUE(pipSpot);
    ASSERT_EQ(pipSpot->items.size(), 1u);
    ASSERT_TRUE(pipSpot->items[0].record);
    EXPECT_EQ(pipSpot->items[0].record->path, pip);
    // An empty set means no file has been counted before this spot, so the totals shown are those
    // of the spot alone.
    SeenFiles seen;
    const SpotScan shown = pipSpot->view(seen, MeasuredItem::linkPaths(pipSpot->items));
    ASSERT_EQ(shown.items.size(), 1u);
    // Two roots lead to this folder. Had it been measured once for each, the tally would be twice
    // the size of the single item.
    EXPECT_EQ(shown.tally.allocated, shown.items[0].size.allocated);
    if (const std::int64_t du = duBytes(pip); du >= 0) {
        EXPECT_EQ(shown.tally.allocated, du);
    }

    const MeasuredSpot* builds = findSpot(batch, "dev.buildfolders");
    ASSERT_TRUE(builds);
    ASSERT_EQ(builds->items.size(), 1u);
    EXPECT_EQ(builds->items[0].item.name, "node_modules");

    // Sources this system cannot read say so.
    EXPECT_EQ(skips(findSpot(batch, "snapshots.local")->coverage, SkipReason::accessDenied), 1);
    // sizeUnavailable is an optional, so comparing it with true also fails when it is unset. Unset
    // is what a spot with nothing to report leaves, as the simulator spot shows below.
    EXPECT_EQ(findSpot(batch, "snapshots.local")->sizeUnavailable, true);
    // No simulator devices folder: nothing to check, so no notice to open a simulator tool.
    EXPECT_EQ(findSpot(batch, "sim.unavailable")->coverage, Coverage::full());
    EXPECT_TRUE(findSpot(batch, "sim.unavailable")->items.empty());
    EXPECT_FALSE(findSpot(batch, "sim.unavailable")->sizeUnavailable);
    EXPECT_EQ(skips(findSpot(batch, "dev.coresim.devices")->coverage, SkipReason::toolMissing), 0);
}

// A volume's Trash may be its shared .Trash/<uid> or its .Trash-<uid>; other
// tools and earlier moves may have used either, so the Trash spot lists both.
// A name that is not UTF-8 inside a cache goes with the cache, which is
// offered whole; an item whose own name is not UTF-8 is left out with a reason
// of its own, never as unreadable.
TEST(ScanRun, NamesThatAreNotUTF8) {
    DiscoveryFixture f;
    const double old = f.now.sinceEpoch - 400 * oneDay;
    const std::string pip = f.fixture.mkdir(".cache/pip");
    // In UTF-8 the byte E9 starts a three-byte character, and the dot after it cannot continue
    // one, so the name is invalid. When editing, keep a character that is not a hex digit after
    // the escape, or the compiler reads it as part of the number.
    const std::string odd = f.fixture.write(".cache/pip/http/caf\xe9.whl", "wheel");
    setModified(odd, old);
    setModified(f.fixture.write(".cache/pip/http/ok", "ok"), old);
    setModified(f.fixture.write("Downloads/r\xe9sum\xe9.pdf", "pdf"), old);
    // A valid name of the same age in the same folder: it shows that the other download is left
    // out for its name and not for its age or place.
    const std::string kept = f.fixture.write("Downloads/report.pdf", "pdf");
    setModified(kept, old);

    ScanBatch batch = scanSpots(f.scanner(), {catalogSpot("pm.pip"), catalogSpot("files.downloads.old")}, false);
    const MeasuredSpot* pipSpot = findSpot(batch, "pm.pip");
    ASSERT_TRUE(pipSpot);
    ASSERT_EQ(pipSpot->items.size(), 1u);
    const MeasuredItem& cache = pipSpot->items[0];
    EXPECT_EQ(cache.record->path, pip);
    // The veto text is printed on failure, since a bare false would not tell which rule held the
    // item back.
    EXPECT_TRUE(cache.item.selectable) << (cache.item.veto ? enumText(*cache.item.veto) : "");
    EXPECT_TRUE(footprintHas(*pipSpot, odd));
    // An odd name inside an item that is offered whole costs the spot nothing: coverage stays
    // complete.
    EXPECT_EQ(pipSpot->coverage, Coverage::full());

    const MeasuredSpot* downloads = findSpot(batch, "files.downloads.old");
    ASSERT_TRUE(downloads);
    ASSERT_EQ(downloads->items.size(), 1u);
    EXPECT_EQ(downloads->items[0].record->path, kept);
    // The item that was left out is counted under its own reason and makes the spot's coverage
    // incomplete.
    EXPECT_EQ(downloads->coverage, (Coverage{false, {{SkipReason::nameNotUTF8, 1}}}));
}

// An old temporary item is offered when the open-file sweep is complete; when
// it is not, the item and the spot name what was left unknown: the time ran
// out, or a process could not be read.
TEST(ScanRun, TemporaryItemsNameWhatTheOpenFileSweepLeftUnknown) {
    DiscoveryFixture f;
    const std::string item = f.fixture.dir.write("tmp/hsperfdata_user/cache", "x");
    setModified(item, f.now.sinceEpoch - 10 * oneDay);
    // The folder is dated last, because writing the file into it has just refreshed its time.
    setModified(FSPath::parent(item), f.now.sinceEpoch - 10 * oneDay);
    // The sweep is what the replaced hook returns: no open paths, then whether it was complete,
    // then whether time ran out. The reason is both the veto expected on the item and the one skip
    // expected on the spot; without one the item is offered under full coverage. An incomplete
    // sweep that did not run out of time gives inUseUnknown.
    struct Case {
        const char* what;
        OpenPaths sweep;
        std::optional<SkipReason> reason;
    } cases[] = {
        {"complete", {{}, true, false}, std::nullopt},
        {"time ran out", {{}, false, true}, SkipReason::timeout},
        {"a process could not be read", {{}, false, false}, SkipReason::inUseUnknown},
    };
    for (const Case& c : cases) {
        Scanner scanner = f.scanner();
        scanner.temporaryOpenPaths = [&](const std::vector<std::string>& roots, double seconds) {
            EXPECT_EQ(roots, scanner.paths.temporaryRoots);
            EXPECT_LE(seconds, 1.0);
            return c.sweep;
        };
        ScanBatch batch = scanSpots(scanner, {catalogSpot("tmp.user")}, false);
        ASSERT_EQ(batch.spots.size(), 1u);
        const MeasuredSpot& spot = batch.spots[0];
        // The item is listed in all three cases. An unknown state vetoes it but does not hide it.
        ASSERT_EQ(spot.items.size(), 1u) << c.what;
        EXPECT_EQ(spot.items[0].item.veto, c.reason) << c.what;
        const Coverage expected = c.reason ? Coverage{false, {{*c.reason, 1}}} : Coverage::full();
        EXPECT_EQ(spot.coverage, expected) << c.what;
    }
}

TEST(ScanRun, TrashSpotListsBothTrashFoldersOfAVolume) {
    DiscoveryFixture f;
    std::string why;
    // A private tmpfs cannot be mounted on every machine. The test is then skipped with the reason
    // given, rather than failed.
    auto volume = test::PrivateMount::tmpfs(f.fixture.dir.mkdir("volume"), why);
    if (!volume) GTEST_SKIP() << why;
    const std::string uid = std::to_string(::getuid());
    const std::string shared = volume->path() + "/.Trash";
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    // mkdir's mode is reduced by the umask: with 022, 01777 becomes 01755. chmod is not, so this
    // sets the sticky, world-writable mode that a shared .Trash is expected to have.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string inShared = f.fixture.dir.write("volume/.Trash/" + uid + "/files/report.txt", "old report");
    const std::string inOwn = f.fixture.dir.write("volume/.Trash-" + uid + "/files/notes.txt", "old notes");
    const std::string inHome = f.fixture.write(".local/share/Trash/files/photo.png", "old photo");

    // The options have to be complete before EnginePaths is built from them, so this test builds
    // its scanner by hand instead of taking f.scanner().
    EnginePaths::Options options = test::homeOptions(f.fixture.home);
    options.includeMountedTrash = true;
    options.fixtureMount = volume->path(); // the gate counts no other mount below the home folder's volume
    Scanner scanner(EnginePaths(options), f.settings, {}, f.now, WalkLimits());
    ScanBatch batch = scanSpots(scanner, {catalogSpot("trash")}, false);
    ASSERT_EQ(batch.spots.size(), 1u);
    std::set<std::string> found;
    for (const MeasuredItem& item : batch.spots[0].items)
        if (item.record) found.insert(item.record->path);
    // Checks that the three files are among those found; further items would not fail the test.
    // The one in the home folder shows that adding mounted volumes does not replace the home
    // Trash.
    for (const std::string& path : {inShared, inOwn, inHome}) EXPECT_TRUE(found.contains(path)) << path;
}

TEST(ScanRun, UnconfiguredProjectsAndSnapshotLists) {
    DiscoveryFixture f;
    Scanner scanner = f.scanner();
    ScanBatch batch = scanSpots(scanner, {catalogSpot("dev.buildfolders")}, false);
    ASSERT_EQ(batch.spots.size(), 1u);
    // No project roots are set, and the spot says so. An empty result with full coverage would
    // wrongly read as "searched and found nothing".
    EXPECT_EQ(batch.spots[0].coverage, (Coverage{false, {{SkipReason::notConfigured, 1}}}));
    EXPECT_EQ(batch.spots[0].sizeUnavailable, true);

    int toolRuns = 0;
    // Replaces the system's snapshot list and counts its calls, so that the check below can prove
    // one scan asks once. Two of the three entries have no date, which must not keep them from
    // being listed.
    scanner.snapshotReader = [&](double) -> std::optional<std::vector<SnapshotInfo>> {
        ++toolRuns;
        return std::vector<SnapshotInfo>{
            {"com.apple.TimeMachine.2024-01-02-030405.local", Date::fromEpoch(1.7e9), false},
            {"com.apple.os.update-ABC", std::nullopt, true},
            {"third", std::nullopt, false}};
    };
    batch = scanSpots(scanner, {catalogSpot("snapshots.local")}, false);
    EXPECT_EQ(toolRuns, 1);
    const MeasuredSpot& snapshots = batch.spots.at(0);
    // All three items carry this veto, yet the spot reports a single skip.
    EXPECT_EQ(snapshots.coverage, (Coverage{false, {{SkipReason::notSelectable, 1}}}));
    EXPECT_EQ(snapshots.sizeUnavailable, true);
    ASSERT_EQ(snapshots.items.size(), 3u);
    EXPECT_EQ(snapshots.items[0].item.name, "com.apple.TimeMachine.2024-01-02-030405.local");
    EXPECT_EQ(snapshots.items[0].item.modified, Date::fromEpoch(1.7e9));
    for (const MeasuredItem& item : snapshots.items) {
        // Snapshots are shown for information: each is vetoed, explains its missing size in the
        // note, and has no record.
        EXPECT_FALSE(item.item.selectable);
        EXPECT_EQ(item.item.veto, SkipReason::notSelectable);
        EXPECT_EQ(item.item.note, "Linux does not report snapshot sizes.");
        EXPECT_FALSE(item.record);
    }

    // An empty list is an answer and differs from no list at all: the spot is then complete, and
    // sizeUnavailable is unset because there is nothing left to size.
    scanner.snapshotReader = [](double) {
        return std::optional<std::vector<SnapshotInfo>>(std::vector<SnapshotInfo>{});
    };
    batch = scanSpots(scanner, {catalogSpot("snapshots.local")}, false);
    EXPECT_TRUE(batch.spots.at(0).coverage.complete);
    EXPECT_EQ(batch.spots.at(0).sizeUnavailable, std::nullopt);

    scanner.snapshotReader = nullptr;
    scanner.readAppleTools = false;
    // With neither a reader nor the tools allowed, the result is nullopt, meaning unknown, and not
    // an empty list.
    EXPECT_EQ(scanner.snapshots(5), std::nullopt);
}

TEST(ScanRun, NothingIsWalkedWhileFilesCouldBeDownloaded) {
    DiscoveryFixture f;
    f.fixture.write(".npm/_cacache/x", "data");
    Scanner scanner = f.scanner();
    // With this flag false, reading files could make the system download them, so the scan must
    // refuse to walk.
    scanner.materializationDisabled = false;
    ScanBatch batch = scanSpots(
        scanner, {catalogSpot("pm.npm"), catalogSpot("dev.buildfolders"), catalogSpot("snapshots.local")}, true);
    ASSERT_EQ(batch.spots.size(), 3u);
    EXPECT_EQ(batch.spots[0].coverage, (Coverage{false, {{SkipReason::accessDenied, 1}}}));
    // A cache file was written above and would have been found, so an empty list shows that the
    // walk did not take place.
    EXPECT_TRUE(batch.spots[0].items.empty());
    EXPECT_EQ(batch.spots[0].sizeUnavailable, std::nullopt);
    // Missing configuration is reported ahead of the refused access, since this spot has no roots
    // to walk in any case.
    EXPECT_EQ(batch.spots[1].coverage, (Coverage{false, {{SkipReason::notConfigured, 1}}}));
    EXPECT_EQ(batch.spots[2].coverage, (Coverage{false, {{SkipReason::accessDenied, 1}}}));
    ASSERT_TRUE(batch.home);
    // The home measurement was asked for, so its fields are set: an empty result, with coverage
    // that tells why. This differs from the unset fields of a scan that did not ask.
    EXPECT_TRUE(batch.home->empty());
    EXPECT_EQ(batch.homeCoverage, (Coverage{false, {{SkipReason::accessDenied, 1}}}));
}

TEST(ScanRun, CancellationEndsTheCurrentSpotAndDropsTheRest) {
    DiscoveryFixture f;
    f.fixture.write(".npm/_cacache/x", "data");
    f.fixture.mkdir(".cache/one.app");
    f.fixture.mkdir(".cache/two.app");
    std::stop_source source;
    Scanner scanner = f.scanner();
    // The hook serves as a way into the middle of the scan: it is called while the application
    // caches are being looked up, so the stop arrives after the first spot is finished and before
    // the third begins.
    scanner.appURL = [&](const std::string&) -> std::optional<std::string> {
        source.request_stop(); // during the second spot's discovery
        return std::nullopt;
    };
    ScanBatch batch = scanSpots(scanner, {catalogSpot("pm.npm"), catalogSpot("app.caches"), catalogSpot("logs.user")},
                                true, source.get_token());
    // The interrupted spot stays in the batch and reports a timeout skip, while logs.user is
    // missing altogether. A caller can thus tell a spot cut short from one never started.
    ASSERT_EQ(batch.spots.size(), 2u);
    EXPECT_EQ(batch.spots[0].items.size(), 1u);
    EXPECT_TRUE(batch.spots[0].coverage.complete);
    EXPECT_EQ(batch.spots[1].id, "app.caches");
    EXPECT_GE(skips(batch.spots[1].coverage, SkipReason::timeout), 1);
    // The home was requested with true, but its measurement comes to nothing once the stop is
    // requested.
    EXPECT_FALSE(batch.home || batch.homeCoverage || batch.homeSampledAt);

    std::stop_source before;
    before.request_stop();
    // A stop requested beforehand gives no spots at all, not a catalog of incomplete ones.
    EXPECT_TRUE(scanSpots(f.scanner(), SpotCatalog::catalog(), true, before.get_token()).spots.empty());
}

TEST(ScanRun, CacheClassIsCurrentWhileItsApplicationIsInstalled) {
    DiscoveryFixture f;
    // Entered before f.scanner() is called, so that the scanner finds this application and no
    // other owner used below.
    f.installed["org.example.App"] = "/usr/share/applications/org.example.App.desktop";
    Scanner scanner = f.scanner();
    // Fills in just the three fields that the cases vary; the rest of the record keeps its
    // defaults.
    auto record = [](std::string spot, std::optional<std::string> owner, std::optional<SpotClass> override) {
        ScanRecord r;
        r.spotID = std::move(spot);
        r.appOwner = std::move(owner);
        r.classOverride = override;
        return r;
    };
    // The five cases change one condition at a time. Another spot, a cache without an owner, an
    // override to review, or an installed owner each make the class current. It is out of date
    // when an app.caches record names an owner that is gone and has no override.
    EXPECT_TRUE(scanner.cacheClassIsCurrent(record("logs.user", "gone.app", std::nullopt)));
    EXPECT_TRUE(scanner.cacheClassIsCurrent(record("app.caches", std::nullopt, std::nullopt)));
    EXPECT_TRUE(scanner.cacheClassIsCurrent(record("app.caches", "gone.app", SpotClass::review)));
    EXPECT_TRUE(scanner.cacheClassIsCurrent(record("app.caches", "org.example.App", std::nullopt)));
    EXPECT_FALSE(scanner.cacheClassIsCurrent(record("app.caches", "gone.app", std::nullopt)));
}

// Runs over the real home folder of the user running the tests.
TEST(ScanRun, CompletesAndAgreesWithDuOnTheCacheSpot) {
    EnginePaths paths;
    BWSettings settings;
    // The cache may be written while the test runs (a compiler cache during
    // a build): each item's size is read before and after the scan, and the
    // walk must agree with a figure between the two.
    std::string cacheHome;
    // The XDG rules tell programs to ignore a relative value, so anything but an absolute path
    // falls back to ~/.cache.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') cacheHome = xdg;
    else if (const char* home = std::getenv("HOME")) cacheHome = std::string(home) + "/.cache";
    std::map<std::string, std::int64_t> duBefore;
    std::error_code listError;
    // Passing the error code keeps a missing cache folder from throwing here: the loop then has no
    // entries and the map stays empty.
    for (const auto& child : std::filesystem::directory_iterator(cacheHome, listError))
        duBefore[child.path().string()] = duBytes(child.path().string());
    // Built after the first du readings, because the range allowed below needs one reading from
    // each side of the scan.
    Scanner scanner(paths, settings, {}, Date::now(), WalkLimits());
    ScanBatch batch = scanSpots(scanner, SpotCatalog::catalog(), true);
    ASSERT_EQ(batch.spots.size(), SpotCatalog::catalog().size());
    ASSERT_TRUE(batch.home && batch.homeCoverage);

    const MeasuredSpot* caches = findSpot(batch, "app.caches");
    ASSERT_TRUE(caches);
    for (const MeasuredItem& item : caches->items) {
        // Partial walks, and items with parts owned by other spots, cannot agree.
        if (!item.record || item.item.coverage || item.item.veto == SkipReason::vetoedChild) continue;
        // A file with several hard links appears under each name but occupies its space once, and
        // du counts it once too. Adding by identity keeps the two figures comparable.
        std::unordered_set<FileIdentity> seen;
        std::int64_t walked = 0;
        for (const FootprintEntry& entry : item.footprint)
            if (seen.insert(entry.file.identity).second) walked += entry.allocated;
        const std::int64_t du = duBytes(item.record->path);
        if (du < 0) GTEST_SKIP() << "du is not available";
        const auto before = duBefore.find(item.record->path);
        // Without an earlier reading, or with a failed one of -1, the later figure stands in as
        // the lower bound. The upper bound needs no such test, since the maximum of du and -1 is
        // du.
        const std::int64_t low = before == duBefore.end() || before->second < 0 ? du : std::min(du, before->second);
        const std::int64_t high = before == duBefore.end() ? du : std::max(du, before->second);
        // 2% plus 1 MiB for what changed between the reads and the walk.
        const double slack = 0.02 * static_cast<double>(high) + 1048576.0;
        // If du read 100 MiB before and 130 MiB after, the slack is 2.6 plus 1 MiB, and a walk
        // between 96.4 and 133.6 MiB passes.
        EXPECT_GE(static_cast<double>(walked), static_cast<double>(low) - slack) << item.record->path;
        EXPECT_LE(static_cast<double>(walked), static_cast<double>(high) + slack) << item.record->path;
        std::printf("%s: walked %lld bytes, du %lld bytes\n", item.record->path.c_str(), static_cast<long long>(walked),
                    static_cast<long long>(du));
    }
}

} // namespace
} // namespace bw
