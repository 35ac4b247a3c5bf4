#include "app/ShellLoop.hpp"

#include "QtTestApp.hpp"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace bw {
namespace {

using namespace std::chrono_literals;

// Passes never overlap: the period is counted from the end of a pass, and
// a cancelled loop runs no further pass, even when its last one ends later.
TEST(ShellLoop, SleepsAfterEachPassAndStopsWhenCancelled) {
    test::QtTestApp app;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> starts;
    std::vector<qint64> ends;
    std::function<void()> held;
    ShellLoop loop(30ms, [&](std::function<void()> done) {
        starts.push_back(clock.elapsed());
        if (starts.size() == 2) {
            // The second pass takes 100 ms of its own.
            held = std::move(done);
            QTimer::singleShot(100, [&] {
                ends.push_back(clock.elapsed());
                held();
            });
            return;
        }
        ends.push_back(clock.elapsed());
        done();
        done(); // a second call changes nothing
    });
    loop.start();
    EXPECT_TRUE(starts.empty()) << "the first pass ran inside start()";
    ASSERT_TRUE(test::QtTestApp::runUntil([&] { return starts.size() >= 4; }, 5000));
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - ends[i - 1], 29) << i;
    EXPECT_GE(starts[2] - starts[1], 129);

    loop.cancel();

    // Cancelled while a pass is out: it ends, and nothing follows.
    held = nullptr;
    ShellLoop slow(10ms, [&](std::function<void()> done) { held = std::move(done); });
    slow.start();
    ASSERT_TRUE(test::QtTestApp::runUntil([&] { return bool(held); }));
    slow.cancel();
    auto last = std::move(held);
    held = nullptr;
    last();
    test::QtTestApp::runUntil([] { return false; }, 60);
    EXPECT_FALSE(held);
}

} // namespace
} // namespace bw
