// Shared scans over a fixture home: many requests, one walk; a request that
// wants more than the running walk measures; cancellation of one or all
// waiters; a cleanup while a request waits; a walk that never returns a spot.

#include "EngineCores.hpp"
#include "RunActor.hpp"
#include "TestGate.hpp"
#include "discovery/ScanRun.hpp"
#include "engine/EngineState.hpp"
#include "spots/FixtureHome.hpp"
#include "spots/LiveSpots.hpp"
#include "spots/SpotCatalog.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/system_error.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bw {
namespace {

using Scans = std::vector<SpotScan>;
using IDs = std::vector<std::string>;

// The scan work of these tests: the real scanner's scan, counted, held at
// its start while the test keeps it closed (a stop request ends the hold and
// the walk), and leaving out the spots in `never` and, with `neverHome`, the
// home map.
struct TestWalk : test::TestGate {
    std::vector<IDs> calls;
    std::vector<bool> homes;
    int stopped = 0; // walks that ended on their stop request
    std::set<std::string> never;
    bool neverHome = false;

    ScanBatch run(const Scanner& scanner, const std::vector<SpotDefinition>& spots, bool includeHome,
                  std::stop_token stop) {
        std::stop_callback wake(stop, [this] {
            std::lock_guard<std::mutex> lock(m);
            cv.notify_all();
        });
        std::vector<SpotDefinition> returned;
        {
            std::unique_lock<std::mutex> lock(m);
            IDs ids;
            for (const SpotDefinition& d : spots) {
                ids.push_back(d.info.id);
                if (!never.contains(d.info.id)) returned.push_back(d);
            }
            calls.push_back(ids);
            homes.push_back(includeHome);
            cv.notify_all();
            cv.wait(lock, [&] { return open || stop.stop_requested(); });
            if (stop.stop_requested()) {
                ++stopped;
                return {};
            }
            includeHome = includeHome && !neverHome;
        }
        return scanSpots(scanner, returned, includeHome, stop);
    }

    std::size_t callCount() {
        std::lock_guard<std::mutex> lock(m);
        return calls.size();
    }
    int stops() {
        std::lock_guard<std::mutex> lock(m);
        return stopped;
    }
};

// One request's end: its scans, or the error it failed with.
struct Reply {
    bool done = false;
    std::optional<EngineResult<Scans>> result;
    std::exception_ptr error;

    const Scans& scans() const {
        static const Scans none;
        return result && *result ? **result : none;
    }
    bool cancelled() const {
        if (!error) return false;
        try {
            std::rethrow_exception(error);
        } catch (const asio::system_error& e) {
            return e.code() == asio::error::operation_aborted;
        } catch (...) {
            return false;
        }
    }
};

struct ScanFixture {
    test::FixtureHome fixture;
    TestWalk walk;
    asio::io_context io;
    std::unique_ptr<EngineState> state;

    ScanFixture() {
        // Two package caches with an old file each.
        for (const char* path : {".npm/_cacache/index-v5/aa", ".cache/pip/http/bb"}) {
            test::setModified(fixture.write(path, "cached"), 1'600'000'000);
        }
        EngineState::Services services;
        services.settings = [] { return BWSettings{}; };
        services.paths = fixture.paths();
        services.readAppleTools = false;
        services.scanWork = [this](const Scanner& scanner, const std::vector<SpotDefinition>& spots, bool home,
                                   std::stop_token stop) { return walk.run(scanner, spots, home, std::move(stop)); };
        state = std::make_unique<EngineState>(io.get_executor(), std::move(services));
    }
    ~ScanFixture() { walk.release(); }

    void start(std::optional<IDs> ids, Reply& reply, asio::cancellation_slot slot = {}) {
        auto wrapped =
            [](asio::awaitable<EngineResult<Scans>> inner) -> asio::awaitable<std::optional<EngineResult<Scans>>> {
            co_return co_await std::move(inner);
        };
        asio::co_spawn(
            io, wrapped(state->scan(std::move(ids))),
            asio::bind_cancellation_slot(slot, [&reply](std::exception_ptr e, std::optional<EngineResult<Scans>> r) {
                reply.done = true;
                reply.error = e;
                reply.result = std::move(r);
            }));
    }

    // Runs what is ready on the event loop until `done` holds (at most 5 s).
    template <class P>
    bool pollUntil(P done) {
        return test::pollUntil(io, std::move(done));
    }
    // Runs every handler that is ready, and those they make ready, on this thread.
    void settle() {
        io.restart();
        io.poll();
    }
    void finish() {
        io.restart();
        io.run();
    }
};

std::string idOf(const SpotScan& s) { return s.spotID; }

TEST(EngineState, ScanConcurrentRequestsShareOneWalk) {
    ScanFixture f;
    f.walk.hold();
    Reply replies[8];
    for (Reply& r : replies) f.start(IDs{"pm.pip", "pm.npm"}, r);
    ASSERT_TRUE(f.pollUntil([&] { return f.walk.callCount() == 1; }));
    f.walk.release();
    f.finish();

    EXPECT_EQ(f.walk.callCount(), 1u);
    EXPECT_EQ(f.walk.calls[0], (IDs{"pm.npm", "pm.pip"})); // priority order
    EXPECT_FALSE(f.walk.homes[0]);
    for (const Reply& r : replies) {
        ASSERT_TRUE(r.done && !r.error);
        ASSERT_EQ(r.scans().size(), 2u);
        EXPECT_EQ(idOf(r.scans()[0]), "pm.pip"); // request order
        EXPECT_EQ(idOf(r.scans()[1]), "pm.npm");
        EXPECT_EQ(r.scans()[0].scanID, replies[0].scans()[0].scanID);
        EXPECT_EQ(r.scans()[1].scanID, replies[0].scans()[1].scanID);
        EXPECT_EQ(r.scans()[1].items.size(), 1u);
    }
    EXPECT_EQ(test::scans(*f.state).scans().at("pm.npm").scanID, replies[0].scans()[1].scanID);
    EXPECT_EQ(test::scans(*f.state).rendered().size(), 2u);
}

TEST(EngineState, ScanRequestTakesWhatTheRunningWalkMeasuresThenWalksTheRest) {
    ScanFixture f;
    f.walk.hold();
    Reply onlyA, both;
    f.start(IDs{"pm.npm"}, onlyA);
    ASSERT_TRUE(f.pollUntil([&] { return f.walk.callCount() == 1; }));
    f.start(IDs{"pm.npm", "pm.pip"}, both);
    f.settle(); // it joins
    f.walk.release();
    f.finish();

    ASSERT_EQ(f.walk.callCount(), 2u);
    EXPECT_EQ(f.walk.calls[0], IDs{"pm.npm"});
    EXPECT_EQ(f.walk.calls[1], IDs{"pm.pip"});
    ASSERT_EQ(both.scans().size(), 2u);
    ASSERT_EQ(onlyA.scans().size(), 1u);
    EXPECT_EQ(both.scans()[0].scanID, onlyA.scans()[0].scanID);
    EXPECT_EQ(both.scans()[1].scanID, test::scans(*f.state).scans().at("pm.pip").scanID);
}

TEST(EngineState, ScanCancellingWaiters) {
    { // The only waiter: it fails as cancelled, the walk is stopped, nothing is stored.
        ScanFixture f;
        f.walk.hold();
        asio::cancellation_signal cancel;
        Reply only;
        f.start(IDs{"pm.npm"}, only, cancel.slot());
        ASSERT_TRUE(f.pollUntil([&] { return f.walk.callCount() == 1; }));
        cancel.emit(asio::cancellation_type::terminal);
        f.finish();
        EXPECT_TRUE(only.cancelled());
        EXPECT_EQ(f.walk.stops(), 1);
        EXPECT_TRUE(test::scans(*f.state).scans().empty());
        EXPECT_FALSE(EngineCoresForTests::scanRunning(*f.state));

        // The next request walks again.
        f.walk.release();
        Reply next;
        f.start(IDs{"pm.npm"}, next);
        f.finish();
        EXPECT_EQ(f.walk.callCount(), 2u);
        EXPECT_EQ(next.scans().size(), 1u);
    }
    { // One of two: the walk goes on for the other.
        ScanFixture f;
        f.walk.hold();
        asio::cancellation_signal cancel;
        Reply leaving, staying;
        f.start(IDs{"pm.npm"}, leaving, cancel.slot());
        f.start(IDs{"pm.npm"}, staying);
        ASSERT_TRUE(f.pollUntil([&] { return f.walk.callCount() == 1; }));
        f.settle();
        cancel.emit(asio::cancellation_type::terminal);
        ASSERT_TRUE(f.pollUntil([&] { return leaving.done; }));
        EXPECT_TRUE(leaving.cancelled());
        f.walk.release();
        f.finish();
        EXPECT_EQ(f.walk.stops(), 0);
        EXPECT_EQ(f.walk.callCount(), 1u);
        ASSERT_EQ(staying.scans().size(), 1u);
        EXPECT_EQ(staying.scans()[0].scanID, test::scans(*f.state).scans().at("pm.npm").scanID);
    }
    { // Cancelled before it could wait: it ends, and launches nothing.
        ScanFixture f;
        asio::cancellation_signal cancel;
        Reply early;
        f.start(IDs{"pm.npm"}, early, cancel.slot());
        cancel.emit(asio::cancellation_type::terminal);
        f.finish();
        EXPECT_TRUE(early.cancelled());
        EXPECT_EQ(f.walk.callCount(), 0u);
    }
}

TEST(EngineState, ScanCleanupWhileWaitingVoidsTheRunningWalk) {
    ScanFixture f;
    f.walk.hold();
    Reply reply;
    f.start(IDs{"pm.npm"}, reply);
    ASSERT_TRUE(f.pollUntil([&] { return f.walk.callCount() == 1; }));
    test::scans(*f.state).cleanupChanged("pm.pip"); // the event loop is idle: this thread is the strand's
    f.walk.release();
    f.finish();

    ASSERT_EQ(f.walk.callCount(), 2u);
    ASSERT_EQ(reply.scans().size(), 1u);
    EXPECT_EQ(reply.scans()[0].scanID, test::scans(*f.state).scans().at("pm.npm").scanID);
    EXPECT_FALSE(test::scans(*f.state).scanIsDirty("pm.npm"));
    EXPECT_TRUE(test::scans(*f.state).scanIsDirty("pm.pip"));
}

TEST(EngineState, ScanSpotsTheWalkNeverReturnsAreGivenUp) {
    ScanFixture f;
    f.walk.never = {"pm.pip"};
    Reply reply;
    f.start(IDs{"pm.npm", "pm.pip"}, reply);
    f.finish();
    EXPECT_EQ(f.walk.callCount(), 1u);
    ASSERT_EQ(reply.scans().size(), 1u);
    EXPECT_EQ(idOf(reply.scans()[0]), "pm.npm");

    // Nor does a request for everything wait for ever on a home map that
    // never comes; a spot stored earlier is not passed off as fresh.
    f.walk.neverHome = true;
    Reply all;
    f.start(std::nullopt, all);
    f.finish();
    EXPECT_EQ(f.walk.callCount(), 2u);
    EXPECT_TRUE(f.walk.homes[1]);
    ASSERT_TRUE(all.done && !all.error);
    EXPECT_EQ(all.scans().size(), LiveSpots::catalog(f.fixture.paths()).size() - 1);
    EXPECT_TRUE(test::scans(*f.state).home().empty());
}

TEST(EngineState, ScanEmptyListUnknownSpotAndHomeMap) {
    ScanFixture f;
    Reply empty, unknown, all, some;
    f.start(IDs{}, empty);
    f.start(IDs{"pm.npm", "no.such.spot"}, unknown);
    f.finish();
    EXPECT_TRUE(empty.done && empty.scans().empty());
    ASSERT_TRUE(unknown.result && !*unknown.result);
    EXPECT_EQ(unknown.result->error(), EngineError::unknownSpot("no.such.spot"));
    EXPECT_EQ(f.walk.callCount(), 0u);

    // A spot this machine does not offer is unknown too.
    Reply absent;
    f.start(IDs{"pm.npm", "snapshots.local"}, absent);
    f.finish();
    ASSERT_TRUE(absent.result && !*absent.result);
    EXPECT_EQ(absent.result->error(), EngineError::unknownSpot("snapshots.local"));
    EXPECT_EQ(f.walk.callCount(), 0u);

    // Everything: the offered spots alone are walked.
    f.start(std::nullopt, all);
    f.finish();
    std::set<std::string> offered, scanned;
    for (const SpotDefinition& d : LiveSpots::catalog(f.fixture.paths())) offered.insert(d.info.id);
    for (const SpotScan& scan : all.scans()) scanned.insert(idOf(scan));
    EXPECT_EQ(scanned, offered);
    EXPECT_LT(offered.size(), SpotCatalog::catalog().size());
    ASSERT_TRUE(test::scans(*f.state).homeSampledAt());
    const Date homeAt = *test::scans(*f.state).homeSampledAt();
    EXPECT_FALSE(test::scans(*f.state).home().empty());

    f.start(IDs{"pm.npm"}, some);
    f.finish();
    EXPECT_EQ(*test::scans(*f.state).homeSampledAt(), homeAt); // a list of spots never replaces the home map
    EXPECT_EQ(f.walk.callCount(), 2u);
}

} // namespace
} // namespace bw
