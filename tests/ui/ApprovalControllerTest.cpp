/*
 * Takes ApprovalController through passes over an engine whose list of pending plans the tests
 * rewrite by hand. Road joins the pieces: the engine feeds the model, the controller works on the
 * model, announcements and calls for the main window are only recorded, and arming time moves when
 * a test advances its clock. A test sets the pending plans, calls pass(), then looks at the panel,
 * the announced ids and the approve and deny calls the engine counted. Approving needs the panel
 * to be key for the whole arming delay first; denying does not.
 */
#include "ui/ApprovalController.hpp"

#include "../app/ModelWorld.hpp"
#include "ServiceFakes.hpp"
#include "ShellImages.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "support/HandTimer.hpp"
#include "support/TempDir.hpp"
#include "ui/ApprovalView.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/TextStyles.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>

namespace bw {
namespace {

using namespace std::chrono_literals;
using World = test::BasicModelWorld<test::WidgetTestApp>;

// One fixed time for plans, model and controller, so expiry depends on expiresIn alone and not on
// when the test runs.
const Date controllerNow = Date::fromEpoch(1'800'000'000);

using test::PendingEngine;

// By default a plan has 600 seconds left. With expiresIn 0, expiresAt equals the controller's now,
// and the plan already counts as expired.
Plan plan(std::string id, CleanAction action = CleanAction::trash, double expiresIn = 600) {
    Plan p;
    p.id = std::move(id);
    p.principal = Principal::localAgent;
    p.action = action;
    p.state = PlanState::awaitingApproval;
    p.createdAt = controllerNow;
    p.expiresAt = controllerNow.adding(expiresIn);
    return p;
}

PlanStatus finished(const std::string& id, PlanState state) {
    PlanStatus status;
    status.planID = id;
    status.state = state;
    return status;
}

// A model over the engine with agents allowed to ask, and the controller over it
// with a hand-driven arming timer and a fixed clock.
struct Road {
    World world;
    std::shared_ptr<PendingEngine> engine = std::make_shared<PendingEngine>();
    AppModel model{engine, std::make_shared<test::CountingFleet>(), nullptr, world.executor(),
                   [] { return controllerNow; }};
    test::HandTimer::Clock armingClock;
    std::vector<std::string> notified;
    int mainShown = 0;
    QWidget mainWindow;
    // Declared last, so it is built after and destroyed before everything it uses: it takes the
    // model, and its callbacks reach the clock, the list and the window above.
    ApprovalController controller{model,
                                  {.notify = [this](const Plan& p) { notified.push_back(p.id); },
                                   .showMain = [this] { ++mainShown; },
                                   .owner = [this] { return &mainWindow; },
                                   .applicationActive = [] { return true; },
                                   .makeTimer = [this] { return std::make_unique<test::HandTimer>(armingClock); },
                                   .clock = [] { return controllerNow; }}};

    // run() lets the settings change settle before the first pass. Both answers succeed by
    // default; a test replaces one to make the engine fail.
    Road() {
        model.updateSettings([](BWSettings& s) { s.setAgentAccess(AgentAccess::statusAndPlans); });
        world.run();
        engine->approveAnswer = [](const std::string& id) { return finished(id, PlanState::done); };
        engine->denyAnswer = [](const std::string& id) { return finished(id, PlanState::denied); };
    }

    // showPendingApproval() reports its end through the second callback, so this waits for that
    // and then runs whatever work is left. A failed assertion returns from this helper only; the
    // calling test goes on.
    void pass() {
        bool done = false;
        controller.showPendingApproval([] { return false; }, [&] { done = true; });
        ASSERT_TRUE(world.runUntil([&] { return done; }));
        world.run();
    }
    ApprovalPanel* panel() { return controller.panel(); }
    std::string queueText() {
        // Needs an open panel. A hidden kicker gives an empty text, so old wording left in it does
        // not count as shown.
        auto* view = panel()->findChild<ApprovalView*>();
        CaptionText* kicker = view ? view->panel()->kicker() : nullptr;
        return kicker && !kicker->isHidden() ? kicker->text().toStdString() : "";
    }
    QAbstractButton* button(const char* name) {
        return panel()->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
    // The panel becomes the active window, as a click on it makes it.
    void makeKey() {
        // Sent straight to the panel, so the arming tests do not depend on the window system
        // handing out focus.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(panel(), &activate);
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* to = nullptr) {
        QWidget* target = to ? to : button("deny");
        // A Qt button acts on Space at the release, so both events go out; a press alone would
        // prove nothing about Space. The run() below lets a decision started by the key proceed.
        QKeyEvent down(QEvent::KeyPress, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QApplication::sendEvent(target, &up);
        world.run();
    }
};

TEST(ApprovalControllerTest, OnePanelForTheFirstOfThreeAndOneNotificationPerPlan) {
    Road r;
    r.engine->pending = {plan("a"), plan("b"), plan("c")};
    r.pass();
    ASSERT_NE(r.panel(), nullptr);
    EXPECT_EQ(r.controller.currentApproval(), "a");
    EXPECT_EQ(r.queueText(), "1 of 3");
    EXPECT_TRUE(r.panel()->isVisible());
    // The picture goes where BW_SHELL_IMAGES says, else into a folder removed afterwards.
    test::TempDir fallback;
    const auto image = std::filesystem::path(test::shellImageFolder(fallback.path())) / "approval-panel-1-of-3.png";
    ASSERT_TRUE(r.panel()->grab().save(QString::fromStdString(image.string()))) << image;

    // Holds on to this one panel: the same pointer after two more passes means it was neither
    // closed nor rebuilt.
    QPointer<ApprovalPanel> first = r.panel();
    r.pass();
    r.pass();
    EXPECT_EQ(r.panel(), first);
    EXPECT_EQ(r.notified, (std::vector<std::string>{"a", "b", "c"}));

    // A delete plan is never announced.
    r.engine->pending.push_back(plan("x", CleanAction::delete_));
    r.pass();
    // The delete plan still counts in the queue: a, b, c and x make four.
    EXPECT_EQ(r.queueText(), "1 of 4");
    EXPECT_EQ(r.notified.size(), 3u);

    // The second leaves: the total shrinks, nothing reopens, nothing is announced.
    r.engine->pending = {plan("a"), plan("c")};
    r.pass();
    EXPECT_EQ(r.panel(), first);
    EXPECT_EQ(r.queueText(), "1 of 2");
    // ... and comes back: announced once more.
    r.engine->pending = {plan("a"), plan("c"), plan("b")};
    r.pass();
    // An announcement is remembered only while its plan is pending. b left the list in the pass
    // before, so its return counts as new.
    EXPECT_EQ(r.notified, (std::vector<std::string>{"a", "b", "c", "b"}));
    EXPECT_EQ(r.queueText(), "1 of 3");

    // The first leaves while idle: its panel closes and the next one's opens.
    r.engine->pending = {plan("c"), plan("b")};
    r.pass();
    EXPECT_EQ(r.controller.currentApproval(), "c");
    EXPECT_NE(r.panel(), nullptr);
    // Both outcomes count as closed: the old panel is already deleted and the pointer null, or it
    // still exists but is hidden.
    EXPECT_TRUE(!first || !first->isVisible());
}

// With the main window on screen and active, the panel opens as its
// transient (kept above it) and active; a further request while it is open
// brings it to the front again.
TEST(ApprovalControllerTest, PanelStaysAboveTheMainWindowAndComesForwardForANewRequest) {
    Road r;
    r.mainWindow.show();
    r.mainWindow.activateWindow();
    // The window system activates a window in its own time, so the test waits; the panel has to
    // open while the main window is active.
    ASSERT_TRUE(r.world.runUntil([&] { return QApplication::activeWindow() == &r.mainWindow; }));
    r.engine->pending = {plan("a")};
    r.pass();
    ASSERT_NE(r.panel(), nullptr);
    ASSERT_NE(r.panel()->windowHandle(), nullptr);
    EXPECT_EQ(r.panel()->windowHandle()->transientParent(), r.mainWindow.windowHandle());
    // Only a dialog's transient parent reaches the window manager.
    EXPECT_EQ(r.panel()->windowType(), Qt::Dialog);
    EXPECT_TRUE(r.world.runUntil([&] { return QApplication::activeWindow() == r.panel(); }));

    // The user goes back to the main window; a second request arrives.
    r.mainWindow.activateWindow();
    ASSERT_TRUE(r.world.runUntil([&] { return QApplication::activeWindow() == &r.mainWindow; }));
    r.engine->pending = {plan("a"), plan("b")};
    r.pass();
    // The panel still shows a and only the total has changed, so it is the arrival of b that
    // brings it forward.
    EXPECT_EQ(r.queueText(), "1 of 2");
    EXPECT_TRUE(r.world.runUntil([&] { return QApplication::activeWindow() == r.panel(); }));
}

TEST(ApprovalControllerTest, ShownPlanVanishingMidDecisionKeepsItsPanel) {
    Road r;
    r.engine->pending = {plan("a"), plan("b")};
    r.pass();
    // Holding leaves the denial unanswered, which keeps the panel busy. Switching it off later
    // does not answer the denial already held; that takes release().
    r.engine->holding = true;
    r.button("deny")->click();
    r.world.run();
    ASSERT_TRUE(r.panel()->state().busy());
    r.engine->pending = {plan("b")};
    r.engine->holding = false;
    r.pass();
    EXPECT_EQ(r.controller.currentApproval(), "a");
    ASSERT_NE(r.panel(), nullptr);
    EXPECT_TRUE(r.panel()->isVisible());
    // The denial ends: the panel goes; the next pass shows the next plan.
    r.engine->release();
    r.world.run();
    EXPECT_EQ(r.panel(), nullptr);
    r.pass();
    EXPECT_EQ(r.controller.currentApproval(), "b");
}

TEST(ApprovalControllerTest, ExpiredFirstPlanOrAReviewOrResultOpensNothing) {
    Road r;
    r.engine->pending = {plan("old", CleanAction::trash, 0), plan("b")};
    r.pass();
    EXPECT_EQ(r.panel(), nullptr) << "a later valid plan waits behind an expired first one";
    // An expired plan is still announced; only its panel is withheld.
    EXPECT_EQ(r.notified, (std::vector<std::string>{"old", "b"}));

    r.engine->pending = {plan("b")};
    // b was announced in the pass before, so it is not new and does not dismiss the result as an
    // unannounced request would. Review and result are then lifted one at a time, which shows that
    // the result alone is enough to hold the panel back.
    r.model.setReview(plan("mine"));
    r.model.setResult(CleanupResult(plan("done"), finished("done", PlanState::done), {}, {}));
    r.pass();
    EXPECT_EQ(r.panel(), nullptr);
    r.model.setReview(std::nullopt);
    r.pass();
    EXPECT_EQ(r.panel(), nullptr) << "the result still holds it back";
    r.model.setResult(std::nullopt);
    r.pass();
    ASSERT_NE(r.panel(), nullptr);
    EXPECT_EQ(r.controller.currentApproval(), "b");
}

// Two requests in a row: the first one's result stays on show until Done,
// but a request that was never announced dismisses it and gets its panel.
TEST(ApprovalControllerTest, ANewRequestAfterAnApprovedOneGetsItsPanel) {
    Road r;
    r.engine->pending = {plan("a")};
    r.pass();
    r.makeKey();
    r.armingClock.advance(ApprovalGate::armingDelay);
    r.button("approve")->click();
    ASSERT_TRUE(r.world.runUntil([&] { return r.panel() == nullptr; }));
    ASSERT_TRUE(r.model.result().has_value());

    r.engine->pending = {};
    r.pass();
    EXPECT_TRUE(r.model.result().has_value()) << "nothing new: the result stays";
    r.engine->pending = {plan("b")};
    r.pass();
    EXPECT_FALSE(r.model.result().has_value());
    ASSERT_NE(r.panel(), nullptr);
    EXPECT_EQ(r.controller.currentApproval(), "b");
}

TEST(ApprovalControllerTest, ApprovesOnlyAfterAFullDelayAsKeyAndNeverByKey) {
    Road r;
    r.engine->pending = {plan("a")};
    r.pass();
    r.makeKey();
    // 1400 ms is 100 short of the full 1500, so the click below must not reach the engine.
    r.armingClock.advance(1400ms);
    r.button("approve")->click();
    r.world.run();
    EXPECT_EQ(r.engine->count("approve:a"), 0u);

    // Losing and regaining key status: another full 1.5 s.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(r.panel(), &deactivate);
    r.makeKey();
    // The count starts over: the panel has now been key for 2800 ms in all, but only 1400 since it
    // became key again. The next 100 make it 1500 and enable the button.
    r.armingClock.advance(1400ms);
    r.button("approve")->click();
    r.world.run();
    EXPECT_EQ(r.engine->count("approve:a"), 0u);
    r.armingClock.advance(100ms);
    ASSERT_TRUE(r.button("approve")->isEnabled());

    // Space, even straight at the approve control, never approves.
    r.press(Qt::Key_Space, Qt::NoModifier, r.button("approve"));
    // Without a target the key goes to the deny button, so this shows that Space does not deny
    // either.
    r.press(Qt::Key_Space);
    EXPECT_EQ(r.engine->count("approve:a"), 0u);
    EXPECT_EQ(r.engine->count("deny:a"), 0u);

    r.button("approve")->click();
    ASSERT_TRUE(r.world.runUntil([&] { return r.mainShown == 1; }));
    EXPECT_EQ(r.engine->count("approve:a"), 1u);
    EXPECT_EQ(r.panel(), nullptr);
    EXPECT_EQ(r.controller.currentApproval(), std::nullopt);
}

TEST(ApprovalControllerTest, DenyKeysDenyOnceAndNothingWhileDeciding) {
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    // Qt reports Enter on the number pad as Key_Enter with KeypadModifier, apart from the main
    // Return key, so both are tried.
    for (const Key& k : {Key{Qt::Key_Escape, Qt::NoModifier}, Key{Qt::Key_Return, Qt::NoModifier},
                         Key{Qt::Key_Enter, Qt::KeypadModifier}}) {
        Road r;
        r.engine->pending = {plan("a")};
        r.pass();
        r.makeKey();
        // Two seconds is past the delay, so approve is armed. The click on it further down can
        // then be stopped only by the denial in progress.
        r.armingClock.advance(2s);
        r.press(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(r.engine->count("deny:a"), 0u) << "Ctrl passes the key on";

        // With the denial held open, the extra keys and clicks below meet a busy panel instead of
        // one that has already closed.
        r.engine->holding = true;
        r.press(k.key, k.modifiers);
        EXPECT_TRUE(r.panel()->state().busy());
        // While the denial runs: keys and both buttons do nothing.
        r.press(Qt::Key_Escape);
        r.press(Qt::Key_Return);
        r.button("approve")->click();
        r.button("deny")->click();
        r.world.run();
        EXPECT_EQ(r.engine->count("deny:a"), 1u) << k.key;
        EXPECT_EQ(r.engine->count("approve:a"), 0u);
        r.engine->release();
        r.world.run();
        EXPECT_EQ(r.panel(), nullptr);
        EXPECT_EQ(r.mainShown, 0) << "a denial only closes the panel";
    }
}

TEST(ApprovalControllerTest, FailedDenialShowsTheModelsErrorInThePanel) {
    Road r;
    r.engine->pending = {plan("a")};
    r.engine->denyAnswer = [](const std::string&) -> EngineResult<PlanStatus> {
        return fail(EngineError::planExpired());
    };
    r.pass();
    // No makeKey() and no waiting comes first: a denial works without arming.
    r.press(Qt::Key_Escape);
    ASSERT_NE(r.panel(), nullptr);
    EXPECT_FALSE(r.panel()->state().busy());
    ASSERT_TRUE(r.panel()->state().error().has_value());
    EXPECT_FALSE(r.panel()->state().error()->empty());
    // The failure ends up in the panel's own state and is not left in the model as a general error
    // message.
    EXPECT_EQ(r.model.errorMessage(), std::nullopt);
    IssueLabel* error = r.panel()->findChild<ApprovalView*>()->errorLabel();
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->message().toStdString(), *r.panel()->state().error());
    // The panel can be used again.
    r.engine->denyAnswer = [](const std::string& id) { return finished(id, PlanState::denied); };
    // A failed denial does not lock the panel: the same key asks the engine again, and this time
    // the answer closes it.
    r.press(Qt::Key_Escape);
    EXPECT_EQ(r.panel(), nullptr);
}

} // namespace
} // namespace bw
