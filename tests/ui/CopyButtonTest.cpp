/*
 * Checks how the copy button hands over its value, shows that it copied and turns back after two
 * seconds. Two tests give the button a manual clock: a press queues a callback there, and moving
 * the clock runs whatever has fallen due, so no real time passes. The last test leaves the timer
 * out and waits on the Qt event loop instead.
 */
#include "ui/CopyButton.hpp"

#include "MouseClicks.hpp"
#include "WidgetTestApp.hpp"

#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

namespace bw {
namespace {

using test::click;

// A timer that fires only when the test moves its clock.
struct ManualClock {
    std::chrono::milliseconds now{0};
    // Keyed by the moment a callback falls due. A multimap keeps several callbacks with the same
    // due time, in the order they were added.
    std::multimap<std::chrono::milliseconds, std::function<void()>> due;

    // The returned function captures this, so the clock has to outlive the calls made through it;
    // the tests declare the clock before the button.
    CopyButton::Timer timer() {
        return [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            due.emplace(now + delay, std::move(fire));
        };
    }
    // t is a point on the clock, not a step: advanceTo(1s) and then advanceTo(2s) moves one second
    // further.
    void advanceTo(std::chrono::milliseconds t) {
        while (!due.empty() && due.begin()->first <= t) {
            // The callback is taken out of the queue before it runs, so it can start a new timer
            // without upsetting the loop, and that timer's delay counts from the due time just
            // reached.
            auto fire = std::move(due.begin()->second);
            now = due.begin()->first;
            due.erase(due.begin());
            fire();
        }
        now = t;
    }
};

TEST(CopyButton, EveryPressCopiesAndRestartsTheTwoSeconds) {
    using namespace std::chrono_literals;
    test::WidgetTestApp app;
    ManualClock clock;
    std::vector<std::pair<QString, bool>> copies;
    CopyButton button(
        QStringLiteral("secret-code"), [&](const QString& v, bool c) { copies.emplace_back(v, c); }, true, true,
        clock.timer());
    EXPECT_EQ(button.text(), QStringLiteral("Copy"));
    button.click();
    EXPECT_EQ(button.text(), QStringLiteral("Copied"));
    clock.advanceTo(1s);
    button.click();
    clock.advanceTo(2s); // the first press's time is up, but a later press holds it
    EXPECT_EQ(button.text(), QStringLiteral("Copied"));
    // The second press came at 1 s, so its two seconds end at 3 s.
    clock.advanceTo(2999ms);
    EXPECT_EQ(button.text(), QStringLiteral("Copied"));
    clock.advanceTo(3s);
    EXPECT_EQ(button.text(), QStringLiteral("Copy"));
    EXPECT_EQ(copies, (std::vector<std::pair<QString, bool>>{{QStringLiteral("secret-code"), true},
                                                             {QStringLiteral("secret-code"), true}}));

    // An empty value goes through the whole press.
    button.setValue(QString());
    button.click();
    EXPECT_EQ(copies.back(), (std::pair<QString, bool>{QString(), true}));
    EXPECT_EQ(button.text(), QStringLiteral("Copied"));
}

TEST(CopyButton, ATimerThatOutlivesTheButtonDoesNothing) {
    using namespace std::chrono_literals;
    test::WidgetTestApp app;
    ManualClock clock;
    {
        CopyButton button(
            QStringLiteral("x"), [](const QString&, bool) {}, false, false, clock.timer());
        button.click();
    }
    clock.advanceTo(5s); // must not touch the destroyed button (ASan would say)
    EXPECT_TRUE(clock.due.empty());
}

TEST(CopyButton, DefaultTimerTurnsBackAfterTwoSeconds) {
    test::WidgetTestApp app;
    CopyButton button(QStringLiteral("x"), [](const QString&, bool) {});
    QElapsedTimer elapsed;
    elapsed.start();
    button.click();
    while (button.showsCopied() && elapsed.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The wait also gives up after five seconds, so this tells a button that turned back from one
    // that never did.
    EXPECT_FALSE(button.showsCopied());
    EXPECT_GE(elapsed.elapsed(), 1990);
}

} // namespace
} // namespace bw
