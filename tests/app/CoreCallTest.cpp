/*
 * Tests the bridge between core coroutines and the Qt interface thread. callCore runs a coroutine
 * on the executor it is given and hands the result to a completion tied to a QObject, deliverLater
 * does the same for a result already known, and LatestValue passes on a stream of values. Nothing
 * is delivered until the Qt event loop turns, so the tests check state before and after runUntil
 * or drain.
 */
#include "app/CoreCall.hpp"

#include "QtTestApp.hpp"
#include "app/LatestValue.hpp"

#include <QThread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bw {
namespace {

// The event world on a thread of its own, as in the application.
class EventWorld {
public:
    // The work guard keeps run() from returning while there is nothing to do yet; without it the
    // thread could end before the first coroutine is posted.
    EventWorld() : work_(asio::make_work_guard(events_)), thread_([this] { events_.run(); }) {}
    // stop() makes run() return without waiting for outstanding work. The join has to come before
    // the members are destroyed, because the thread still uses the io_context and a joinable
    // std::thread would terminate the program.
    ~EventWorld() {
        work_.reset();
        events_.stop();
        thread_.join();
    }
    asio::any_io_executor executor() { return events_.get_executor(); }

private:
    // Members are initialised in this order, so the context and its guard exist before the thread
    // starts to run them.
    asio::io_context events_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

struct Fault {
    std::string what;
    friend bool operator==(const Fault&, const Fault&) = default;
};

class CoreCallTest : public ::testing::Test {
protected:
    // Declared before the world and thus destroyed after it: the core thread has been joined by
    // the time the Qt application goes away.
    test::QtTestApp app;
    EventWorld world;
};

TEST_F(CoreCallTest, CompletionArrivesLaterOnTheInterfaceThread) {
    QObject context;
    // Atomic because the core thread writes it. The other results are written by the completion on
    // the interface thread and need no protection.
    std::atomic<QThread*> ranOn{nullptr};
    std::optional<Result<int, Fault>> got;
    QThread* deliveredOn = nullptr;
    callCore<int, Fault>(
        world.executor(), &context,
        [&ranOn]() -> asio::awaitable<Result<int, Fault>> {
            ranOn = QThread::currentThread();
            co_return 42;
        },
        [&](Result<int, Fault> r) {
            got = std::move(r);
            deliveredOn = QThread::currentThread();
        });
    EXPECT_FALSE(got); // never inside the call
    ASSERT_TRUE(test::QtTestApp::runUntil([&] { return got.has_value(); }));
    // The first star opens the optional, the second the Result inside it.
    EXPECT_EQ(**got, 42);
    EXPECT_EQ(deliveredOn, QThread::currentThread());
    EXPECT_NE(ranOn.load(), QThread::currentThread());

    std::optional<Result<int, Fault>> failed;
    callCore<int, Fault>(
        world.executor(), &context, []() -> asio::awaitable<Result<int, Fault>> { co_return fail(Fault{"no"}); },
        [&](Result<int, Fault> r) { failed = std::move(r); });
    ASSERT_TRUE(test::QtTestApp::runUntil([&] { return failed.has_value(); }));
    EXPECT_EQ(failed->error(), Fault{"no"});
}

TEST_F(CoreCallTest, CompletionIsDroppedWhenTheContextIsGone) {
    auto context = std::make_unique<QObject>();
    std::atomic<bool> coreDone{false};
    bool delivered = false;
    auto timer = std::make_shared<asio::steady_timer>(world.executor());
    // The coroutine reads its captures through the lambda object after the wait, so callCore has
    // to keep that object alive until the coroutine ends. The 50 ms wait gives the test time to
    // destroy the context first.
    callCore<int, Fault>(
        world.executor(), context.get(),
        [timer, &coreDone]() -> asio::awaitable<Result<int, Fault>> {
            timer->expires_after(std::chrono::milliseconds(50));
            co_await timer->async_wait(asio::use_awaitable);
            coreDone = true;
            co_return 1;
        },
        [&](Result<int, Fault>) { delivered = true; });
    context.reset();
    ASSERT_TRUE(test::QtTestApp::runUntil([&] { return coreDone.load(); }));
    test::QtTestApp::drain();
    EXPECT_FALSE(delivered);

    // A known result: also later, also dropped with its context.
    auto second = std::make_unique<QObject>();
    bool known = false;
    deliverLater<std::string, Fault>(
        second.get(), [&](Result<std::string, Fault>) { known = true; }, std::string("x"));
    EXPECT_FALSE(known);
    second.reset();
    test::QtTestApp::drain();
    EXPECT_FALSE(known);
}

// Three puts before the event loop runs collapse into one signal, and take() then yields only 3.
TEST_F(CoreCallTest, LatestValueKeepsOnlyTheNewestAndSignalsOnce) {
    LatestValue<int> stream;
    std::vector<int> seen;
    int signals = 0;
    QObject::connect(&stream, &LatestValueSignal::changed, [&] {
        ++signals;
        if (auto v = stream.take()) seen.push_back(*v);
    });
    stream.put(1);
    stream.put(2);
    stream.put(3);
    EXPECT_EQ(signals, 0); // queued, not emitted inside put
    test::QtTestApp::drain();
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(seen, std::vector<int>{3});

    // Puts from another thread arrive on the stream's thread.
    std::thread producer([&] {
        for (int i = 10; i <= 200; ++i) stream.put(i);
    });
    // This thread is blocked here while the producer runs, so the values are taken only afterwards
    // and the last one seen must be 200.
    producer.join();
    test::QtTestApp::drain();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 200);

    // A value put before finish is still delivered; later ones are dropped.
    stream.put(7);
    stream.finish();
    stream.put(8);
    test::QtTestApp::drain();
    EXPECT_EQ(seen.back(), 7);
    EXPECT_TRUE(stream.isFinished());
    // The slot has already taken the 7, and taking a value leaves the stream empty.
    EXPECT_EQ(stream.take(), std::nullopt);
}

} // namespace
} // namespace bw
