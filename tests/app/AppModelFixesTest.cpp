/*
 * Runs the model's maintenance fixes over a scripted engine whose calls can be held, over a
 * preview engine and over a live engine in a temporary home. A run writes a requested event,
 * performs the fix and then writes a final event; the cases check each outcome when one of those
 * writes fails. Tests start a fix, pump the world until the work settles or a callback fires, and
 * then read the history, the error texts and the running fix.
 */
#include "MaintainedEngine.hpp"
#include "ModelWorld.hpp"
#include "app/AppModel.hpp"
#include "app/PreviewFleetModel.hpp"
#include "cleanup/FileJournal.hpp"
#include "engine/LiveEngine.hpp"
#include "preview/PreviewEngine.hpp"
#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace bw {
namespace {

// Flattens each event to "action: result" in the order given, so a whole history can be compared
// in one expectation.
std::vector<std::string> texts(const std::vector<MaintenanceEvent>& history) {
    std::vector<std::string> out;
    for (const auto& e : history) out.push_back(e.action + ": " + e.result.text());
    return out;
}

// The members are destroyed in reverse order, so the model goes before the engine and the world it
// uses. The test keeps its own pointer to the engine to steer it while the model runs.
struct Scripted {
    test::ModelWorld world;
    std::shared_ptr<test::MaintainedEngine> engine = std::make_shared<test::MaintainedEngine>();
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(engine, std::make_shared<PreviewFleetModel>(), nullptr,
                                                                 world.executor(), [] { return Date::fromEpoch(9); });
};

TEST(AppModelFixes, OneAtATimeAndTheHistoryOfEachRun) {
    Scripted s;
    // Held calls wait for release(), which keeps the first fix in progress long enough to try a
    // second.
    s.engine->holding = true;
    s.model->runFix(Fix::finder);
    s.world.run();
    EXPECT_EQ(s.model->runningFix(), Fix::finder);
    s.model->runFix(Fix::dns); // another fix while one runs does nothing
    // One release is not enough: once the world runs, the model may make its next call, which is
    // held in turn.
    while (s.engine->held()) {
        s.engine->release();
        s.world.run();
    }
    EXPECT_EQ(s.engine->count("runFix:finder"), 1u);
    EXPECT_EQ(s.engine->count("runFix:dns"), 0u);
    EXPECT_FALSE(s.model->runningFix());
    EXPECT_TRUE(s.model->fixErrors().empty());
    // Newest first: the final event stands before the requested one.
    EXPECT_EQ(texts(s.model->maintenance()), (std::vector<std::string>{"finder: Done", "finder: Requested"}));
    // Both events carry the same id, which ties them to one run.
    EXPECT_EQ(s.model->maintenance()[0].id, s.model->maintenance()[1].id);
    EXPECT_EQ(s.model->lastFix(Fix::finder)->result, MaintenanceResult::done());
    EXPECT_FALSE(s.model->lastFix(Fix::dns));
    s.engine->holding = false;

    // The requested event cannot be written: the fix does not run.
    s.engine->refuseHistory = true;
    s.model->runFix(Fix::dock);
    s.world.run();
    EXPECT_EQ(s.engine->count("runFix:dock"), 0u);
    EXPECT_EQ(s.model->fixErrors().at(Fix::dock), "Failed: History could not be written.");
    EXPECT_FALSE(s.model->runningFix());

    // The final event cannot be written: the result's text says so.
    s.engine->refuseHistory = false;
    s.engine->fixResult = MaintenanceResult::done();
    s.engine->holding = true;
    s.model->runFix(Fix::dns);
    s.world.run();
    // Steps only until the fix itself has been called, when its requested event is already
    // written. Refusing history any earlier would repeat the case above, where the fix never runs.
    while (s.engine->count("runFix:dns") == 0) {
        s.engine->release();
        s.world.run();
    }
    s.engine->refuseHistory = true;
    while (s.engine->held()) {
        s.engine->release();
        s.world.run();
    }
    s.engine->holding = false;
    // The fix did succeed, so its own result comes first and the failed write is added after it.
    EXPECT_EQ(s.model->fixErrors().at(Fix::dns), "Done. History could not be written.");
    s.engine->refuseHistory = false;

    // A declined fix: one cancelled event, and its error text is gone.
    const size_t before = s.engine->recorded.size();
    // The dns error text from the previous case is still present, which gives the cancel something
    // to clear.
    s.model->cancelFix(Fix::dns);
    s.world.run();
    EXPECT_EQ(s.engine->recorded.size(), before + 1);
    EXPECT_EQ(s.engine->recorded.front().result, MaintenanceResult::cancelled());
    EXPECT_EQ(s.model->fixErrors().count(Fix::dns), 0u);
}

TEST(AppModelFixes, PreviewRunsNothingAndCancelOnlyClearsTheText) {
    test::ModelWorld world;
    auto model = std::make_unique<AppModel>(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(),
                                            nullptr, world.executor());
    // Put in by hand, since a preview run produces no error text of its own.
    model->setFixErrors({{Fix::dns, "x"}});
    model->runFix(Fix::dns);
    model->cancelFix(Fix::dns);
    world.run();
    EXPECT_TRUE(model->fixErrors().empty());
    EXPECT_FALSE(model->runningFix());
    EXPECT_TRUE(model->maintenance().empty());
    EXPECT_FALSE(model->latestFixes());
}

// The live engine over a temporary home; `journal` false leaves its journal
// unopened, so every history write fails.
struct Live {
    test::TempDir tmp;
    test::ModelWorld world;
    asio::thread_pool workers{1};
    std::shared_ptr<LiveEngine> engine;
    std::unique_ptr<AppModel> model;

    // Each path handed to the engine lies under the temporary folder, so a run does not depend on
    // the machine's own files.
    explicit Live(bool journal) {
        EnginePaths::Options options = test::homeOptions(tmp.path());
        const std::string support = tmp.path() + "/support";
        options.support = support;
        options.systemRoot = tmp.path() + "/root";
        options.temporaryRoots = std::vector<std::string>{tmp.path() + "/tmp"};
        std::filesystem::create_directories(support);
        // Replaces the mode rather than adding to it, so group and others lose whatever access the
        // umask left them.
        std::filesystem::permissions(support, std::filesystem::perms::owner_all);
        LiveEngine::Parts parts;
        parts.settings = [] { return BWSettings{}; };
        parts.clock = [] { return Date::now(); };
        parts.paths = EnginePaths(options);
        parts.journal = std::make_shared<FileJournal<JournalEvent>>(support);
        parts.materializationDisabled = journal;
        // An empty list means that no processes are running; the outer optional is filled, so this
        // is an answer and not a failed reading.
        parts.processReader = [](const RunningAppsProvider&) {
            return std::optional<std::vector<ProcessReading>>(std::vector<ProcessReading>{});
        };
        // Both backup calls are stubbed, so no real backup tool is read or started.
        parts.backupTool.read = [](Date) { return BackupStatus{}; };
        parts.backupTool.start = [] { return false; };
        engine = std::make_shared<LiveEngine>(world.executor(), workers.get_executor(), std::move(parts));
        model = std::make_unique<AppModel>(engine, std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
    }
    // The model shares ownership of the engine, so it must go first for the next reset to drop
    // that share. The join then waits for outstanding pool work while the world, whose executor
    // the engine was given, still exists.
    ~Live() {
        model.reset();
        engine.reset();
        workers.join();
    }
};

TEST(AppModelFixes, LiveEngineRecordsARunAndRefusesWithoutItsJournal) {
    {
        Live live(true);
        bool finished = false;
        live.model->runFix(Fix::quickLook, [&] { finished = true; });
        // The work passes through a worker thread, so the test waits for the callback instead of
        // running the world once.
        ASSERT_TRUE(live.world.runUntil([&] { return finished; }));
        // A fix that fails still gets its final event; only a failed history write leaves the run
        // out.
        EXPECT_EQ(texts(live.model->maintenance()),
                  (std::vector<std::string>{"quickLook: Failed: Command unavailable", "quickLook: Requested"}));
        ASSERT_TRUE(live.model->lastFix(Fix::quickLook));
        EXPECT_EQ(live.model->lastFix(Fix::quickLook)->result.text(), "Failed: Command unavailable");
        // Reset so that the next wait is for the cancellation and not for the finished run.
        finished = false;
        live.model->cancelFix(Fix::finder, [&] { finished = true; });
        ASSERT_TRUE(live.world.runUntil([&] { return finished; }));
        // Two events from the run plus a single one for the declined fix, which never had a
        // requested event.
        EXPECT_EQ(live.model->maintenance().size(), 3u);
        EXPECT_EQ(live.model->maintenance().front().result.text(), "Cancelled");
    }
    {
        Live live(false);
        bool finished = false;
        live.model->runFix(Fix::quickLook, [&] { finished = true; });
        // The callback fires even when the fix is turned away, so a caller waiting on it is not
        // left hanging.
        ASSERT_TRUE(live.world.runUntil([&] { return finished; }));
        EXPECT_EQ(live.model->fixErrors().at(Fix::quickLook), "Failed: History could not be written.");
        EXPECT_TRUE(live.model->maintenance().empty());
        EXPECT_FALSE(live.model->runningFix());
    }
}

} // namespace
} // namespace bw
