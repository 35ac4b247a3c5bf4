#include "ui/ApprovalPanel.hpp"

#include "WidgetTestApp.hpp"
#include "support/HandTimer.hpp"
#include "ui/ApprovalView.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/TextStyles.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace std::chrono_literals;
using PanelApp = test::WidgetTestApp;

TEST(ApprovalPanelTest, InitialSize) {
    EXPECT_EQ(ApprovalPanel::initialSize(std::nullopt), QSize(720, 850));
    EXPECT_EQ(ApprovalPanel::initialSize(QRect(0, 0, 1440, 2000)), QSize(720, 850));
    EXPECT_EQ(ApprovalPanel::initialSize(QRect(0, 25, 1280, 775)), QSize(720, 745));
}

// A panel with the approval view over one plan, counting what its controls ask.
struct PanelFixture {
    test::HandTimer::Clock clock;
    ApprovalPanel panel{std::make_unique<test::HandTimer>(clock)};
    int denies = 0;
    int approves = 0;
    QAbstractButton* deny = nullptr;
    QAbstractButton* approve = nullptr;

    explicit PanelFixture(CleanAction action = CleanAction::trash) {
        Plan plan;
        plan.id = "0123456789abcdef0123456789abcdef";
        plan.action = action;
        panel.setDeny([this] { ++denies; });
        panel.setContent(new ApprovalView(
            {plan}, panel.state(), [this] { ++denies; }, [this] { ++approves; }));
        deny = panel.findChild<QAbstractButton*>(QStringLiteral("deny"));
        approve = panel.findChild<QAbstractButton*>(QStringLiteral("approve"));
    }

    // A key press and release as the window system delivers it: to the
    // widget with the focus, or to the one given.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* to = nullptr) {
        QWidget* target = to ? to : (QApplication::focusWidget() ? QApplication::focusWidget() : &panel);
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(target, &up);
    }
};

TEST(ApprovalPanelTest, ShownAboveWithoutCloseButtonAndArmedAfterActivation) {
    PanelApp app;
    PanelFixture f;
    EXPECT_EQ(f.panel.windowTitle().toStdString(), "Brimwell");
    EXPECT_EQ(f.panel.minimumSize(), QSize(660, 460));
    const auto flags = f.panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));

    // An inactive application: in front without asking to be activated
    // (the offscreen platform activates every window it shows regardless).
    f.panel.present(false);
    EXPECT_TRUE(f.panel.isVisible());
    EXPECT_TRUE(f.panel.testAttribute(Qt::WA_ShowWithoutActivating));

    // Key status comes from the activation event; armed 1.5 s later.
    f.panel.activateWindow();
    ASSERT_TRUE(PanelApp::runUntil([&] { return f.panel.isKey(); }));
    f.clock.advance(1s);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&f.panel, &deactivate);
    EXPECT_FALSE(f.panel.isKey());
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&f.panel, &activate);
    f.clock.advance(1499ms);
    EXPECT_FALSE(f.approve->isEnabled());
    f.clock.advance(1ms);
    EXPECT_TRUE(f.approve->isEnabled());

    // A window-manager close is refused while the request is open.
    EXPECT_FALSE(f.panel.close());
    EXPECT_TRUE(f.panel.isVisible());
    f.panel.dismiss();
    EXPECT_FALSE(f.panel.isVisible());
    EXPECT_FALSE(f.panel.isKey());
}

// No key approves: Space on either button is swallowed; the deny keys
// deny once without Ctrl; nothing while a decision is in flight.
TEST(ApprovalPanelTest, KeysOnlyDeny) {
    PanelApp app;
    PanelFixture f;
    f.panel.present(true);
    ASSERT_TRUE(PanelApp::runUntil([&] { return f.panel.isKey() && f.deny->hasFocus(); }));
    f.clock.advance(ApprovalGate::armingDelay);
    ASSERT_TRUE(f.approve->isEnabled());
    EXPECT_EQ(f.approve->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(f.approve->text().contains(QLatin1Char('&')));

    f.press(Qt::Key_Space, Qt::NoModifier, f.approve);
    f.press(Qt::Key_Space);
    f.press(Qt::Key_Return, Qt::ControlModifier);
    f.press(Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(f.approves, 0);
    EXPECT_EQ(f.denies, 0);

    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        f.press(key);
        f.press(key, Qt::NoModifier, f.approve);
    }
    f.press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(f.denies, 5);
    EXPECT_EQ(f.approves, 0);

    f.panel.state().setBusy(true);
    EXPECT_FALSE(f.deny->isEnabled());
    EXPECT_FALSE(f.approve->isEnabled());
    for (int key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Enter}) f.press(key);
    EXPECT_EQ(f.denies, 5);
}

TEST(ApprovalPanelTest, ViewShowsQueueErrorAndApprovalConditions) {
    PanelApp app;
    PanelFixture f;
    auto* view = f.panel.findChild<ApprovalView*>();
    ASSERT_NE(view, nullptr);
    CaptionText* queue = view->panel()->kicker();
    EXPECT_TRUE(queue->isHidden());
    f.panel.state().updateQueue(1, 3);
    EXPECT_EQ(queue->text().toStdString(), "1 of 3");
    EXPECT_FALSE(queue->isHidden());
    f.panel.state().setError("The plan expired.");
    EXPECT_EQ(view->presentation().error, std::optional<std::string>("The plan expired."));
    IssueLabel* issue = view->errorLabel();
    ASSERT_NE(issue, nullptr);
    EXPECT_EQ(issue->message().toStdString(), "The plan expired.");

    f.panel.state().setArmed(true);
    EXPECT_TRUE(f.approve->isEnabled());
    f.panel.state().setApprovalBlocked(true);
    EXPECT_FALSE(f.approve->isEnabled());
    EXPECT_TRUE(f.deny->isEnabled());

    PanelFixture other(CleanAction::delete_);
    other.panel.state().setArmed(true);
    EXPECT_FALSE(other.approve->isEnabled());
}

// Move to Trash is off 1.4 s after the panel became the active window, on at
// 1.5 s, and off again as soon as another window is activated.
TEST(ApprovalPanelTest, ArmsAfterTheDelayAndDisarmsWhenAnotherWindowActivates) {
    PanelApp app;
    PanelFixture f;
    f.panel.present(true);
    ASSERT_TRUE(PanelApp::runUntil([&] { return f.panel.isKey(); }));
    f.clock.advance(1400ms);
    EXPECT_FALSE(f.approve->isEnabled());
    f.clock.advance(100ms);
    EXPECT_TRUE(f.approve->isEnabled());
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(PanelApp::runUntil([&] { return !f.panel.isKey(); }));
    EXPECT_FALSE(f.approve->isEnabled());
}

} // namespace
} // namespace bw
