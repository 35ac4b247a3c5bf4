// The hold-to-confirm control, scripted on the offscreen platform with a
// clock the test moves and the hold loop's steps run by hand.

#include "ui/HoldToConfirm.hpp"

#include "WidgetTestApp.hpp"
#include "ui/Confirmation.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace bw {
namespace {

// A control, its clock and its confirmations.
struct HoldRig {
    // The clock, the flag and the counter stand before the control because members are built in
    // order and destroyed in reverse: the control's callbacks reach them through this, so they
    // must exist before it and outlive it. The start value has no meaning; only differences
    // matter.
    double now = 1000;
    bool screenReader = false;
    int confirmed = 0;
    HoldToConfirm control;

    // Without a value the control draws its live progress; with one it draws that amount, while
    // fraction() still reports the real hold.
    explicit HoldRig(std::optional<double> renderProgress = std::nullopt)
        : control(
              QStringLiteral("Move to Trash"), QStringLiteral("These items are in iCloud Drive."),
              [this] { ++confirmed; },
              HoldToConfirmOptions{[this] { return now; }, [this] { return screenReader; }, renderProgress}) {
        control.show();
    }

    void mouse(QEvent::Type type, QPointF at) {
        // By Qt's convention a move has no causing button, and a release no longer lists its
        // button among those held. A move still reports the left button as down, so it reads as a
        // drag.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, control.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&control, &event);
    }
    void press(QPointF at = {90, 23}) { mouse(QEvent::MouseButtonPress, at); }
    void move(QPointF at) { mouse(QEvent::MouseMove, at); }
    void release(QPointF at = {90, 23}) { mouse(QEvent::MouseButtonRelease, at); }
    // A key event starts out accepted, so the check fails only if something on its way ignores it.
    // It covers auto-repeats and keys that start nothing as well.
    void space(QEvent::Type type, bool repeat = false) {
        QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeat);
        QCoreApplication::sendEvent(&control, &event);
        EXPECT_TRUE(event.isAccepted());
    }
    // The clock moves before the step, so that the step sees the new time. One call makes one
    // step, however long the jump.
    void after(double seconds) {
        now += seconds;
        control.tick();
    }
};

TEST(HoldToConfirm, APointerHoldConfirmsOnceBeforeRelease) {
    test::WidgetTestApp app;
    HoldRig rig;
    EXPECT_FALSE(rig.control.holdTimerActive());
    rig.press();
    EXPECT_TRUE(rig.control.holdTimerActive());
    rig.after(1.5);
    // A full hold lasts 3 seconds, so 1.5 / 3 gives exactly 0.5.
    EXPECT_DOUBLE_EQ(rig.control.fraction(), 0.5);
    rig.after(1.5);
    EXPECT_EQ(rig.confirmed, 1);
    EXPECT_DOUBLE_EQ(rig.control.fraction(), 1);
    EXPECT_FALSE(rig.control.interaction());
    EXPECT_FALSE(rig.control.holdTimerActive());
    rig.release();
    // A second press, held for 5 seconds, must neither run the callback again nor move the fill
    // off 1: a confirmed control stays confirmed.
    rig.press();
    rig.after(5);
    rig.release();
    EXPECT_EQ(rig.confirmed, 1);
    EXPECT_DOUBLE_EQ(rig.control.fraction(), 1);
}

TEST(HoldToConfirm, EarlyReleaseEmptiesAndLeavingDoesNotRestartOnReturn) {
    test::WidgetTestApp app;
    HoldRig rig;
    rig.press();
    rig.after(2.9);
    EXPECT_GT(rig.control.fraction(), 0.9);
    rig.release();
    EXPECT_EQ(rig.confirmed, 0);
    EXPECT_DOUBLE_EQ(rig.control.fraction(), 0);
    EXPECT_FALSE(rig.control.holdTimerActive());

    // The rectangle's edges count as inside, in float coordinates.
    rig.press({182, 46});
    EXPECT_EQ(rig.control.interaction(), HoldToConfirm::Input::mouse);
    // Half a point beyond the right edge at 182. Cut to a whole number it would be 182 and count
    // as inside, which is why the position must stay fractional.
    rig.move({182.5, 20});
    EXPECT_FALSE(rig.control.interaction());
    rig.move({100, 20});
    EXPECT_FALSE(rig.control.interaction());
    // Four seconds exceed a full hold, so this would confirm if the return to x 100 had started
    // the hold again.
    rig.after(4);
    rig.release({100, 20});
    EXPECT_EQ(rig.confirmed, 0);
    rig.press();
    EXPECT_EQ(rig.control.interaction(), HoldToConfirm::Input::mouse);
}

TEST(HoldToConfirm, ASpaceHoldConfirmsAndRepeatsChangeNothing) {
    test::WidgetTestApp app;
    HoldRig rig;
    rig.space(QEvent::KeyPress);
    rig.after(1);
    // A held key sends auto-repeat events, on some platforms as release and press pairs. Taking
    // the repeated press as a new start would leave 1/3 at the check below, and taking the
    // repeated release as a key-up would leave 0.
    rig.space(QEvent::KeyPress, true);
    rig.space(QEvent::KeyRelease, true);
    rig.after(1);
    EXPECT_NEAR(rig.control.fraction(), 2.0 / 3, 1e-9);
    EXPECT_EQ(rig.control.interaction(), HoldToConfirm::Input::keyboard);
    rig.after(1);
    EXPECT_EQ(rig.confirmed, 1);
    rig.space(QEvent::KeyRelease);
    EXPECT_EQ(rig.confirmed, 1);

    HoldRig early;
    early.space(QEvent::KeyPress);
    early.after(2);
    early.space(QEvent::KeyRelease);
    EXPECT_EQ(early.confirmed, 0);
    EXPECT_DOUBLE_EQ(early.control.fraction(), 0);
}

TEST(HoldToConfirm, AKeyUpNeverEndsAPointerHoldNorTheReverse) {
    test::WidgetTestApp app;
    HoldRig pointer;
    pointer.press();
    // The control remembers which input began the hold, and the release of the other input does
    // not end it.
    pointer.space(QEvent::KeyRelease);
    EXPECT_EQ(pointer.control.interaction(), HoldToConfirm::Input::mouse);
    pointer.space(QEvent::KeyPress); // a second input does not take over
    EXPECT_EQ(pointer.control.interaction(), HoldToConfirm::Input::mouse);
    // Counted from the mouse press: the Space press in between neither restarted nor prolonged the
    // hold.
    pointer.after(3);
    EXPECT_EQ(pointer.confirmed, 1);

    HoldRig key;
    key.space(QEvent::KeyPress);
    key.release();
    EXPECT_EQ(key.control.interaction(), HoldToConfirm::Input::keyboard);
    key.after(3);
    EXPECT_EQ(key.confirmed, 1);
}

TEST(HoldToConfirm, DisabledStartsNothingAndDrawsAtSixtyPercent) {
    test::WidgetTestApp app;
    HoldRig rig;
    const QColor white(255, 255, 255);
    const QColor enabledTrack = test::pixel(test::render(rig.control, 1, white), 5, 5);
    rig.control.setEnabled(false);
    rig.press();
    rig.space(QEvent::KeyPress);
    // Called directly, so the filter by which QWidget drops mouse and key input while disabled
    // does not apply; the control has to refuse this one itself.
    rig.control.accessiblePress();
    EXPECT_FALSE(rig.control.interaction());
    EXPECT_EQ(rig.control.alert(), nullptr);
    const QColor fill = Theme::buttonFill.light;
    EXPECT_TRUE(test::near(enabledTrack, test::blend(fill, 0.3, white), 2)) << enabledTrack.name().toStdString();
    const QColor disabledTrack = test::pixel(test::render(rig.control, 1, white), 5, 5);
    // The disabled factor multiplies the track's own 0.3 rather than replacing it.
    EXPECT_TRUE(test::near(disabledTrack, test::blend(fill, 0.3 * HoldToConfirm::disabledOpacity, white), 2))
        << disabledTrack.name().toStdString();
}

TEST(HoldToConfirm, DisablingHidingOrAnotherWindowMidHoldCancels) {
    test::WidgetTestApp app;
    for (const char* what : {"disable", "hide", "window"}) {
        SCOPED_TRACE(what);
        HoldRig rig;
        rig.control.activateWindow();
        // The control's window has to be active first, or activating the other one would take no
        // focus from it.
        QCoreApplication::processEvents();
        rig.press();
        rig.after(2);
        QWidget other;
        if (std::string(what) == "disable") rig.control.setEnabled(false);
        if (std::string(what) == "hide") rig.control.hide();
        if (std::string(what) == "window") {
            other.show();
            other.activateWindow();
            // Activation arrives through the event loop, so the test waits for the focus to move
            // before it checks the hold.
            ASSERT_TRUE(
                test::WidgetTestApp::runUntil([&] { return QGuiApplication::focusWindow() == other.windowHandle(); }));
        }
        EXPECT_FALSE(rig.control.interaction());
        EXPECT_DOUBLE_EQ(rig.control.fraction(), 0);
        EXPECT_FALSE(rig.control.holdTimerActive());
        // 2 + 2 seconds exceed a full hold, so a hold that was merely paused would confirm here.
        rig.after(2);
        rig.release();
        EXPECT_EQ(rig.confirmed, 0);
    }
}

TEST(HoldToConfirm, WithAScreenReaderEveryActivationOpensTheAlert) {
    test::WidgetTestApp app;
    HoldRig rig;
    rig.screenReader = true;
    // The flag is set after construction and the subtitle follows, so the control has to ask the
    // callback anew instead of keeping an early answer.
    EXPECT_EQ(rig.control.subtitle(), QStringLiteral("Confirm in alert"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&rig.control);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Move to Trash"));
    EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("Opens a confirmation alert."));
    EXPECT_EQ(a->childCount(), 0);
    ASSERT_NE(a->actionInterface(), nullptr);

    // Click: the alert opens when the press ends, no hold starts.
    rig.press();
    EXPECT_FALSE(rig.control.interaction());
    EXPECT_EQ(rig.control.alert(), nullptr);
    rig.release();
    ASSERT_NE(rig.control.alert(), nullptr);
    EXPECT_EQ(rig.control.alert()->text(), QString::fromLatin1(HoldToConfirm::alertTitle));
    EXPECT_EQ(rig.control.alert()->informativeText(), QStringLiteral("These items are in iCloud Drive."));
    cancelButton(*rig.control.alert())->click();
    test::WidgetTestApp::drain();
    EXPECT_EQ(rig.control.alert(), nullptr);
    EXPECT_EQ(rig.confirmed, 0);

    // Space: at key-down.
    rig.space(QEvent::KeyPress);
    ASSERT_NE(rig.control.alert(), nullptr);
    rig.space(QEvent::KeyRelease);
    cancelButton(*rig.control.alert())->click();
    test::WidgetTestApp::drain();

    // The press action; "Move to Trash" confirms once.
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_NE(rig.control.alert(), nullptr);
    confirmButton(*rig.control.alert())->click();
    test::WidgetTestApp::drain();
    EXPECT_EQ(rig.confirmed, 1);
    EXPECT_DOUBLE_EQ(rig.control.fraction(), 1);
    // A press after confirmation still opens the alert, but confirming again leaves the count at
    // 1: the once-only rule holds for the alert as well as for the hold.
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    confirmButton(*rig.control.alert())->click();
    test::WidgetTestApp::drain();
    EXPECT_EQ(rig.confirmed, 1);
}

TEST(HoldToConfirm, RenderProgressHalfFillsHalfTheWidth) {
    test::WidgetTestApp app;
    HoldRig rig(0.5);
    const QImage image = test::render(rig.control, 2, Qt::white);
    // 91 points of 182 filled: device pixel 181 is fill, 182 is track.
    const QColor filled = test::pixel(image, 181, 6);
    const QColor track = test::pixel(image, 182, 6);
    const QColor white(255, 255, 255);
    const QColor trackColour = test::blend(Theme::buttonFill.light, 0.3, white);
    EXPECT_TRUE(test::near(track, trackColour, 2)) << track.name().toStdString();
    // The fill is blended at 0.45 over the track colour, which is itself 0.3 over white, so the
    // expected colour needs both steps in that order.
    EXPECT_TRUE(test::near(filled, test::blend(Theme::buttonFill.light, 0.45, trackColour), 2))
        << filled.name().toStdString();
    EXPECT_TRUE(test::near(test::pixel(image, 20, 6), filled, 1));
    EXPECT_TRUE(test::near(test::pixel(image, 340, 6), track, 1));
    EXPECT_DOUBLE_EQ(rig.control.fraction(), 0); // the live state is untouched
}

} // namespace
} // namespace bw
