// The live engine over a test home: the journal opened (or left alone) at
// construction, the fix records, the put-back destination check, installed
// applications and their leftovers under inventory generations, which reads
// count as watching the processes, and the status snapshot against the single
// reads it stands for.

#include "engine/LiveEngine.hpp"

#include "cleanup/FileJournal.hpp"
#include "spots/FixtureHome.hpp"
#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds what an engine borrows: the event loop, the worker pool, the settings and the counters its
// callbacks write to. An engine must be destroyed before the fixture, which the tests ensure by
// declaring the fixture first.
struct LiveFixture {
    test::TempDir tmp;
    std::string home = tmp.path();
    std::string support = home + "/support";
    asio::io_context events;
    asio::thread_pool workers{2};
    BWSettings settings;
    int collections = 0;
    std::atomic<int> backupReads = 0;
    std::atomic<int> backupStarts = 0;

    LiveFixture() {
        fs::create_directories(support);
        ::chmod(support.c_str(), 0700);
    }
    // Waits for work still running on the pool before the members are destroyed, since the
    // callbacks reach those members through `this`.
    ~LiveFixture() { workers.join(); }

    // Builds a full set of parts at each call, including a new FileJournal over the same support
    // folder. Engines made one after the other therefore share the file on disk and no journal
    // object.
    LiveEngine::Parts parts(bool switchOn = true) {
        EnginePaths::Options options = test::homeOptions(home);
        options.support = support;
        options.systemRoot = home + "/root";
        options.temporaryRoots = std::vector<std::string>{home + "/tmp"};
        LiveEngine::Parts p;
        p.settings = [this] { return settings; };
        p.clock = [] { return Date::now(); };
        p.paths = EnginePaths(options);
        p.journal = std::make_shared<FileJournal<JournalEvent>>(support);
        p.materializationDisabled = switchOn;
        // Answers with an empty list of processes and not with an absent one, so a collection
        // counts as having succeeded.
        p.processReader = [this](const RunningAppsProvider&) {
            ++collections;
            return std::optional<std::vector<ProcessReading>>(std::vector<ProcessReading>{});
        };
        // No backup tool: nothing known, no backup starts.
        p.backupTool.read = [this](Date) {
            // Counting here shows whether the engine asked the tool or answered from its cache.
            ++backupReads;
            return BackupStatus{};
        };
        p.backupTool.start = [this] {
            ++backupStarts;
            return false;
        };
        return p;
    }

    std::unique_ptr<LiveEngine> engine(bool switchOn = true) {
        return std::make_unique<LiveEngine>(events.get_executor(), workers.get_executor(), parts(switchOn));
    }

    // Runs one operation to its end; the process monitor's loop keeps the
    // event loop busy, so it is run in slices until the result is there.
    template <class T>
    T await(asio::awaitable<T> op) {
        // Asio hands over a result value beside the exception pointer even when the coroutine
        // throws, so it needs a type that can be built empty. The optional provides one for
        // results without a default constructor.
        auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
            co_return std::optional<T>(co_await std::move(inner));
        };
        auto f = asio::co_spawn(events, wrapped(std::move(op)), asio::use_future);
        // Up to 4000 slices of 5 ms, about 20 s of running the loop, ending as soon as the future
        // is ready.
        for (int i = 0; i < 4000 && f.wait_for(0s) != std::future_status::ready; ++i) {
            // An io context that has run out of work stays stopped, and run_for() would return at
            // once without this call.
            events.restart();
            events.run_for(5ms);
        }
        // get() also rethrows an exception from the operation, so a failure surfaces in the test
        // that awaited it.
        return std::move(*f.get());
    }
    // Turns an operation without a result into one that returns a bool, so that the slicing loop
    // above serves both kinds.
    void await(asio::awaitable<void> op) {
        auto wrapped = [](asio::awaitable<void> inner) -> asio::awaitable<bool> {
            co_await std::move(inner);
            co_return true;
        };
        await(wrapped(std::move(op)));
    }

    std::string journalPath() const { return support + "/journal.jsonl"; }

    // Writes under the fixture's system root, where the engine looks for "/Applications". The
    // property list holds the identifier alone, which is what keys and leftovers depend on.
    std::string bundle(const std::string& name, const std::string& id) const {
        const std::string path = home + "/root/Applications/" + name;
        fs::create_directories(path + "/Contents");
        std::ofstream(path + "/Contents/Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" << id
            << "</string></dict></plist>";
        return path;
    }
};

MaintenanceEvent fixRecord() {
    MaintenanceEvent event;
    // A fixed id, so that a test can look for this text in the journal file.
    event.id = "fix-1";
    event.action = "dns";
    event.target = "system";
    event.at = Date::now();
    event.result = MaintenanceResult::done(std::nullopt);
    return event;
}

// The file holds a line that is not an event, so opening the journal with recovery might alter it.
// With the switch off, reads and writes must both leave it alone.
TEST(LiveEngine, WithoutTheSwitchTheJournalIsNeverTouched) {
    LiveFixture f;
    { std::ofstream(f.journalPath()) << "not a journal line at all\n"; }
    const std::string before = test::slurp(f.journalPath());
    struct stat was {};
    ASSERT_EQ(::stat(f.journalPath().c_str(), &was), 0);

    auto engine = f.engine(false);
    // No answer, since the journal was not read; an empty map would claim that no fix had ever
    // run. The history below has no such distinction and is just empty.
    EXPECT_FALSE(f.await(engine->latestFixes()));
    auto recorded = f.await(engine->recordMaintenance(fixRecord()));
    ASSERT_FALSE(recorded);
    // The write is refused with an error the caller can show, instead of being accepted and lost.
    EXPECT_EQ(recorded.error(), EngineError::journalUnavailable());
    EXPECT_TRUE(f.await(engine->maintenanceHistory()).empty());

    struct stat now {};
    ASSERT_EQ(::stat(f.journalPath().c_str(), &now), 0);
    EXPECT_EQ(test::slurp(f.journalPath()), before);
    // Compared down to the nanosecond along with the content, because a rewrite with the same
    // bytes would leave the content equal.
    EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
}

TEST(LiveEngine, FixRecordsReachTheJournal) {
    LiveFixture f;
    auto engine = f.engine();
    auto fixes = f.await(engine->latestFixes());
    // Present but empty: the journal could be read and holds no fix, unlike the case without the
    // switch.
    ASSERT_TRUE(fixes);
    EXPECT_TRUE(fixes->empty());
    ASSERT_TRUE(f.await(engine->recordMaintenance(fixRecord())));
    EXPECT_EQ(f.await(engine->maintenanceHistory()).size(), 1u);
    EXPECT_NE(test::slurp(f.journalPath()).find("fix-1"), std::string::npos);

    // A second engine over the same folder replays it.
    engine.reset();
    // The first engine is gone and this one has a FileJournal of its own, so the record can only
    // come from the file.
    auto again = f.engine();
    EXPECT_EQ(f.await(again->maintenanceHistory()).size(), 1u);
}

TEST(LiveEngine, PutBackDestinationMustBeALocalPath) {
    LiveFixture f;
    auto engine = f.engine();
    // A relative path, a URL, an empty string and a path with a tilde are refused alike; the tilde
    // is not expanded to the home folder.
    for (const char* destination : {"relative/folder", "file:///tmp/x", "", "~/Desktop"}) {
        auto refused = f.await(engine->putBack("entry-1", destination));
        ASSERT_FALSE(refused) << destination;
        EXPECT_EQ(refused.error(), EngineError::actionNotAllowed("Choose a local destination.")) << destination;
    }
    // An absolute one reaches the engine state, which does not know the entry.
    auto unknown = f.await(engine->putBack("entry-1", f.home));
    ASSERT_FALSE(unknown);
    // Any other error shows that the destination passed its check and that the unknown entry was
    // the reason.
    EXPECT_NE(unknown.error(), EngineError::actionNotAllowed("Choose a local destination."));
    // A missing journal and an empty one are both accepted: what matters is that no refused
    // request left a record.
    EXPECT_FALSE(fs::exists(f.journalPath()) && !test::slurp(f.journalPath()).empty());
}

// Follows one bundle through two generations. It does not change on disk, so when its first key
// stops working, the refresh is the cause.
TEST(LiveEngine, InventoryGenerationsAndLeftovers) {
    LiveFixture f;
    f.bundle("Tool.app", "org.example.tool");
    fs::create_directories(f.home + "/.local/share/org.example.tool");
    auto engine = f.engine();

    const ApplicationsInventory first = f.await(engine->installedApps(false, false));
    ASSERT_EQ(first.apps.size(), 1u);
    const AppInventoryKey key = first.apps[0].id();
    EXPECT_EQ(key.generation, 0u);
    EXPECT_TRUE(f.await(engine->appIsCurrent(key)));
    auto leftovers = f.await(engine->appLeftovers(key));
    ASSERT_TRUE(leftovers);
    ASSERT_EQ(leftovers->items.size(), 1u);
    EXPECT_EQ(leftovers->items[0].path, f.home + "/.local/share/org.example.tool");

    AppInventoryKey anonymous = key;
    // Leftovers are looked up by bundle identifier, so a key without one is an error and not an
    // empty result.
    anonymous.bundleID.reset();
    EXPECT_FALSE(f.await(engine->appLeftovers(anonymous)));

    // A listing without refresh keeps the keys; a refresh ends them.
    EXPECT_EQ(f.await(engine->installedApps(true, false)).apps.at(0).generation, 0u);
    // The listing above measured sizes but did not refresh, so the generation stayed at 0 and the
    // key still holds.
    EXPECT_TRUE(f.await(engine->appIsCurrent(key)));
    const ApplicationsInventory refreshed = f.await(engine->installedApps(false, true));
    // The refresh moves the generation from 0 to 1, and keys carrying 0 are refused from here on,
    // for leftovers as well.
    EXPECT_EQ(refreshed.apps.at(0).generation, 1u);
    EXPECT_FALSE(f.await(engine->appIsCurrent(key)));
    EXPECT_FALSE(f.await(engine->appLeftovers(key)));
    // The same folder under its new key is accepted, so callers have to take their keys from the
    // latest listing.
    EXPECT_TRUE(f.await(engine->appLeftovers(refreshed.apps[0].id())));
}

TEST(LiveEngine, OnlyProcessReadsCountAsWatching) {
    LiveFixture f;
    auto engine = f.engine();
    EXPECT_EQ(f.collections, 0); // nothing starts at construction

    // The summary leaves the monitor at its idle interval: a remote or background reader of it
    // does not speed up the process collection.
    f.await(engine->fleetSummary("desk"));
    EXPECT_EQ(f.await(engine->monitor().interval()), ProcessMonitor::idleInterval);

    f.await(engine->processes());
    EXPECT_EQ(f.await(engine->monitor().interval()), ProcessMonitor::observedInterval);
    // At least one, not exactly one, because the monitor's own loop may collect again while
    // await() runs the event loop.
    EXPECT_GE(f.collections, 1);
}

TEST(LiveEngine, StatusReadingsComeFromTheEngineStateCaches) {
    LiveFixture f;
    fs::create_directories(f.home + "/.local/share/Trash/files");
    std::ofstream(f.home + "/.local/share/Trash/files/old.txt") << std::string(3000, 'x');
    auto engine = f.engine();

    // The disk status measures the Trash and lists the snapshots.
    const DiskStatus disk = f.await(engine->diskStatus());
    ASSERT_TRUE(disk.trash);
    // One item for one file: the "files" folder that holds it is not counted.
    EXPECT_EQ(disk.trash->items, 1);
    EXPECT_TRUE(disk.trashCoverage);
    EXPECT_TRUE(disk.snapshotCoverage);
    ASSERT_TRUE(disk.overview);
    // The single volume reading must name the same volume as the disk status that includes it.
    EXPECT_EQ(f.await(engine->volumeStatus()).name, disk.volume.name);

    // The backup state is read once per 30 s ...
    EXPECT_FALSE(f.await(engine->backupStatus()).configured);
    (void)f.await(engine->backupStatus());
    // Two calls, one read: the second was answered from the cached state.
    EXPECT_EQ(f.backupReads, 1);
    // ... and afresh after a backup start, even one that failed.
    const FleetSummary before = f.await(engine->fleetSummary("desk"));
    EXPECT_GT(before.uptimeSeconds, 0);
    EXPECT_FALSE(before.backupConfigured);
    // The stub declines to start a backup, and the engine passes that answer on.
    EXPECT_FALSE(f.await(engine->startBackup()));
    EXPECT_EQ(f.backupStarts, 1);
    (void)f.await(engine->backupStatus());
    // The start dropped the cached backup state although it failed, so the next request went to
    // the tool again, well within the 30 s.
    EXPECT_EQ(f.backupReads, 2);
    // A different sample time shows that the summary from before the start is not handed out
    // again.
    EXPECT_NE(f.await(engine->fleetSummary("desk")).sampledAt, before.sampledAt);
}

TEST(LiveEngine, TheStatusSnapshotHoldsWhatTheSingleReadsAnswer) {
    LiveFixture f;
    test::setModified(f.tmp.write(".npm/_cacache/aa", "cached bytes"), 1'600'000'000);
    auto engine = f.engine();
    // The order matters: the plan is made for a spot that has been scanned, and apply() takes the
    // id of that plan. The result is one history entry and one last scan, which the snapshot has
    // to show.
    ASSERT_TRUE(f.await(engine->scan(std::vector<std::string>{"pm.npm"})));
    auto plan = f.await(engine->makeReviewPlan({"pm.npm"}, std::nullopt, CleanAction::trash));
    ASSERT_TRUE(plan) << plan.error().caseName();
    ASSERT_TRUE(f.await(engine->apply(plan->id)));

    StatusRequest request;
    // The same limit as in the history(200) call below; with different limits the two lists need
    // not be equal.
    request.historyLimit = 200;
    const StatusSnapshot snapshot = f.await(engine->statusSnapshot(request));
    EXPECT_EQ(snapshot.spots, f.await(engine->spots()));
    // Spots that were not scanned have no entry, so the map holds "pm.npm" alone.
    ASSERT_EQ(snapshot.lastScans.size(), 1u);
    EXPECT_EQ(snapshot.lastScans.at("pm.npm"), *f.await(engine->lastScan("pm.npm")));
    ASSERT_EQ(snapshot.history.size(), 1u);
    EXPECT_EQ(snapshot.history, f.await(engine->history(200)));
    // A history unlike the one shown comes with the statuses that explain
    // it: none here, where every item moved.
    EXPECT_EQ(snapshot.planStatuses, std::make_optional(std::map<std::string, PlanStatus>{}));

    // The history the caller shows already: no status is read, and the last
    // scans may be left to the caller.
    request.shownHistory = snapshot.history;
    request.lastScans = false;
    // Sends back the history from the first snapshot. Nothing was applied in between, so the
    // engine finds it unchanged.
    const StatusSnapshot again = f.await(engine->statusSnapshot(request));
    EXPECT_EQ(again.history, snapshot.history);
    // Absent, where the first snapshot had an empty map: absent means the statuses were not read,
    // and empty means they were read and had nothing to explain.
    EXPECT_FALSE(again.planStatuses);
    EXPECT_TRUE(again.lastScans.empty());
}

} // namespace
} // namespace bw
