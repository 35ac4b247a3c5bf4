/*
 * Drives the selection check box and the copy button with real widgets, but without a visible
 * window or, for most copy checks, real waiting. Mouse events go straight to the check box, and
 * its state is read back through the accessibility interface and from rendered pixels. The copy
 * button receives its timer from a clock that the test moves by hand, so a press files a callback
 * there and advancing the clock runs it. That clock must outlive the button's use of it. One last
 * test uses the button's built-in timer and waits in real time.
 */
#include "WidgetTestApp.hpp"

#include "ui/CopyButton.hpp"
#include "ui/SelectionCheckbox.hpp"

#include <QAccessible>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace bw {
namespace {

// Both events are delivered synchronously, so their effects are complete on return. The fifth
// constructor argument is the set of buttons held after the event: left for the press, none for
// the release.
void click(QWidget& widget, QPoint at) {
    const QPointF local(at), global(widget.mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    QCoreApplication::sendEvent(&widget, &release);
}

TEST(SelectionCheckbox, ReadsAsACheckBoxNamedByItsTitle) {
    test::WidgetTestApp app;
    struct Row {
        bool isOn, mixed;
        Glyphs::Box face;
        const char* value;
    };
    const std::vector<Row> rows = {
        {false, false, Glyphs::Box::empty, "Off"},
        {true, false, Glyphs::Box::checked, "On"},
        {false, true, Glyphs::Box::mixed, "Mixed"},
        {true, true, Glyphs::Box::mixed, "Mixed"},  // mixed wins, and the box still counts as checked
    };
    for (const Row& r : rows) {
        SelectionCheckbox box(QStringLiteral("Derived data"), r.isOn, r.mixed, [] {});
        EXPECT_EQ(SelectionCheckbox::face(r.isOn, r.mixed), r.face);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&box);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::CheckBox);
        EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Derived data"));
        EXPECT_EQ(a->text(QAccessible::Value), QString::fromLatin1(r.value));
        EXPECT_EQ(a->state().checked, r.isOn) << r.value;
        EXPECT_EQ(a->state().checkStateMixed, r.mixed) << r.value;
    }
}

TEST(SelectionCheckbox, PressCallsTheActionOnceAndADisabledBoxIgnoresIt) {
    test::WidgetTestApp app;
    int presses = 0;
    SelectionCheckbox box(QStringLiteral("Caches"), false, false, [&] { ++presses; });
    EXPECT_EQ(box.size(), QSize(20, 20));
    click(box, QPoint(1, 1));  // a corner: the whole square takes presses
    EXPECT_EQ(presses, 1);

    // The state is set directly, which must not count as a press: the counter still reads 1 after
    // this and after the click on the disabled box.
    box.setState(true, false);
    box.setEnabled(false);
    click(box, QPoint(10, 10));
    EXPECT_EQ(presses, 1);

    // Drawn at 0.45: the darkest pixel of the filled box is the muted colour
    // at that opacity over the backdrop.
    const QImage image = test::render(box, 1, Theme::concrete);
    // Darkness is judged by the red channel alone. The strict comparison keeps the first of
    // equally dark pixels, and `found` stays an invalid colour if no pixel is below 255.
    int darkest = 255;
    QColor found;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const QColor c = test::pixel(image, x, y);
            if (c.red() < darkest) darkest = c.red(), found = c;
        }
    }
    EXPECT_TRUE(test::near(found, test::blend(Theme::lightMuted, 0.45, Theme::concrete))) << found.name().toStdString();
}

// A timer that fires only when the test moves its clock.
struct ManualClock {
    std::chrono::milliseconds now{0};
    // Keyed by due time, so the earliest callback is at the front. A multimap keeps two callbacks
    // due at the same instant and runs them in the order they were added.
    std::multimap<std::chrono::milliseconds, std::function<void()>> due;

    CopyButton::Timer timer() {
        // The due time is fixed when the timer is started: at 1 s a delay of 2 s is filed under 3
        // s. The closure holds `this`, so the clock must still exist, at the same address, when
        // the button starts a timer.
        return [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            due.emplace(now + delay, std::move(fire));
        };
    }
    void advanceTo(std::chrono::milliseconds t) {
        while (!due.empty() && due.begin()->first <= t) {
            // The callback is taken out and its entry erased before it runs, so it may start
            // another timer without upsetting the loop. `now` is first set to its due time, which
            // makes such a timer count from there and not from `t`; if it is due by `t`, it runs
            // in this same call.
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
    CopyButton button(QStringLiteral("secret-code"), [&](const QString& v, bool c) { copies.emplace_back(v, c); },
                      true, true, clock.timer());
    EXPECT_EQ(button.text(), QStringLiteral("Copy"));
    // The presses at 0 s and 1 s file callbacks for 2 s and 3 s. The one at 2 s still fires, so
    // the button has to recognise it as outdated; 2999 ms and 3 s then pin the exact moment of the
    // change.
    button.click();
    EXPECT_EQ(button.text(), QStringLiteral("Copied"));
    clock.advanceTo(1s);
    button.click();
    clock.advanceTo(2s);  // the first press's time is up, but a later press holds it
    EXPECT_EQ(button.text(), QStringLiteral("Copied"));
    clock.advanceTo(2999ms);
    EXPECT_EQ(button.text(), QStringLiteral("Copied"));
    clock.advanceTo(3s);
    EXPECT_EQ(button.text(), QStringLiteral("Copy"));
    EXPECT_EQ(copies, (std::vector<std::pair<QString, bool>>{{QStringLiteral("secret-code"), true}, {QStringLiteral("secret-code"), true}}));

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
        // The inner scope destroys the button while its callback, due at 2 s, is still in the
        // clock. The empty map at the end shows that the callback did run.
        CopyButton button(QStringLiteral("x"), [](const QString&, bool) {}, false, false, clock.timer());
        button.click();
    }
    clock.advanceTo(5s);  // must not touch the destroyed button (ASan would say)
    EXPECT_TRUE(clock.due.empty());
}

TEST(CopyButton, DefaultTimerTurnsBackAfterTwoSeconds) {
    test::WidgetTestApp app;
    CopyButton button(QStringLiteral("x"), [](const QString&, bool) {});
    QElapsedTimer elapsed;
    elapsed.start();
    button.click();
    while (button.showsCopied() && elapsed.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(button.showsCopied());
    // Ten milliseconds of tolerance are left below the two seconds. The 5000 ms limit in the loop
    // keeps a button that never turns back from hanging the test.
    EXPECT_GE(elapsed.elapsed(), 1990);
}

} // namespace
} // namespace bw
