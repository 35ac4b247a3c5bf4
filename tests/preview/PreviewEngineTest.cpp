/*
 * Drives PreviewEngine on an asio io_context and checks its scans and their pause, cancellation,
 * history limits, quitting of applications, the fleet summary and the answers through the Engine
 * interface. Parts takes a clock, a pause and starting scans, and an empty one leaves the engine
 * its own. Fixture puts in a pause that is recorded instead of waited for, and two tests keep the
 * real one. Expected values come from the static sample data of PreviewEngine, which the engine's
 * own state is compared with after each operation.
 */
#include "preview/PreviewEngine.hpp"

#include "engine/RunActor.hpp"
#include "model/AppInfo.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/system_error.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>

namespace bw {
namespace {

using P = PreviewEngine;
using IDs = std::vector<std::string>;
using Duration = std::chrono::steady_clock::duration;

// An engine whose pause records its length and, when asked, runs a step in
// the middle of it.
struct Fixture {
    // One entry for each pause the engine asked for, in order, so the size also tells how many
    // requests got that far.
    std::vector<Duration> pauses;
    // Awaited inside the pause; while it is empty the pause ends at once.
    std::function<asio::awaitable<void>()> during;
    // The lambda holds this, so a Fixture must stay where it was built; its io_context, which
    // cannot be copied, sees to that.
    P engine{P::Parts{{}, [this](Duration d) { return pause(d); }, {}}};
    asio::io_context io;

    asio::awaitable<void> pause(Duration d) {
        pauses.push_back(d);
        if (during) co_await during();
    }

    template <class T>
    T run(asio::awaitable<T> op) {
        return test::run(io, std::move(op));
    }

    // Reads the result unchecked, so the spot must be one the engine has a scan for.
    std::string scanID(const std::string& spot) { return run(engine.lastScan(spot))->scanID; }
    // A snapshot of the scan ids of all catalog spots; comparing two of them shows whether a
    // request renewed anything.
    std::map<std::string, std::string> scanIDs() {
        std::map<std::string, std::string> ids;
        for (const SpotInfo& spot : P::catalog()) ids[spot.id] = scanID(spot.id);
        return ids;
    }
};

TEST(PreviewEngine, RequestsAndTheirPause) {
    Fixture f;
    const auto before = f.scanIDs();

    // An empty request pauses and returns nothing.
    auto none = f.run(f.engine.scan(IDs{}));
    // An empty list is a request for no spots, unlike std::nullopt below, which asks for all of
    // them.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(f.pauses, std::vector<Duration>{std::chrono::milliseconds(550)});

    // One unknown id among known ones fails at once, without a pause or a change.
    auto unknown = f.run(f.engine.scan(IDs{"pm.npm", "no.such.spot", "trash"}));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), EngineError::unknownSpot("no.such.spot"));
    EXPECT_EQ(f.pauses.size(), 1u);
    // pm.npm stands before the unknown id and still keeps its scan id, so a refused request renews
    // no part of its list.
    EXPECT_EQ(f.scanIDs(), before);

    // An id given twice is refreshed twice, with two new scan ids.
    auto twice = f.run(f.engine.scan(IDs{"trash", "trash"}));
    ASSERT_TRUE(twice && twice->size() == 2);
    EXPECT_NE((*twice)[0].scanID, (*twice)[1].scanID);
    EXPECT_NE((*twice)[0].scanID, before.at("trash"));
    // The later of the two scans is the one that stays stored.
    EXPECT_EQ(f.scanID("trash"), (*twice)[1].scanID);
    EXPECT_EQ((*twice)[1].items, f.run(f.engine.lastScan("trash"))->items);

    // No ids: every catalog spot in catalog order, each renewed, nothing else changed.
    auto all = f.run(f.engine.scan(std::nullopt));
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), P::catalog().size());
    // The sample scans are the engine's starting state, so all but the scan id must still match
    // them.
    for (std::size_t i = 0; i < all->size(); ++i) {
        const SpotScan& fresh = (*all)[i];
        const SpotScan& sample = P::scans()[i];
        EXPECT_EQ(fresh.spotID, sample.spotID);
        EXPECT_NE(fresh.scanID, sample.scanID);
        EXPECT_EQ(fresh.items, sample.items);
        EXPECT_EQ(fresh.tally, sample.tally);
        EXPECT_EQ(fresh.coverage, sample.coverage);
    }
    // One pause each for the empty request, the doubled trash and the full scan: the pause belongs
    // to the request, not to the spot, and the refused request added none.
    EXPECT_EQ(f.pauses.size(), 3u);
    EXPECT_FALSE(f.run(f.engine.lastScan("no.such.spot")));
}

TEST(PreviewEngine, RealPauseLastsItsTime) {
    P engine;
    asio::io_context io;
    const auto start = std::chrono::steady_clock::now();
    auto result = test::run(io, engine.scan(IDs{"pm.npm"}));
    // Only a lower bound: a timer may fire late on a busy machine but not early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(550));
    ASSERT_TRUE(result && result->size() == 1);
}

// The state is not held during the pause: an apply runs in the middle of a
// scan, and the scan then copies the spot as the apply left it.
TEST(PreviewEngine, OtherOperationsRunDuringThePause) {
    Fixture f;
    auto plan = f.run(f.engine.makePlan(Principal::gui, {"app.caches"}, std::nullopt, CleanAction::trash, {}));
    ASSERT_TRUE(plan);
    // The coroutine reaches plan and f through the captures of this lambda, so the lambda must
    // outlive it; f.during keeps it alive until the scan has ended.
    f.during = [&]() -> asio::awaitable<void> {
        // The apply succeeds only if the scan has not yet renewed app.caches, since a new scan of
        // a spot makes earlier plans for it stale.
        auto applied = co_await f.engine.apply(plan->id);
        EXPECT_TRUE(applied);
    };
    auto scanned = f.run(f.engine.scan(IDs{"app.caches"}));
    ASSERT_TRUE(scanned && scanned->size() == 1);
    // The spot began with two items and 4,200 MB. The apply moved one of 3,300 MB, and the one in
    // use stays with 900 MB.
    ASSERT_EQ((*scanned)[0].items.size(), 1u);
    EXPECT_EQ((*scanned)[0].items[0].name, "com.apple.dt.Xcode");
    EXPECT_EQ((*scanned)[0].tally.allocated, 900 * P::MB);
}

TEST(PreviewEngine, CancelledDuringThePauseChangesNothing) {
    P engine; // the real pause
    asio::io_context io;
    std::map<std::string, std::string> before;
    // A new engine starts from the sample scans, so their ids are the state before the request.
    for (const SpotScan& s : P::scans()) before[s.spotID] = s.scanID;

    asio::cancellation_signal cancel;
    std::exception_ptr error;
    bool done = false;
    // co_spawn needs a default-constructible result, hence the optional.
    const auto wrapped = [](asio::awaitable<EngineResult<std::vector<SpotScan>>> inner)
        -> asio::awaitable<std::optional<EngineResult<std::vector<SpotScan>>>> { co_return co_await std::move(inner); };
    asio::co_spawn(io, wrapped(engine.scan(std::nullopt)),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, auto) {
                       error = e;
                       done = true;
                   }));
    io.poll(); // now waiting in the pause
    // poll runs what is ready and does not wait for the timer, so the scan must still be open
    // here.
    ASSERT_FALSE(done);
    const auto start = std::chrono::steady_clock::now();
    // A coroutine started by co_spawn reacts only to terminal cancellation unless it sets another
    // filter, so a weaker type could go unnoticed.
    cancel.emit(asio::cancellation_type::terminal);
    // poll left work outstanding, so the context is not stopped and needs no restart.
    io.run();
    ASSERT_TRUE(done);
    // The bound lies below the pause of 550 ms, so passing shows that the rest of the pause was
    // not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ASSERT_TRUE(error);
    try {
        // Cancellation arrives as an exception, not as an EngineError in the result. Another
        // exception type would leave this block and fail the test.
        std::rethrow_exception(error);
    } catch (const asio::system_error& e) {
        EXPECT_EQ(e.code(), asio::error::operation_aborted);
    }
    for (const auto& [spot, id] : before) EXPECT_EQ(test::run(io, engine.lastScan(spot))->scanID, id) << spot;
}

TEST(PreviewEngine, HistoryLimits) {
    Fixture f;
    // Three sample entries exist, so 100 is cut to 3. Zero and negative limits give nothing, down
    // to INT32_MIN, whose negation would not fit an int.
    const std::pair<int, std::size_t> cases[] = {{0, 0}, {-1, 0}, {INT32_MIN, 0}, {2, 2}, {3, 3}, {100, 3}};
    for (const auto& [limit, count] : cases) {
        const auto entries = f.run(f.engine.history(limit));
        ASSERT_EQ(entries.size(), count) << limit;
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(entries[i], P::journal()[i]);
    }
}

TEST(PreviewEngine, QuitApplicationRemovesOnlyTheUsersApplications) {
    Fixture f;
    const auto& s = P::samples();
    const std::string xcode = s[3].id(), safari = s[4].id();
    // The rows share one engine and run in order: the second xcode row needs the first to have
    // removed it.
    const std::pair<std::string, bool> cases[] = {
        {s[0].id(), false},                // node: no bundle identifier
        {s[1].id(), false},                // WindowServer: another user's
        {std::to_string(s[3].pid), false}, // the pid alone is no instance id
        {xcode, true},
        {xcode, false}, // already gone
    };
    for (const auto& [id, removed] : cases) {
        const auto before = f.run(f.engine.processes());
        auto quit = f.run(f.engine.quitApplication(id));
        const auto after = f.run(f.engine.processes());
        if (removed) {
            EXPECT_TRUE(quit) << id;
            EXPECT_EQ(after.size(), before.size() - 1) << id;
        } else {
            ASSERT_FALSE(quit) << id;
            // The refusal carries the id as it was asked for.
            EXPECT_EQ(quit.error(), EngineError::actionNotAllowed(id));
            EXPECT_EQ(after, before) << id;
        }
    }

    // Seven processes list their first five; five (after a second quit) all five.
    auto summary = f.run(f.engine.fleetSummary("Studio"));
    ASSERT_EQ(summary.topProcesses.size(), 5u);
    // Xcode, the fourth sample, is gone by now, so Safari has moved up from index 4 to 3.
    EXPECT_EQ(summary.topProcesses[3].name, "Safari");
    ASSERT_TRUE(f.run(f.engine.quitApplication(safari)));
    summary = f.run(f.engine.fleetSummary("Studio"));
    EXPECT_EQ(summary.topProcesses, f.run(f.engine.processes()));
    EXPECT_EQ(summary.topProcesses.size(), 5u);
}

TEST(PreviewEngine, FleetSummary) {
    // Five seconds past the sample time, so that sampledAt, which follows this clock, can be told
    // from lastScanAt, which does not.
    const Date clock = Date::fromEpoch(P::now().sinceEpoch + 5);
    P engine(P::Parts{[clock] { return clock; }, {}, {}});
    asio::io_context io;
    const FleetSummary summary = test::run(io, engine.fleetSummary("Desk"));
    const DiskStatus status = test::run(io, engine.diskStatus());
    EXPECT_EQ(summary.label, "Desk");
    EXPECT_EQ(summary.appVersion, AppInfo::version());
    // 73 hours, a fixed sample value.
    EXPECT_EQ(summary.uptimeSeconds, 262'800);
    EXPECT_EQ(summary.volume, status.volume);
    EXPECT_FALSE(summary.availableFraction || summary.lastBackup || summary.backupConfigured);
    EXPECT_EQ(summary.alerts, (std::vector<AlertFlag>{AlertFlag::runaway, AlertFlag::longRunning}));
    EXPECT_EQ(summary.topProcesses, std::vector<ProcessSample>(P::samples().begin(), P::samples().begin() + 5));
    EXPECT_EQ(summary.longRunningCount, 1);
    EXPECT_EQ(summary.runawayCount, 1);
    EXPECT_EQ(summary.lastScanAt, P::now());
    EXPECT_EQ(summary.byClass, status.overview->reclaimableByClass);
    EXPECT_EQ(summary.sampledAt, clock);
}

// Every operation of both protocols answers through the protocol, none as a
// missing operation.
TEST(PreviewEngine, EveryOperationAnswers) {
    P preview(P::Parts{{}, [](Duration) -> asio::awaitable<void> { co_return; }, {}});
    // Calls go through the base class, so each one reaches the engine as a client of the interface
    // would.
    Engine& engine = preview;
    asio::io_context io;
    const auto run = [&io](auto op) { return test::run(io, std::move(op)); };

    EXPECT_EQ(run(engine.diskStatus()).byClass.size(), 4u);
    EXPECT_EQ(run(engine.spots()), P::catalog());
    EXPECT_TRUE(run(engine.scan(IDs{"pm.npm"})));
    EXPECT_EQ(run(engine.lastScan("trash"))->items.size(), 2u);
    auto agentPlan =
        run(engine.makePlan(Principal::localAgent, {"pm.npm"}, std::nullopt, CleanAction::trash, "an agent"));
    ASSERT_TRUE(agentPlan);
    EXPECT_EQ(run(engine.requestApproval(agentPlan->id))->state, PlanState::awaitingApproval);
    // The sample approval plan waits from the start, and the agent's plan is the second.
    EXPECT_EQ(run(engine.pendingApprovals()).size(), 2u);
    EXPECT_EQ(run(engine.planStatus(agentPlan->id))->state, PlanState::awaitingApproval);
    EXPECT_EQ(run(engine.processes()).size(), 7u);
    EXPECT_EQ(run(engine.history(1)).size(), 1u);
    EXPECT_EQ(run(engine.fleetSummary("x")).label, "x");
    EXPECT_EQ(run(engine.backupStatus()), P::backup());

    auto review = run(engine.makeReviewPlan({"xcode.deriveddata"}, std::nullopt, CleanAction::trash));
    ASSERT_TRUE(review);
    EXPECT_EQ(review->principal, Principal::gui);
    EXPECT_FALSE(review->requestedBy);
    asio::co_spawn(io, engine.releaseReviewPlan(review->id), asio::detached);
    // A run that ends for lack of work leaves the context stopped; without restart the next run
    // would return at once and the release would not happen.
    io.restart();
    io.run();
    // Releasing does not use the plan up: it is still a draft and is applied below.
    EXPECT_EQ(run(engine.planStatus(review->id))->state, PlanState::draft);
    // Approving also carries the plan out, so the state is done and not approved.
    EXPECT_EQ(run(engine.approve(agentPlan->id))->state, PlanState::done);
    EXPECT_EQ(run(engine.deny(P::approval().id))->state, PlanState::denied);
    auto applied = run(engine.apply(review->id));
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->state, PlanState::done);
    // The newest entry comes from the review plan just applied, so it can be put back; the answer
    // is that entry with its flag cleared.
    const std::string entry = run(engine.history(1)).at(0).id;
    EXPECT_FALSE(run(engine.putBack(entry))->canPutBack);
    // It is the destination that is refused here: the first sample entry can be restored when none
    // is given.
    auto elsewhere = run(engine.putBack(P::journal()[0].id, "/tmp"));
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error(), EngineError::actionNotAllowed("A different destination is unavailable."));
}

} // namespace
} // namespace bw
