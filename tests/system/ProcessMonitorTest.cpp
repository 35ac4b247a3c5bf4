#include "system/ProcessMonitor.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace bw {
namespace {

using namespace std::chrono_literals;

struct NoApps : RunningAppsProvider {
    std::set<std::string> runningBundleIDs() const override { return {}; }
};

// A table of one busy process whose CPU time grows with the fake clock, so a
// pass applied twice would show up as a missing percentage.
class ProcessMonitorTest : public ::testing::Test {
protected:
    asio::io_context ctx;
    asio::thread_pool pool{1};
    std::atomic<double> now{10'000};
    std::atomic<int> passes{0};
    std::atomic<bool> failing{false};
    std::atomic<int> settingsReads{0};
    std::atomic<bool> settingsOffThread{false}; // read on another thread than the event loop's
    std::vector<double> passTimes;              // written by the worker, read after it finished
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gated = false;
    bool inPass = false;
    std::vector<double> sleeps; // delays the loop asked for (strand only)
    int advancingSleeps = 0;    // how many sleeps move the clock instead of waiting
    std::shared_ptr<ProcessMonitor> monitor;

    void SetUp() override {
        ProcessMonitor::Parts parts;
        parts.apps = std::make_shared<NoApps>();
        parts.clock = [this] { return Date::fromEpoch(now.load()); };
        parts.settings = [this, loopThread = std::this_thread::get_id()] {
            ++settingsReads;
            if (std::this_thread::get_id() != loopThread) settingsOffThread = true;
            BWSettings s;
            s.setRunawayMinutes(0);
            return s;
        };
        parts.uid = 1000;
        parts.collect = [this](const RunningAppsProvider&) -> std::optional<ProcessCollection> {
            std::unique_lock lock(gateMutex);
            inPass = true;
            gateChanged.notify_all();
            gateChanged.wait(lock, [this] { return !gated; });
            inPass = false;
            ++passes;
            passTimes.push_back(now.load());
            if (failing) return std::nullopt;
            ProcessReading r;
            r.pid = 42;
            r.name = "busy";
            r.uid = 1000;
            r.startedAt = Date::fromEpoch(1);
            r.cpuNanoseconds = static_cast<uint64_t>(now.load() * 1e9);
            return ProcessCollection{{r}, false};
        };
        parts.sleep = [this](double seconds) -> asio::awaitable<void> {
            sleeps.push_back(seconds);
            auto executor = co_await asio::this_coro::executor;
            if (advancingSleeps > 0) {
                --advancingSleeps;
                now = now.load() + seconds;
                co_await asio::post(executor, asio::use_awaitable);
                co_return;
            }
            asio::steady_timer forever(executor, 1h);
            asio::error_code ec;
            co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        };
        monitor = ProcessMonitor::create(ctx.get_executor(), pool.get_executor(), std::move(parts));
    }

    void TearDown() override {
        setGate(false);
        monitor.reset();
        pool.join();
    }

    void setGate(bool closed) {
        std::lock_guard lock(gateMutex);
        gated = closed;
        gateChanged.notify_all();
    }
    // Runs the event loop until the worker is inside the gated pass.
    void waitInPass() {
        runUntil([this] {
            std::lock_guard lock(gateMutex);
            return inPass;
        });
    }

    void runUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            if (ctx.stopped()) ctx.restart();
            ctx.run_for(2ms);
        }
        ASSERT_TRUE(done());
    }
    template <class T>
    std::future<T> spawn(asio::awaitable<T> op) {
        return asio::co_spawn(ctx, std::move(op), asio::use_future);
    }
    template <class T>
    T await(asio::awaitable<T> op) {
        auto f = spawn(std::move(op));
        runUntil([&] { return f.wait_for(0s) == std::future_status::ready; });
        return f.get();
    }
    void await(asio::awaitable<void> op) {
        auto f = spawn(std::move(op));
        runUntil([&] { return f.wait_for(0s) == std::future_status::ready; });
        f.get();
    }
};

TEST_F(ProcessMonitorTest, FirstReadRunsAPassAndStartsTheLoop) {
    auto snap = await(monitor->snapshot());
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(snap.unavailable);
    EXPECT_EQ(snap.sampledAt, Date::fromEpoch(10'000));
    ASSERT_EQ(snap.samples.size(), 1u);
    EXPECT_FALSE(snap.samples[0].cpuPercent); // nothing to compare with yet
    runUntil([&] { return !sleeps.empty(); });
    EXPECT_EQ(sleeps.front(), 5); // observed: the 5 s rate
}

TEST_F(ProcessMonitorTest, ReadsWithinTheIntervalGetTheCachedSamples) {
    await(monitor->read(false));
    now = now + 20;
    await(monitor->read(false)); // 30 s rate: not due
    EXPECT_EQ(passes, 1);
    auto samples = await(monitor->read(true)); // observing: 5 s rate, due
    EXPECT_EQ(passes, 2);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].cpuPercent, 100.0);
}

TEST_F(ProcessMonitorTest, ReadsDuringAPassJoinItAndItIsAppliedOnce) {
    await(monitor->read(true));
    now = now + 5;
    setGate(true);
    auto a = spawn(monitor->read(true));
    auto b = spawn(monitor->read(false));
    auto c = spawn(monitor->snapshot());
    waitInPass();
    for (int i = 0; i < 20; ++i) ctx.run_for(1ms); // let every reader reach the pass
    setGate(false);
    runUntil([&] {
        return c.wait_for(0s) == std::future_status::ready && b.wait_for(0s) == std::future_status::ready &&
               a.wait_for(0s) == std::future_status::ready;
    });
    EXPECT_EQ(passes, 2);
    auto first = a.get(), second = b.get();
    EXPECT_EQ(first, second);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].cpuPercent, 100.0);
    EXPECT_EQ(c.get().samples, first);
}

TEST_F(ProcessMonitorTest, ResetDropsThePassInProgress) {
    await(monitor->read(true));
    now = now + 5;
    setGate(true);
    auto reader = spawn(monitor->read(true));
    waitInPass();
    await(monitor->reset());
    setGate(false);
    runUntil([&] { return reader.wait_for(0s) == std::future_status::ready; });
    EXPECT_TRUE(reader.get().empty());
    EXPECT_EQ(passes, 2);
    // The next read runs a fresh pass (no samples since the reset), which has
    // nothing to compare with: the window was forgotten.
    auto snap = await(monitor->snapshot());
    EXPECT_EQ(passes, 3);
    ASSERT_EQ(snap.samples.size(), 1u);
    EXPECT_FALSE(snap.samples[0].cpuPercent);
}

// The settings belong to the monitor's side: read when a pass is applied, on
// the monitor, and not at all for a pass whose result is dropped.
TEST_F(ProcessMonitorTest, SettingsAreReadOnTheMonitorForEachAppliedPass) {
    await(monitor->read(true));
    EXPECT_EQ(settingsReads, 1);
    now = now + 5;
    setGate(true);
    auto a = spawn(monitor->read(true));
    auto b = spawn(monitor->read(false));
    waitInPass();
    setGate(false);
    runUntil(
        [&] { return a.wait_for(0s) == std::future_status::ready && b.wait_for(0s) == std::future_status::ready; });
    EXPECT_EQ(settingsReads, 2); // two readers, one applied pass

    now = now + 5;
    setGate(true);
    auto dropped = spawn(monitor->read(true));
    waitInPass();
    await(monitor->reset());
    setGate(false);
    runUntil([&] { return dropped.wait_for(0s) == std::future_status::ready; });
    EXPECT_EQ(settingsReads, 2);
    EXPECT_FALSE(settingsOffThread);
}

TEST_F(ProcessMonitorTest, FailedPassWaitsForTheInterval) {
    failing = true;
    auto snap = await(monitor->snapshot());
    EXPECT_TRUE(snap.samples.empty());
    EXPECT_TRUE(snap.unavailable);
    EXPECT_FALSE(snap.partial);
    EXPECT_TRUE(snap.sampledAt);
    now = now + 4;
    await(monitor->read(true));
    EXPECT_EQ(passes, 1);
    failing = false;
    now = now + 1;
    snap = await(monitor->snapshot());
    EXPECT_EQ(passes, 2);
    EXPECT_FALSE(snap.unavailable);
}

TEST_F(ProcessMonitorTest, IntervalRuleAndLoopDelay) {
    EXPECT_EQ(await(monitor->interval()), 30); // never observed
    await(monitor->read(true));
    now = now + 9.5;
    EXPECT_EQ(await(monitor->interval()), 5);
    now = now + 0.5; // 10 s after the observing read
    EXPECT_EQ(await(monitor->interval()), 30);
    EXPECT_EQ(await(monitor->loopDelay()), 20);

    await(monitor->setObserved(true)); // due at the 5 s rate: a pass now
    EXPECT_EQ(passes, 2);
    now = now + 5;
    EXPECT_EQ(await(monitor->loopDelay()), 0.1); // never less than 0.1 s
    await(monitor->setObserved(false));
    EXPECT_EQ(await(monitor->interval()), 30); // at once, without the 10 s linger

    // The clock went back 10 s behind the last pass: the delay is the interval
    // plus that difference, and the next due check runs a pass at once.
    now = now - 15;
    EXPECT_EQ(await(monitor->loopDelay()), 40);
    await(monitor->read(false));
    EXPECT_EQ(passes, 3);
}

TEST_F(ProcessMonitorTest, LoopSamplesOnScheduleAndSlowsDownAfterTheObservation) {
    advancingSleeps = 4;
    await(monitor->read(true)); // pass at 0, observation at 0
    runUntil([&] { return sleeps.size() >= 5; });
    pool.join();
    ASSERT_EQ(passTimes.size(), 4u);
    EXPECT_EQ(passTimes[0], 10'000);
    EXPECT_EQ(passTimes[1], 10'005); // still observed
    EXPECT_EQ(passTimes[2], 10'035); // 10 s after the observation: 30 s rate
    EXPECT_EQ(passTimes[3], 10'065);
}

TEST_F(ProcessMonitorTest, ReleasedMonitorEndsItsLoop) {
    await(monitor->read(false));
    runUntil([&] { return !sleeps.empty(); });
    monitor.reset();
    // The loop's sleep is cancelled and it finds the monitor gone: the event
    // loop runs out of work.
    for (int i = 0; i < 500 && !ctx.stopped(); ++i) ctx.run_for(2ms);
    EXPECT_TRUE(ctx.stopped());
}

TEST(ProcessMonitor, ReadsThisMachinesProcessTable) {
    asio::io_context ctx;
    asio::thread_pool pool(1);
    ProcessMonitor::Parts parts;
    parts.apps = std::make_shared<NoApps>();
    auto monitor = ProcessMonitor::create(ctx.get_executor(), pool.get_executor(), parts);
    auto f = asio::co_spawn(ctx, monitor->snapshot(), asio::use_future);
    for (int i = 0; i < 2000 && f.wait_for(0s) != std::future_status::ready; ++i) ctx.run_for(5ms);
    ASSERT_EQ(f.wait_for(0s), std::future_status::ready);
    auto snap = f.get();
    EXPECT_FALSE(snap.unavailable);
    bool foundSelf = false;
    for (const auto& s : snap.samples) foundSelf = foundSelf || s.pid == ::getpid();
    EXPECT_TRUE(foundSelf);
    monitor.reset();
    pool.join();
}

} // namespace
} // namespace bw
