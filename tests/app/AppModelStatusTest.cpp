// Disk, volume, backup and history refreshes over the scripted engine.

#include "CountingEngine.hpp"
#include "ScriptedModel.hpp"
#include "app/AlertCenter.hpp"
#include "app/Display.hpp"
#include "preview/PreviewEngine.hpp"

namespace bw {
namespace {

using namespace test;

// The sizes are fixed, so two volumes built here differ only in name and sampling time. The tests
// use the name to tell whose reading was kept.
VolumeStatus volumeAt(Date at, const std::string& name = "Disk") {
    VolumeStatus v;
    v.name = name;
    v.capacity = 1'000;
    v.available = 400;
    v.freeNow = 300;
    v.sampledAt = at;
    return v;
}

DiskStatus diskWith(VolumeStatus volume) {
    DiskStatus d;
    d.volume = std::move(volume);
    return d;
}

class AppModelStatus : public ScriptedModel {};

TEST_F(AppModelStatus, VolumeAgeDecidesStaleness) {
    // The limit of 90 seconds is inclusive: a reading aged 90 is fresh and one aged 91 is stale.
    // An unavailable measurement is stale whatever its age, even at 0, or at -5, which puts the
    // sample five seconds ahead of the clock.
    const struct {
        double age;
        bool unavailable;
        bool stale;
    } rows[] = {{89, false, false}, {90, false, false}, {91, false, true}, {0, true, true}, {-5, true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.age);
        VolumeStatus v = volumeAt(clockNow.adding(-row.age));
        if (row.unavailable) v.measurementUnavailable = true;
        engine->disk = diskWith(v);
        // Without this the model would keep the reading of the previous row. The one aged 90 is
        // older than the one aged 89 before it, and an older reading does not replace a newer one.
        model->setDisk(std::nullopt);
        // Starts from the opposite of the expected value, so a refresh that left the flag alone
        // would fail in every row.
        model->setSampleStale(!row.stale);
        complete([&](auto done) { model->refreshDisk(done); });
        EXPECT_EQ(model->sampleStale(), row.stale);
    }

    // While waking only the clock moves.
    model->setWaking(true);
    model->setSampleStale(false);
    engine->disk = diskWith(volumeAt(clockNow.adding(-500)));
    // The reading was 500 seconds old when made and is 560 old now, far past the limit. The flag
    // must still not move, nor its signal fire, while the new time is taken over.
    clockNow = clockNow.adding(60);
    auto staleSignals = counter(model.get(), &AppModel::sampleStaleChanged);
    complete([&](auto done) { model->refreshDisk(done); });
    EXPECT_FALSE(model->sampleStale());
    EXPECT_EQ(*staleSignals, 0);
    EXPECT_EQ(model->now(), clockNow);
}

TEST_F(AppModelStatus, ANewerReadingIsNeverReplacedByAnOlderOne) {
    const Date t = clockNow.adding(-10);
    // Only a strictly older engine reading loses. At offset 0 the engine's wins, so a refresh with
    // an equal time still takes effect.
    const struct {
        const char* what;
        double offset;
        bool engineWins;
    } rows[] = {{"older", -5, false}, {"equal", 0, true}, {"newer", 5, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // refreshDisk
        model->setDisk(diskWith(volumeAt(t, "model")));
        engine->disk = diskWith(volumeAt(t.adding(row.offset), "engine"));
        // Set on the engine's side only, to show that the choice is made for the volume alone.
        // Even when the model's volume is kept, the other fields come from the engine's answer.
        engine->disk.lastScanAt = t;
        complete([&](auto done) { model->refreshDisk(done); });
        ASSERT_TRUE(model->disk());
        EXPECT_EQ(model->disk()->volume.name, row.engineWins ? "engine" : "model");
        EXPECT_EQ(model->disk()->lastScanAt, std::optional<Date>(t)); // the rest is the engine's

        // refreshVolume
        model->setDisk(diskWith(volumeAt(t, "model")));
        engine->volume = volumeAt(t.adding(row.offset), "live");
        complete([&](auto done) { model->refreshVolume(done); });
        EXPECT_EQ(model->disk()->volume.name, row.engineWins ? "live" : "model");
    }

    // Before any disk status, the volume alone.
    rebuild();
    // The rebuilt model has no disk status, so the readout must create one. Comparing the whole
    // record shows that the fields besides the volume stay at their defaults.
    engine->volume = volumeAt(clockNow, "live");
    complete([&](auto done) { model->refreshVolume(done); });
    ASSERT_TRUE(model->disk());
    EXPECT_EQ(*model->disk(), diskWith(volumeAt(clockNow, "live")));
}

TEST_F(AppModelStatus, ACancelledOrWakingVolumeReadoutPublishesNothing) {
    engine->volume = volumeAt(clockNow, "live");
    // While holding, the engine keeps its answers back until release, which lets the test step in
    // during a read.
    engine->holding = true;
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "waking");
        model->setWaking(false);
        auto diskSignals = counter(model.get(), &AppModel::diskChanged);
        bool done = false;
        auto task = model->refreshVolume([&] { done = true; });
        ASSERT_TRUE(task);
        // Waits until the read has reached the engine. The cancel or the waking flag then arrives
        // in the middle of it, so the model has to check again when the read ends and not just
        // when it starts.
        ASSERT_TRUE(world.runUntil([&] { return engine->held() == 1; }));
        if (cancel) {
            // Nothing is released in this branch, so the cancel by itself must end the task. The
            // completion runs all the same, as it does for a waking model.
            task->cancel();
        } else {
            model->setWaking(true);
            engine->release();
        }
        ASSERT_TRUE(world.runUntil([&] { return done; }));
        EXPECT_FALSE(model->disk());
        EXPECT_EQ(*diskSignals, 0);
    }

    // The preview engine has no live readout.
    AppModel preview(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(), nullptr,
                     world.executor());
    // With nothing to read from, no task is returned at all, so callers must test the result
    // before using it.
    EXPECT_FALSE(preview.refreshVolume());
}

TEST_F(AppModelStatus, BackupStartFlags) {
    // A start counts as unavailable when the engine did not start a backup and the status read
    // afterwards does not say that one is running. An absent running value is no evidence of a
    // backup, so it gives the same result as false.
    const struct {
        const char* what;
        bool started;
        std::optional<bool> runningAfter;
        bool unavailable;
    } rows[] = {
        {"not started, says running", false, true, false},
        {"not started, running absent", false, std::nullopt, true},
        {"not started, not running", false, false, true},
        {"started", true, std::nullopt, false},
    };
    // The started row has to stay last, because the checks after the loop go on with its model and
    // need its started flag set.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        rebuild();
        engine->backupStarts = row.started;
        BackupStatus after;
        after.running = row.runningAfter;
        engine->backupAfterStart = after;
        complete([&](auto done) { model->startBackup(done); });
        EXPECT_EQ(model->backupStartUnavailable(), row.unavailable);
        EXPECT_EQ(model->backupStarted(), row.started);
        EXPECT_FALSE(model->startingBackup());
    }

    // After a started backup, running absent keeps the flag; running false clears it.
    engine->backup.running = std::nullopt;
    complete([&](auto done) { model->refreshDisk(done); });
    EXPECT_TRUE(model->backupStarted());
    engine->backup.running = false;
    complete([&](auto done) { model->refreshDisk(done); });
    EXPECT_FALSE(model->backupStarted());

    // A second start while one is pending changes nothing.
    engine->calls.clear();
    // Stands in for a start that is still under way. The second call must finish without reaching
    // the engine, and must not clear a flag that belongs to the first.
    model->setStartingBackup(true);
    complete([&](auto done) { model->startBackup(done); });
    EXPECT_EQ(engine->count("startBackup"), 0u);
    EXPECT_TRUE(model->startingBackup());
}

TEST_F(AppModelStatus, TheDiskRefreshAsksWhichFacilitiesExist) {
    EXPECT_EQ(model->facilities(), Facilities{}); // nothing offered before the engine answers
    engine->present.present = {Facility::backupTool, Facility::dnsFix};
    auto changes = counter(model.get(), &AppModel::facilitiesChanged);
    complete([&](auto done) { model->refreshDisk(done); });
    // The answer about facilities is waited for separately, since the refresh may report
    // completion before it has arrived.
    ASSERT_TRUE(world.runUntil([&] { return model->facilities() == engine->present; }));
    complete([&](auto done) { model->refreshDisk(done); });
    // Drains the queue so that a late second announcement would be counted too.
    world.run();
    EXPECT_EQ(*changes, 1); // an unchanged answer is not published again
}

TEST_F(AppModelStatus, InstallingABackupStatus) {
    // A change of connection, configuration or destination, or a running
    // backup, clears the unavailable flag; an unchanged status does not.
    engine->backupStarts = false;
    // The refused start sets the unavailable flag, which the following refreshes either keep or
    // clear.
    complete([&](auto done) { model->startBackup(done); });
    ASSERT_TRUE(model->backupStartUnavailable());
    complete([&](auto done) { model->refreshDisk(done); });
    EXPECT_TRUE(model->backupStartUnavailable());
    engine->backup.destinationName = "Shelf";
    complete([&](auto done) { model->refreshDisk(done); });
    EXPECT_FALSE(model->backupStartUnavailable());
    EXPECT_EQ(model->backup().destinationName, std::optional<std::string>("Shelf"));

    // Seen configured for the first time: permission asked unless the backup
    // alert is switched off.
    for (std::optional<bool> alert : {std::optional<bool>(), std::optional<bool>(false)}) {
        // A new store per round, because the permission key written in the first round would
        // otherwise still be there in the second.
        store = std::make_shared<CountingDefaults>();
        rebuild();
        // The alert setting has to be known before the configured status arrives, as that arrival
        // is what decides whether to ask.
        model->updateSettings([&](BWSettings& s) { s.setBackupAlertEnabled(alert); });
        engine->backup = BackupStatus{};
        engine->backup.configured = true;
        complete([&](auto done) { model->refreshDisk(done); });
        // An absent setting counts as on, so the first round asks and leaves the key in the store.
        // An explicit false leaves it unwritten.
        EXPECT_EQ(store->value(AlertCenter::requestedPermissionKey)->has_value(), !alert.has_value());
    }
}

JournalEntry entry(const std::string& id, const std::string& planID, ItemResult result, std::int64_t bytes) {
    JournalEntry e;
    e.id = id;
    e.planID = planID;
    e.result = result;
    e.bytes = bytes;
    return e;
}

ItemOutcome outcome(ItemResult result, std::int64_t bytes, std::optional<SkipReason> reason) {
    ItemOutcome o;
    o.result = result;
    o.bytes = bytes;
    o.reason = reason;
    return o;
}

TEST_F(AppModelStatus, HistoryDetails) {
    // An outcome built here carries no row id, only a result, a size and a reason. Both p-same
    // outcomes fit both skipped rows but agree on the reason, so the rows get it. The p-diff
    // outcomes fit equally well and disagree, so neither row gets a detail.
    engine->journal = {
        entry("same-1", "p-same", ItemResult::skipped, 100), entry("same-2", "p-same", ItemResult::skipped, 100),
        entry("diff-1", "p-diff", ItemResult::skipped, 100), entry("diff-2", "p-diff", ItemResult::skipped, 100),
        entry("failed", "p-fail", ItemResult::failed, 7),    entry("lost", "p-lost", ItemResult::skipped, 5),
        entry("moved", "p-same", ItemResult::moved, 100),
    };
    engine->statuses["p-same"].outcomes = {outcome(ItemResult::skipped, 100, SkipReason::inUse),
                                           outcome(ItemResult::skipped, 100, SkipReason::inUse)};
    engine->statuses["p-diff"].outcomes = {outcome(ItemResult::skipped, 100, SkipReason::inUse),
                                           outcome(ItemResult::skipped, 100, SkipReason::changed)};
    // A matching outcome without a reason gives no detail either, and p-lost has no outcomes at
    // all. The moved row shares plan p-same and still stays without one.
    engine->statuses["p-fail"].outcomes = {outcome(ItemResult::failed, 7, std::nullopt)};
    complete([&](auto done) { model->refreshData(false, done); });
    EXPECT_EQ(model->history(), engine->journal);
    const AppModel::TextMap expected{{"same-1", Display::reason(SkipReason::inUse)},
                                     {"same-2", Display::reason(SkipReason::inUse)}};
    EXPECT_EQ(model->historyDetails(), expected);
    // Seven rows name four plans, and the sum of four shows that the status is asked per plan and
    // not per row.
    EXPECT_EQ(engine->count("planStatus:p-same") + engine->count("planStatus:p-diff") +
                  engine->count("planStatus:p-fail") + engine->count("planStatus:p-lost"),
              4u);
    EXPECT_EQ(engine->count("history:200"), 1u);

    // An unchanged history asks no plan status and assigns nothing.
    engine->calls.clear();
    auto historySignals = counter(model.get(), &AppModel::historyChanged);
    auto detailSignals = counter(model.get(), &AppModel::historyDetailsChanged);
    complete([&](auto done) { model->refreshData(false, done); });
    EXPECT_EQ(*historySignals + *detailSignals, 0);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test.
    for (const auto& call : engine->calls) EXPECT_NE(call.rfind("planStatus:", 0), 0u) << call;

    // A row replaced here while the engine read the history it was shown: the
    // engine's history is installed again and the details made for it stay.
    engine->calls.clear();
    engine->holding = true;
    bool done = false;
    model->refreshData(false, [&] { done = true; });
    ASSERT_TRUE(world.runUntil([&] { return engine->held() == 2; })); // the disk and backup reads
    engine->release();
    ASSERT_TRUE(world.runUntil([&] { return engine->count("statusSnapshot") == 1 && engine->held() == 1; }));
    auto replaced = model->history();
    // The changed row makes the model's history differ from the one the refresh started with,
    // although the engine's own journal has not changed.
    replaced.back().canPutBack = true;
    model->setHistory(replaced);
    // Switched off before the release, so that calls the refresh makes afterwards are answered at
    // once and it can finish.
    engine->holding = false;
    engine->release();
    ASSERT_TRUE(world.runUntil([&] { return done; }));
    EXPECT_EQ(model->history(), engine->journal);
    EXPECT_EQ(model->historyDetails(), expected);
}

TEST_F(AppModelStatus, DataRefreshShowsProgressAndInstallsTheLastScans) {
    // Spot b gets no last scan. It still counts in the progress lines but must not appear among
    // the installed scans.
    engine->spotList = {spot("a"), spot("b"), spot("c")};
    engine->lastScans["a"] = scanOf("a", "1", {item("x", 1)});
    engine->lastScans["c"] = scanOf("c", "1", {item("y", 1)});
    std::vector<std::optional<std::string>> lines;
    // Records every announced value in order, so a skipped or repeated line would show. The last
    // one must be empty, which means the refresh clears its text when done.
    QObject::connect(model.get(), &AppModel::scanDetailChanged, model.get(),
                     [&] { lines.push_back(model->scanDetail()); });
    complete([&](auto done) { model->refreshData(true, done); });
    const std::vector<std::optional<std::string>> expected{"Loading a (1 of 3)", "Loading b (2 of 3)",
                                                           "Loading c (3 of 3)", std::nullopt};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(model->spots(), engine->spotList);
    EXPECT_EQ(model->scans().size(), 2u);
    EXPECT_FALSE(model->scans().contains("b"));

    // Text left by other work: a refresh asked not to show progress may neither replace nor clear
    // it.
    model->setScanDetail("scanning");
    lines.clear();
    complete([&](auto done) { model->refreshData(false, done); });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(model->scanDetail(), std::optional<std::string>("scanning"));
}

TEST_F(AppModelStatus, TheRefreshAfterAnApplyIsOneEngineTrip) {
    // The real preview engine under a counter, its sample machine's catalog
    // and history behind the model.
    auto counting = std::make_shared<CountingEngine>(std::make_shared<PreviewEngine>());
    AppModel sample(counting, std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
    complete([&](auto done) { sample.refreshData(false, done); });
    // With a single spot, one call per spot would look the same as one call for them all.
    ASSERT_GT(sample.spots().size(), 1u);
    for (const auto& [spotID, scan] : sample.scans()) {
        for (const ScanItem& candidate : scan.items) {
            // Selects the first selectable item and no more, since the selection is no longer
            // empty after that.
            if (sample.selectedIDs().empty() && candidate.selectable) sample.setSelected(candidate.id, true);
        }
    }
    ASSERT_FALSE(sample.selectedIDs().empty());
    complete([&](auto done) { sample.prepareTrash(done); });
    ASSERT_TRUE(sample.review());
    // A copy, so the id is still at hand at the end whatever the apply does to the model's review.
    const Plan plan = *sample.review();

    // Forgets the calls made by the first refresh and the preparation, so the counts cover the
    // apply and the refresh after it.
    counting->calls.clear();
    std::optional<bool> applied;
    sample.apply(plan, false, [&](bool ok) { applied = ok; });
    ASSERT_TRUE(world.runUntil([&] { return applied.has_value(); }));
    ASSERT_TRUE(*applied);
    EXPECT_EQ(counting->calls["statusSnapshot"], 1);
    // The separate reads that the one snapshot replaces. Any of them being called would mean the
    // refresh makes further trips to the engine.
    for (const char* single : {"spots", "lastScan", "history", "planStatus"}) {
        EXPECT_EQ(counting->calls[single], 0) << single;
    }
    EXPECT_EQ(counting->calls["diskStatus"], 3); // before and after the apply, and the refresh's own
    ASSERT_FALSE(sample.history().empty());
    // The newest entry comes first, so the front row must belong to the plan just applied.
    EXPECT_EQ(sample.history().front().planID, plan.id);
}

} // namespace
} // namespace bw
