// Disk status and the fleet summary: joined reads behind 30 s caches, the
// Trash rescan rule, the largest spots, the volume fallback, and the fleet
// summary's cache and figures.

#include "EngineCores.hpp"
#include "RunActor.hpp"
#include "TestGate.hpp"
#include "discovery/ScanRun.hpp"
#include "engine/EngineState.hpp"
#include "spots/FixtureHome.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bw {
namespace {

// A blocking reader the test holds closed until it releases it; counts calls.
template <class T>
struct GatedReader : test::TestGate {
    int calls = 0;
    T answer{};

    // Counts the call before it blocks, so a test can wait for count() to reach a number and know
    // that the read is in progress while the gate is still closed. The wait gives up the lock,
    // which lets count() and the release take it meanwhile.
    T read() {
        std::unique_lock<std::mutex> lock(m);
        ++calls;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        return answer;
    }
    int count() {
        std::lock_guard<std::mutex> lock(m);
        return calls;
    }
};

using SnapshotList = std::optional<std::vector<SnapshotInfo>>;

// Makes a file record without touching the disk. Entries differ in identity only by inode, so
// callers pass a new inode for each file that must count as separate.
FootprintEntry synthetic(std::uint64_t inode, std::int64_t bytes) {
    FileMetadata m;
    m.identity = {1, inode};
    m.kind = S_IFREG;
    m.links = 1;
    return FootprintEntry("/f/" + std::to_string(inode), m, bytes, false, false);
}

// A measured spot of one item of `bytes` (no item when 0), dated `at`.
MeasuredSpot spotOf(const std::string& id, std::int64_t bytes, Date at, std::uint64_t inode,
                    Coverage coverage = Coverage::full()) {
    MeasuredSpot spot;
    spot.id = id;
    spot.scanID = "scan-" + id;
    spot.date = at;
    spot.coverage = std::move(coverage);
    // With 0 bytes the spot is still stored with its date and coverage but has no item, which is
    // how the tests model a refused or empty spot.
    if (bytes > 0) {
        MeasuredItem item;
        item.item.id = id + "-item";
        item.footprint = {synthetic(inode, bytes)};
        spot.items.push_back(std::move(item));
    }
    return spot;
}

// An engine whose clock, settings and readers belong to the test, while scans walk the fixture
// home for real. The service callbacks capture this object, so the state is declared last: it is
// destroyed first, while everything the callbacks use still exists.
struct DiskFixture {
    test::FixtureHome fixture;
    asio::io_context io;
    std::atomic<double> clock{1'700'000'000};
    GatedReader<SnapshotList> listing;
    GatedReader<BackupStatus> backup;
    std::optional<VolumeStatus> volume;
    int volumeReads = 0;
    BWSettings settings;
    std::vector<std::vector<std::string>> scanned; // the spots of every scan walk
    std::unique_ptr<EngineState> state;

    explicit DiskFixture(bool appleTools = true) {
        // An engaged optional with an empty list is a listing that worked and found nothing. The
        // reader's default answer would be nullopt, which stands for a failed listing.
        listing.answer = std::vector<SnapshotInfo>{};
        EngineState::Services services;
        services.settings = [this] { return settings; };
        services.clock = [this] { return Date::fromEpoch(clock.load()); };
        services.paths = fixture.paths();
        services.readAppleTools = appleTools;
        services.snapshotReader = [this](double) { return listing.read(); };
        services.backupReader = [this](Date) { return backup.read(); };
        services.volumeReader = [this](Date) {
            ++volumeReads;
            return volume;
        };
        // Records the spot ids of each walk before the real scan runs, so a test can tell whether
        // a status call caused a walk and over which spots.
        services.scanWork = [this](const Scanner& scanner, const std::vector<SpotDefinition>& spots, bool home,
                                   std::stop_token stop) {
            std::vector<std::string> ids;
            for (const SpotDefinition& d : spots) ids.push_back(d.info.id);
            scanned.push_back(ids);
            return scanSpots(scanner, spots, home, std::move(stop));
        };
        state = std::make_unique<EngineState>(io.get_executor(), std::move(services));
    }

    // Negative seconds set the clock back. The load and the store are separate steps, which is
    // enough because only the test's own thread moves the clock.
    void advance(double seconds) { clock = clock.load() + seconds; }
    Date now() const { return Date::fromEpoch(clock.load()); }

    // Queues the operation; nothing runs until the loop is polled or run. The wrapper captures
    // nothing and takes its inputs as parameters, because the lambda object is gone once start()
    // returns while the coroutine lives on. The caller's `out` must outlive the operation. An
    // exception is dropped by the detached completion and leaves `out` empty, so tests check that
    // it holds a value.
    template <class T>
    void start(asio::awaitable<T> op, std::optional<T>& out) {
        auto wrapped = [](asio::awaitable<T> inner, std::optional<T>& into) -> asio::awaitable<void> {
            into = co_await std::move(inner);
        };
        asio::co_spawn(io, wrapped(std::move(op), out), asio::detached);
    }
    template <class P>
    bool pollUntil(P done) {
        return test::pollUntil(io, std::move(done));
    }
    // The restart is needed because a loop that ran out of work stays stopped, and run() would
    // then return at once. Release held gates first, as this waits for the started operations to
    // end.
    void finish() {
        io.restart();
        io.run();
    }
    template <class T>
    T run(asio::awaitable<T> op) {
        return test::run(io, std::move(op));
    }
    // Runs until the cache is dropped, even while a read is held open.
    void invalidateBackup() {
        // Polling ends on this flag and not when the loop runs out of work, since a held read
        // would keep finish() waiting.
        bool done = false;
        asio::co_spawn(io, state->invalidateBackup(), [&done](std::exception_ptr) { done = true; });
        EXPECT_TRUE(pollUntil([&] { return done; }));
    }
    // Puts a spot into the engine as if a walk had measured it, without calling the scan work, so
    // `scanned` stays empty. It is stored under the plan version of the same settings the engine
    // is given.
    void store(const MeasuredSpot& spot) {
        ScanBatch batch;
        batch.spots.push_back(spot);
        test::scans(*state).storeScans(batch, StoredPlan::version(settings));
    }
};

TEST(EngineState, StatusCacheConcurrentCallersJoinOneReadOfEach) {
    DiskFixture f;
    f.listing.hold();
    f.backup.hold();
    std::optional<DiskStatus> first, second;
    std::optional<BackupStatus> b1, b2;
    f.start(f.state->diskStatus(), first);
    f.start(f.state->diskStatus(), second);
    f.start(f.state->backupStatus(), b1);
    f.start(f.state->backupStatus(), b2);
    // Both reads are now held open. The clock stands still, so another caller either joins the
    // held read or finds its fresh entry, and the counts stay at one.
    ASSERT_TRUE(f.pollUntil([&] { return f.listing.count() == 1 && f.backup.count() == 1; }));
    f.listing.release();
    f.backup.release();
    f.finish();
    ASSERT_TRUE(first && second && b1 && b2);
    EXPECT_EQ(f.listing.count(), 1);
    EXPECT_EQ(f.backup.count(), 1);
    EXPECT_EQ(first->snapshotCoverage, Coverage::full());
    EXPECT_EQ(first->snapshots, second->snapshots);
}

TEST(EngineState, StatusCacheEntryServesFromItsDateForThirtySeconds) {
    DiskFixture f;
    f.backup.answer = BackupStatus{.configured = true};
    EXPECT_EQ(f.run(f.state->backupStatus()), f.backup.answer);
    f.run(f.state->snapshots());
    struct Step {
        // Moves add up: offsets from the first read are 29.9, 30, 20 and 25 s. The read at 30 is
        // replaced by one dated 20 when the clock goes back, and that one is 5 s old at the last
        // step, so the total stays at 3.
        double move;
        int reads; // total reads of each after the call
    };
    // 29.9 s after the read: cached; at 30 s: a fresh read, dated then; a
    // clock set back before that date: fresh again.
    const Step steps[] = {{29.9, 1}, {0.1, 2}, {-10, 3}, {5, 3}};
    for (const Step& s : steps) {
        f.advance(s.move);
        f.run(f.state->backupStatus());
        f.run(f.state->snapshots());
        EXPECT_EQ(f.backup.count(), s.reads) << s.move;
        EXPECT_EQ(f.listing.count(), s.reads) << s.move;
    }
}

TEST(EngineState, StatusCacheFailedListingIsCachedAndShownAsDenied) {
    DiskFixture f;
    f.listing.answer = std::nullopt;
    DiskStatus status = f.run(f.state->diskStatus());
    const Coverage denied{false, {SkipCount{SkipReason::accessDenied, 1}}};
    EXPECT_EQ(status.snapshotCoverage, denied);
    EXPECT_EQ(status.overview->snapshotCoverage, denied);
    EXPECT_TRUE(status.snapshots.empty());
    // Still within the 30 s, so the failure is served from the cache and the listing is not tried
    // again.
    f.advance(20);
    f.run(f.state->diskStatus());
    EXPECT_EQ(f.listing.count(), 1);
}

TEST(EngineState, StatusCacheBackupInvalidationAndToolsOff) {
    DiskFixture f;
    f.run(f.state->backupStatus());
    // The clock has not moved, so only the dropped entry can explain the second read.
    f.invalidateBackup();
    f.run(f.state->backupStatus());
    EXPECT_EQ(f.backup.count(), 2);

    // A read under way when the cache is dropped is still joined.
    f.advance(60);
    f.backup.hold();
    std::optional<BackupStatus> a, b;
    f.start(f.state->backupStatus(), a);
    // Waiting for the third call makes sure the cache is dropped during a read, not before it
    // starts.
    ASSERT_TRUE(f.pollUntil([&] { return f.backup.count() == 3; }));
    f.invalidateBackup();
    f.start(f.state->backupStatus(), b);
    f.backup.release();
    f.finish();
    EXPECT_EQ(f.backup.count(), 3);
    EXPECT_TRUE(a && b);

    // With the tools off, the status is a default value and the reader is not called.
    DiskFixture off(false);
    EXPECT_EQ(off.run(off.state->backupStatus()), BackupStatus{});
    EXPECT_EQ(off.backup.count(), 0);
}

TEST(EngineState, DiskStatusTrashIsRescannedOnlyWhenOutOfDate) {
    struct Case {
        // Seconds between the stored Trash scan and the status call. 599 is still fresh and 600 is
        // not; -1 puts the scan in the future, which also counts as out of date.
        double age;
        bool dirty;
        bool rescanned;
    };
    const Case cases[] = {{599, false, false}, {600, false, true}, {-1, false, true}, {10, true, true}};
    for (const Case& c : cases) {
        DiskFixture f;
        f.store(spotOf("trash", 100, f.now(), 1));
        // The cleanup names another spot, yet it must make the Trash scan out of date even at an
        // age of 10 s.
        if (c.dirty) test::scans(*f.state).cleanupChanged("pm.npm");
        f.advance(c.age);
        f.run(f.state->diskStatus());
        const bool rescanned = !f.scanned.empty();
        EXPECT_EQ(rescanned, c.rescanned) << c.age << " " << c.dirty;
        if (rescanned) {
            EXPECT_EQ(f.scanned.front(), std::vector<std::string>{"trash"});
        }
    }
    // With no stored Trash scan at all, the status call has to walk once.
    DiskFixture missing;
    missing.run(missing.state->diskStatus());
    EXPECT_EQ(missing.scanned.size(), 1u);
}

TEST(EngineState, DiskStatusTrashFiguresAndLargestSpots) {
    DiskFixture f;
    const Coverage refused{false, {SkipCount{SkipReason::accessDenied, 1}}};
    // Dated now, so the status uses this refused scan instead of walking the Trash again.
    f.store(spotOf("trash", 0, f.now(), 1, refused));
    // The first two get 500 bytes and the rest 100 plus their index: pm.yarn gets 102 and
    // browser.cache, at index 11, gets 111, which puts it third. pm.pip is stored before pm.npm,
    // so the tie cannot come out right by insertion order.
    const char* ids[] = {"pm.pip",      "pm.npm", "pm.yarn", "pm.pnpm",      "pm.gradle.caches", "pm.cargo.registry",
                         "pm.go.build", "pm.bun", "pm.uv",   "pm.cocoapods", "logs.user",        "browser.cache"};
    std::uint64_t inode = 10;
    for (std::size_t i = 0; i < std::size(ids); ++i)
        f.store(spotOf(ids[i], i < 2 ? 500 : static_cast<std::int64_t>(100 + i), f.now(), ++inode));
    // Has no item, so it must not appear among the largest spots.
    f.store(spotOf("files.installers", 0, f.now(), ++inode));
    DiskStatus status = f.run(f.state->diskStatus());

    EXPECT_FALSE(status.trash); // refused and nothing counted
    EXPECT_EQ(status.trashCoverage, refused);
    const auto& largest = status.overview->largestSpots;
    std::vector<std::string> order;
    for (const SpotScan& s : largest) order.push_back(s.spotID);
    // The two of 500 bytes first, in id order; then the largest of the rest.
    ASSERT_EQ(order.size(), EngineState::maxLargestSpots);
    EXPECT_EQ(order[0], "pm.npm");
    EXPECT_EQ(order[1], "pm.pip");
    EXPECT_EQ(order[2], "browser.cache");
    EXPECT_EQ(std::count(order.begin(), order.end(), "files.installers"), 0);
    // Equal sizes by spot id; never a view without a counted file.
    for (std::size_t i = 1; i < largest.size(); ++i) {
        const auto size = [](const SpotScan& s) { return s.tally.allocated + s.tally.mayShare; };
        EXPECT_TRUE(size(largest[i - 1]) > size(largest[i]) ||
                    (size(largest[i - 1]) == size(largest[i]) && largest[i - 1].spotID < largest[i].spotID));
        EXPECT_GE(largest[i].tally.items, 1);
    }
    EXPECT_EQ(status.lastScanAt, f.now());
}

TEST(EngineState, DiskStatusVolumeFallsBackToTheLastGoodReading) {
    DiskFixture f;
    VolumeStatus placeholder = f.run(f.state->volumeStatus());
    EXPECT_EQ(placeholder.name, "Disk");
    EXPECT_EQ(placeholder.capacity, 0);
    EXPECT_EQ(placeholder.measurementUnavailable, true);
    EXPECT_EQ(placeholder.sampledAt, f.now());

    f.volume = VolumeStatus{"Data", 1000, 400, 300, f.now()};
    // The clock has not moved since the placeholder was given, so this shows that the placeholder
    // does not stop a new reading.
    f.run(f.state->volumeStatus());
    f.volume.reset();
    f.advance(100);
    // The fallback keeps the date of the good reading, 100 s ago, and is not dated as new.
    EXPECT_EQ(f.run(f.state->volumeStatus()), (VolumeStatus{"Data", 1000, 400, 300, f.now().adding(-100)}));
    EXPECT_EQ(f.run(f.state->diskStatus()).volume.name, "Data");
}

TEST(EngineState, FleetSharedForThirtySecondsAndRebuiltAfterChanges) {
    DiskFixture f;
    f.volume = VolumeStatus{"Data", 1000, 400, 300, f.now()};
    FleetSummary a = f.run(f.state->fleetSummary("studio"));
    f.advance(10);
    // A rebuilt summary would pick up this change, so the equal fractions below show that the
    // figures are shared while the label follows each request.
    f.volume->available = 100;
    FleetSummary b = f.run(f.state->fleetSummary("laptop"));
    EXPECT_EQ(a.label, "studio");
    EXPECT_EQ(b.label, "laptop");
    EXPECT_EQ(b.sampledAt, a.sampledAt);
    EXPECT_EQ(b.availableFraction, a.availableFraction);
    // The reader calls the volume "Data", but the summary carries the generic name.
    EXPECT_EQ(a.volume.name, "Disk");
    EXPECT_EQ(f.backup.count(), 1);

    f.advance(20); // 30 s after sampling
    EXPECT_NE(f.run(f.state->fleetSummary("laptop")).sampledAt, a.sampledAt);

    // Without this step a cached summary and a rebuilt one would have the same date, and the check
    // could not tell them apart.
    f.advance(1);
    f.invalidateBackup();
    FleetSummary afterBackupStart = f.run(f.state->fleetSummary("laptop"));
    EXPECT_EQ(afterBackupStart.sampledAt, f.now());
    // The reads fall at 0 s, at 30 s when the backup entry had expired along with the summary, and
    // at 31 s after the drop.
    EXPECT_EQ(f.backup.count(), 3); // the backup state was read afresh

    f.advance(1);
    test::scans(*f.state).cleanupChanged("pm.npm"); // as a put back or a Trash move does
    EXPECT_EQ(f.run(f.state->fleetSummary("laptop")).sampledAt, f.now());
}

} // namespace
} // namespace bw
