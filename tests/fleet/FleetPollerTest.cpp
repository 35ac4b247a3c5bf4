/*
 * Drives FleetPoller through simulated time, without threads or sockets. The fixture gives it a
 * fake clock, a peer list that can be changed or made unreadable, and a scripted fetch that
 * answers at once or waits for the test. Work on the event loop runs when settle() polls it:
 * advance() moves the clock, posts the wake-ups that came due and settles, and release() completes
 * a waiting fetch and settles. The tests then compare the recorded fetch times and the snapshots
 * with the expected schedule and states.
 */
#include "fleet/FleetPoller.hpp"

#include "FleetTestSupport.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <deque>

namespace bw {
namespace {

using Outcome = FleetPoller::Outcome;

// A clock that moves only when told; due wake-ups are posted at once.
class FakeClock final : public FleetPollerClock {
public:
    struct FakeWake final : Wake {
        double instant = 0;
        asio::any_io_executor executor;
        std::function<void()> fire;
        bool cancelled = false;
        void cancel() override { cancelled = true; }
    };

    double now() const override { return now_; }
    // The caller and the clock share the entry, so it can be cancelled while it waits here. An
    // instant that has already come is picked up by the next advance(), not at this call.
    std::shared_ptr<Wake> wakeAt(asio::any_io_executor executor, double instant, std::function<void()> fire) override {
        auto wake = std::make_shared<FakeWake>();
        wake->instant = instant;
        wake->executor = executor;
        wake->fire = std::move(fire);
        wakes_.push_back(wake);
        return wake;
    }
    void advance(double seconds) {
        now_ += seconds;
        std::vector<std::shared_ptr<FakeWake>> due;
        // Takes the due entries out of the list before their callbacks run, since a callback may
        // ask for a new wake-up and so add to the same list. An instant equal to now counts as
        // due, which lets the tests hit an exact boundary.
        std::erase_if(wakes_, [&](const std::shared_ptr<FakeWake>& w) {
            if (w->cancelled) return true;
            if (w->instant > now_) return false;
            due.push_back(w);
            return true;
        });
        for (auto& w : due)
            asio::post(w->executor, [w] {
                // Checked again, because a callback that ran earlier in the same round may have
                // cancelled this one.
                if (!w->cancelled) w->fire();
            });
    }

private:
    double now_ = 1000;
    std::vector<std::shared_ptr<FakeWake>> wakes_;
};

// The poller on a single-threaded event loop that the test runs by hand,
// with a scripted fetch: each call is answered from `answers` (success when
// empty) unless `holding`, when it waits until the test releases it.
class FleetPollerTest : public ::testing::Test {
protected:
    struct Call {
        std::string id;
        double at;
    };
    struct Held {
        std::function<void(Outcome)> resume;
    };

    static asio::awaitable<Outcome> answered(Outcome answer) { co_return answer; }
    static asio::awaitable<Outcome> heldUntilReleased(FleetPollerTest* test) {
        // Stores the coroutine's completion handler so that the test can resume it later. The
        // handler may be move-only while std::function needs a copyable target, hence the shared
        // pointer. Each one may be called once.
        auto initiation = [test](auto handler) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            test->held.push_back({[shared](Outcome outcome) { (*shared)(std::move(outcome)); }});
        };
        auto pending =
            asio::async_initiate<decltype(asio::use_awaitable), void(Outcome)>(initiation, asio::use_awaitable);
        co_return co_await std::move(pending);
    }
    // An ordinary function that returns a coroutine: the call is recorded at once, and `peer` is
    // not touched after the return, so the reference cannot dangle once the coroutine runs.
    asio::awaitable<Outcome> scripted(const FleetPeer& peer) {
        calls.push_back({peer.id, clock->now()});
        if (holding) return heldUntilReleased(this);
        Outcome answer = answers.empty() ? Outcome(test::sampleSummary(peer.label)) : answers.front();
        if (!answers.empty()) answers.pop_front();
        return answered(std::move(answer));
    }

    void SetUp() override {
        FleetPoller::Options options;
        options.clock = clock;
        options.monitorPath = false;
        // Follows the fake clock, so the times in a status move only with advance().
        options.wallClock = [this] { return Date::fromEpoch(1'700'000'000 + clock->now()); };
        poller = FleetPoller::make(
            io.get_executor(),
            [this]() -> Result<std::vector<FleetPeer>, FleetPairingFailure> {
                if (!listReadable) return fail(FleetPairingFailure(FleetPairingError::invalidInvite));
                return list;
            },
            [this](FleetPeer peer) { return scripted(peer); }, options);
    }

    void settle() {
        // The loop counts as stopped once it runs out of work, and poll() would then do nothing,
        // so it has to be restarted each time. poll() runs what is ready and does not wait.
        io.restart();
        io.poll();
    }
    void advance(double seconds) {
        clock->advance(seconds);
        settle();
    }
    void release(std::size_t index, Outcome outcome) {
        held.at(index).resume(std::move(outcome));
        settle();
    }
    std::vector<FleetPeerStatus> snapshot() {
        auto future = asio::co_spawn(io, poller->snapshot(), asio::use_future);
        // Nothing else runs the loop, so without this the get() below would block forever.
        settle();
        return future.get();
    }
    // The times of the fetches of the first peer, relative to the first one.
    std::vector<double> fetchTimes() {
        std::vector<double> out;
        for (const auto& call : calls) out.push_back(call.at - calls.front().at);
        return out;
    }

    asio::io_context io;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::vector<FleetPeer> list{{"0000000000000001", "A", "100.64.0.2", 443}};
    bool listReadable = true;
    std::deque<Outcome> answers;
    bool holding = false;
    std::vector<Held> held;
    std::vector<Call> calls;
    std::shared_ptr<FleetPoller> poller;
};

TEST_F(FleetPollerTest, AFailingPeerBacksOffAndTurnsStaleAtTheThirdMiss) {
    for (int i = 0; i < 7; ++i) answers.push_back(fail(FleetClientError::connectionRefused));
    poller->start();
    settle();
    // Each delay counts from the miss before it, so the fetches fall at 0, 5, 15, 35, 75, 135 and
    // 195 s; the wait doubles until it is capped at 60 s.
    const double delays[] = {5, 10, 20, 40, 60, 60};
    double at = 0;
    for (int miss = 1; miss <= 6; ++miss) {
        auto status = snapshot().at(0);
        EXPECT_EQ(status.stale, miss >= 3) << miss;
        EXPECT_EQ(status.error, "unreachable");
        EXPECT_EQ(status.issue, FleetPeerIssue::connectionRefused);
        const double delay = delays[miss - 1];
        advance(delay - 0.5);
        EXPECT_EQ(calls.size(), static_cast<std::size_t>(miss)) << "early after miss " << miss;
        advance(0.5);
        at += delay;
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(miss + 1)) << "after miss " << miss;
        EXPECT_DOUBLE_EQ(fetchTimes().back(), at);
    }
}

TEST_F(FleetPollerTest, ASuccessClearsTheMissesAndKeepsTheLastSummaryOnAFailure) {
    // Misses at 0 and 5 s, a success at 15 s, then a failure at 75 s. Had the success not cleared
    // the count, that last one would be the third miss and turn the peer stale.
    answers = {fail(FleetClientError::unreachable), fail(FleetClientError::unreachable),
               Outcome(test::sampleSummary("A")), fail(FleetClientError::auth)};
    poller->start();
    settle();
    advance(5);
    advance(10);
    auto good = snapshot().at(0);
    ASSERT_TRUE(good.summary);
    EXPECT_FALSE(good.stale);
    EXPECT_FALSE(good.error);
    const auto seen = good.lastSeen;
    advance(60); // background interval after a success
    ASSERT_EQ(calls.size(), 4u);
    auto failed = snapshot().at(0);
    EXPECT_FALSE(failed.stale); // one miss after the success
    EXPECT_EQ(failed.error, "auth");
    EXPECT_EQ(failed.issue, FleetPeerIssue::pairingRejected);
    EXPECT_EQ(failed.summary, good.summary);
    EXPECT_EQ(failed.lastSeen, seen);
    EXPECT_GT(*failed.lastTried, *good.lastTried);
}

TEST_F(FleetPollerTest, SuccessesFollowTheIntervalFromStartToStart) {
    holding = true;
    poller->setForeground(true);
    poller->start();
    settle();
    ASSERT_EQ(calls.size(), 1u);
    advance(3); // the fetch takes 3 s
    release(0, test::sampleSummary("A"));
    // The fetch began at 0 and ended at 3 s. Counting from the start, the next is due at 15, so
    // 14.5 is still too early; counting from the end would give 18.
    advance(11.5);
    EXPECT_EQ(calls.size(), 1u);
    advance(0.5);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_DOUBLE_EQ(fetchTimes().back(), 15);
    release(1, test::sampleSummary("A"));

    poller->setForeground(false); // no fetch now; the next one 60 s after the last start
    settle();
    advance(59.5);
    EXPECT_EQ(calls.size(), 2u);
    advance(0.5);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_DOUBLE_EQ(fetchTimes().back(), 75);
    release(2, test::sampleSummary("A"));
    advance(10);
    // It is now 85 s, and 15 s after the last start would be 90, so this fetch comes from the
    // switch itself.
    poller->setForeground(true); // back in front: at once
    settle();
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(FleetPollerTest, APathChangeDuringAFetchVoidsItsResult) {
    holding = true;
    poller->start();
    settle();
    auto updates = asio::co_spawn(io, poller->updates(), asio::use_future);
    settle();
    auto stream = updates.get();
    ASSERT_TRUE(stream->take()); // the current snapshot first

    poller->pathChanged();
    settle();
    ASSERT_EQ(calls.size(), 2u);
    release(0, test::sampleSummary("old")); // superseded: counts for nothing
    EXPECT_FALSE(snapshot().at(0).summary);
    EXPECT_FALSE(snapshot().at(0).lastTried);
    // The first take() emptied the stream, so a value here would mean that the superseded result
    // was published.
    EXPECT_FALSE(stream->take());
    release(1, fail(FleetClientError::unreachable));
    EXPECT_EQ(snapshot().at(0).error, "unreachable");
    ASSERT_TRUE(stream->take());
}

TEST_F(FleetPollerTest, ARemovedPeersFetchIsCancelledAndNeverReported) {
    holding = true;
    list.push_back({"0000000000000002", "B", "100.64.0.3", 443});
    poller->start();
    settle();
    ASSERT_EQ(calls.size(), 2u);
    auto polled = asio::co_spawn(io, poller->pollNow(), asio::use_future);
    list.erase(list.begin());
    poller->requestAll();
    settle();
    ASSERT_EQ(snapshot().size(), 1u);
    EXPECT_EQ(snapshot().at(0).peer.id, "0000000000000002");
    // The held fetches are in list order. A's late answer must not bring the removed peer back,
    // and the poll that was already waiting still has to finish.
    release(0, test::sampleSummary("A"));
    release(1, test::sampleSummary("B"));
    EXPECT_EQ(polled.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    ASSERT_EQ(snapshot().size(), 1u);
    EXPECT_TRUE(snapshot().at(0).summary);
}

TEST_F(FleetPollerTest, AnUnreadableListCountsAMissWithoutFetching) {
    poller->start();
    settle();
    ASSERT_EQ(calls.size(), 1u);
    listReadable = false;
    // The success at 0 s sets the next try for 60 s; that one counts as a miss and leads to
    // another at 65 s and, after the second miss, to one at 75 s.
    advance(60);
    advance(5);
    EXPECT_EQ(calls.size(), 1u);
    auto status = snapshot().at(0);
    EXPECT_EQ(status.error, "unreachable");
    EXPECT_EQ(status.issue, FleetPeerIssue::unavailablePeerList);
    EXPECT_TRUE(status.summary); // the last good one stays
    listReadable = true;
    advance(10);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(snapshot().at(0).error);
}

// As an answer about the paired machines, a list that cannot be read is no
// list at all, not an empty one; a list never read is read first.
TEST_F(FleetPollerTest, TheStatusOfAnUnreadableListIsNothing) {
    const auto status = [this] {
        auto future = asio::co_spawn(io, poller->status(), asio::use_future);
        settle();
        return future.get();
    };
    auto first = status();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(first->front().peer.id, "0000000000000001");
    EXPECT_TRUE(calls.empty()); // a stopped poller fetches nothing
    listReadable = false;
    EXPECT_TRUE(status()); // still as last read
    // The poller learns of the change when it reads the list again, which this request causes.
    poller->requestAll();
    settle();
    EXPECT_FALSE(status());
    listReadable = true;
    poller->requestAll();
    settle();
    EXPECT_TRUE(status());
}

TEST_F(FleetPollerTest, AnObserverHoldsOnlyTheNewestSnapshot) {
    holding = true;
    list.push_back({"0000000000000002", "B", "100.64.0.3", 443});
    poller->start();
    settle();
    auto updates = asio::co_spawn(io, poller->updates(), asio::use_future);
    settle();
    auto stream = updates.get();
    release(0, test::sampleSummary("A"));
    release(1, fail(FleetClientError::unreachable));
    auto newest = stream->take(); // the first value and two publishes: only the last is left
    ASSERT_TRUE(newest);
    ASSERT_EQ(newest->size(), 2u);
    EXPECT_TRUE((*newest)[0].summary);
    EXPECT_EQ((*newest)[1].error, "unreachable");
    EXPECT_FALSE(stream->take());
}

TEST_F(FleetPollerTest, RetryDelays) {
    // The delay is 5 s, doubled for each miss after the first: 4 misses give 40, and 5 would give
    // 80 but are capped at 60. No misses count like one.
    const std::pair<int, double> table[] = {{0, 5}, {1, 5}, {2, 10}, {3, 20}, {4, 40}, {5, 60}, {9, 60}};
    for (auto [misses, delay] : table) EXPECT_EQ(FleetPoller::retryDelay(misses), delay) << misses;
}

} // namespace
} // namespace bw
