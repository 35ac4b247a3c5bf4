/*
 * Drives AppServices over a real AppModel and ApprovalController, with fakes for the engine, the
 * fleet and the agent server, and judges it by the logs that the fakes and the shell hooks leave.
 * A test usually calls reconcileServices for the launch state and observeSettings to follow later
 * edits, then clears a log and edits the settings through change. That helper also runs the world,
 * so queued reactions are done before anything is expected. Approval passes come from a timer, so
 * a panel is awaited with panelOpens.
 */
#include "ui/AppServices.hpp"

#include "../app/ModelWorld.hpp"
#include "../app/ScriptedModel.hpp"
#include "ServiceFakes.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "preview/PreviewEngine.hpp"
#include "support/HandTimer.hpp"
#include "ui/ApprovalController.hpp"

#include <QAbstractButton>
#include <QApplication>

#include <gtest/gtest.h>

namespace bw {
namespace {

using World = test::BasicModelWorld<test::WidgetTestApp>;
using Log = std::vector<std::string>;

// A fixed time shared by the model, the plans and, outside preview, the approval controller, so
// expiry does not depend on when the test runs.
const Date now = Date::fromEpoch(1'800'000'000);

// A plan that can be shown for approval: it is awaiting an answer and expires 600 seconds after
// the fixed time, which never moves on.
Plan trashPlan(std::string id) {
    Plan p;
    p.id = std::move(id);
    p.action = CleanAction::trash;
    p.state = PlanState::awaitingApproval;
    p.expiresAt = now.adding(600);
    return p;
}

// The services over a model with a scripted engine (or the preview engine),
// a counting fleet model, a counting agent server (none in preview) and the
// real approval controller; the shell's and the model's steps are counted.
struct Services {
    // The order of the members matters, because they are destroyed in reverse: services goes
    // before the controller, the server and the model it was built on, and the world outlasts them
    // all.
    World world;
    // Created in preview too, although the model then talks to a PreviewEngine and nothing set on
    // this one has an effect.
    std::shared_ptr<test::PendingEngine> scripted = std::make_shared<test::PendingEngine>();
    std::shared_ptr<test::CountingFleet> fleet = std::make_shared<test::CountingFleet>();
    std::unique_ptr<AppModel> model;
    test::CountingAgentServer server;
    test::HandTimer::Clock armingClock;
    std::unique_ptr<ApprovalController> controller;
    std::unique_ptr<AppServices> services;
    Log steps;

    // The agent server pointer is null in preview. Without defaults the model gets a null store; a
    // test that needs failing saves passes its own.
    explicit Services(bool smoke = false, bool preview = false, std::shared_ptr<UserDefaults> defaults = nullptr) {
        if (preview) {
            model = std::make_unique<AppModel>(std::make_shared<PreviewEngine>(), fleet, defaults, world.executor(),
                                               [] { return now; });
        } else {
            model = std::make_unique<AppModel>(scripted, fleet, defaults, world.executor(), [] { return now; });
        }
        controller = std::make_unique<ApprovalController>(
            *model,
            ApprovalController::Hooks{.notify = [](const Plan&) {},
                                      .applicationActive = [] { return true; },
                                      .makeTimer = [this] { return std::make_unique<test::HandTimer>(armingClock); },
                                      .clock = [preview] { return preview ? PreviewEngine::now() : now; }});
        ServiceHooks hooks;
        hooks.reconcileMenuBar = [this] { steps.push_back("menuBar"); };
        hooks.reconcileSampling = [this] { steps.push_back("sampling"); };
        // Counts the pass and still forwards it to the model with its completion, so whoever asked
        // for the refresh hears when it ends.
        hooks.refreshReaders = [this](std::function<void()> done) {
            steps.push_back("readers");
            model->refreshReaders(std::move(done));
        };
        hooks.refreshAlerts = [this] { steps.push_back("alerts"); };
        // Approval passes every 50 ms, so a test sees the next one soon.
        services = std::make_unique<AppServices>(*model, *controller, preview ? nullptr : &server, smoke, hooks,
                                                 ServicePeriods{.approvals = std::chrono::milliseconds(50)});
        // Answers a denial with the same plan id in the denied state, as a finished decision.
        scripted->denyAnswer = [](const std::string& id) {
            PlanStatus status;
            status.planID = id;
            status.state = PlanState::denied;
            return EngineResult<PlanStatus>(status);
        };
    }

    // Edits the settings and then runs the world, because the reaction to a change is queued and
    // not done inside updateSettings.
    void change(const std::function<void(BWSettings&)>& edit) {
        model->updateSettings(edit);
        world.run();
    }
    // Runs until the approval loop's pass has shown a panel.
    bool panelOpens() {
        return world.runUntil([&] { return controller->panel() != nullptr; }, 3000);
    }
    int count(const std::string& step) const { return static_cast<int>(std::count(steps.begin(), steps.end(), step)); }
};

TEST(AppServicesTest, AgentServerRestartsOnlyWhenAccessOrPermissionChanges) {
    Services s;
    s.model->updateSettings([](BWSettings& b) { b.setAgentAccess(AgentAccess::statusOnly); });
    s.services->reconcileServices(); // launch: the stored configuration starts empty
    s.services->observeSettings();
    // One restart for both calls: observeSettings finds the configuration already applied and does
    // not start the server again.
    EXPECT_EQ(s.server.log, (Log{"stop", "start"}));
    EXPECT_TRUE(s.services->approvalLoopRunning());

    s.server.log.clear();
    s.change([](BWSettings& b) { b.setAgentAccess(AgentAccess::statusAndPlans); });
    EXPECT_EQ(s.server.log, (Log{"stop", "start"}));
    EXPECT_TRUE(s.server.serving);

    s.server.log.clear();
    // An edit that changes nothing and an edit of an unrelated setting must both leave the socket
    // alone.
    s.change([](BWSettings&) {});
    s.change([](BWSettings& b) { b.setFleetLabel("Desk"); });
    EXPECT_EQ(s.server.log, Log{});
    EXPECT_EQ(s.model->agentError(), std::nullopt);

    // A panel on screen, idle: access off turns the server off (no start
    // follows) and closes the panel.
    s.scripted->pending = {trashPlan("a")};
    ASSERT_TRUE(s.panelOpens());
    s.change([](BWSettings& b) { b.setAgentAccess(AgentAccess::off); });
    EXPECT_EQ(s.server.log, Log{"off"});
    EXPECT_FALSE(s.services->approvalLoopRunning());
    EXPECT_EQ(s.controller->panel(), nullptr);

    // Mid-decision, the panel stays until the decision ends.
    s.change([](BWSettings& b) { b.setAgentAccess(AgentAccess::statusAndPlans); });
    // The scripted engine still lists plan "a", so turning access back on brings its panel up
    // again.
    ASSERT_TRUE(s.panelOpens());
    // Keeps the engine's answer to the denial back, so the controller stays in the middle of its
    // decision when access is switched off.
    s.scripted->holding = true;
    s.controller->panel()->findChild<QAbstractButton*>(QStringLiteral("deny"))->click();
    s.world.run();
    ASSERT_TRUE(s.controller->deciding());
    s.scripted->holding = false;
    s.change([](BWSettings& b) { b.setAgentAccess(AgentAccess::off); });
    EXPECT_NE(s.controller->panel(), nullptr);
    // Delivers the held answer. The decision ends, and only now does the panel close.
    s.scripted->release();
    s.world.run();
    EXPECT_EQ(s.controller->panel(), nullptr);
}

// Access that could not be saved is not served: agents would be refused by
// the stored settings, so the socket stays as the store says.
TEST(AppServicesTest, AnAccessChangeThatWasNotSavedOpensNoSocket) {
    auto store = std::make_shared<test::CountingDefaults>();
    Services s(false, false, store);
    s.services->reconcileServices();
    s.services->observeSettings();
    s.server.log.clear();
    // From here the store refuses to save, so the access asked for below never becomes the stored
    // one.
    store->refuse = true;
    s.model->updateSettings([](BWSettings& b) { b.setAgentAccess(AgentAccess::statusAndPlans); },
                            UnreadableStore::setAside);
    s.world.run();
    EXPECT_EQ(s.server.log, Log{});
    EXPECT_FALSE(s.server.serving);
    // Once saving works again, the next access change starts the server as usual, so the refused
    // one left nothing stuck.
    store->refuse = false;
    s.change([](BWSettings& b) { b.setAgentAccess(AgentAccess::statusOnly); });
    EXPECT_EQ(s.server.log, (Log{"stop", "start"}));
}

TEST(AppServicesTest, FailingStartIsShownWithTheReasonAndNotRetriedUnchanged) {
    for (bool smoke : {false, true}) {
        Services s(smoke);
        // EACCES supplies the "Permission denied" at the end of the sentence; the name of the
        // failed step is not shown to the user.
        s.server.failure = SocketError("bind-agent", EACCES);
        s.model->updateSettings([](BWSettings& b) { b.setAgentAccess(AgentAccess::statusOnly); });
        // Only the first reconcile is captured, since that is where the start fails. Smoke mode
        // has no window to show the error in, so the sentence is also expected on standard error,
        // with a newline.
        testing::internal::CaptureStderr();
        s.services->reconcileServices();
        const std::string standardError = testing::internal::GetCapturedStderr();
        s.services->observeSettings();
        const std::string sentence = "Brimwell could not start the agent socket. Permission denied";
        EXPECT_EQ(s.model->agentError(), sentence);
        EXPECT_EQ(standardError, smoke ? sentence + "\n" : "");
        EXPECT_EQ(s.services->approvalLoopRunning(), !smoke) << "a failed socket does not stop approvals";

        s.server.log.clear();
        // Neither a second reconcile nor an unrelated edit tries the same failing configuration
        // again, and the error stays visible meanwhile.
        s.services->reconcileServices();
        s.change([](BWSettings& b) { b.setFleetLabel("Desk"); });
        EXPECT_EQ(s.server.log, Log{});
        EXPECT_EQ(s.model->agentError(), sentence);

        s.server.failure.reset();
        // This permission is part of the agent server's configuration, so changing it allows a new
        // attempt. The failure is gone by now, and a successful start clears the error.
        s.change([](BWSettings& b) { b.setAgentsMayAskToClean(false); });
        EXPECT_EQ(s.server.log, (Log{"stop", "start"}));
        EXPECT_EQ(s.model->agentError(), std::nullopt);
    }
}

TEST(AppServicesTest, SettingsReachTheFleetOnceAndSharingOffClearsReaders) {
    Services s;
    s.services->reconcileServices();
    s.services->observeSettings();
    // Reconciling and then observing must pass the settings on once, not twice.
    EXPECT_EQ(s.fleet->count("configure"), 1);
    EXPECT_FALSE(s.services->readerLoopRunning());

    s.steps.clear();
    s.change([](BWSettings& b) { b.setFleetSharing(true); });
    EXPECT_EQ(s.fleet->count("configure"), 2);
    EXPECT_TRUE(s.services->readerLoopRunning());
    EXPECT_EQ(s.count("readers"), 1);
    // One change, one reconcile task, in the shell's order; the reader
    // loop's first pass follows it.
    EXPECT_EQ(s.steps, (Log{"menuBar", "sampling", "alerts", "menuBar", "readers"}));

    s.change([](BWSettings& b) { b.setFleetPort(47611); });
    s.change([](BWSettings& b) { b.setFleetLabel("Desk"); });
    // Two calls so far plus one for the port and one for the label.
    EXPECT_EQ(s.fleet->count("configure"), 4);
    EXPECT_EQ(s.fleet->configured.back().fleetPort(), 47611);
    EXPECT_EQ(s.count("readers"), 1) << "the reader loop is not restarted";

    // Puts a reader and an error in place first, so that the empty values below show they were
    // cleared and were not just never set.
    s.model->setReaders({FleetReader{}});
    s.model->setFleetError("unreachable");
    s.change([](BWSettings& b) { b.setFleetSharing(false); });
    EXPECT_FALSE(s.services->readerLoopRunning());
    EXPECT_TRUE(s.model->readers().empty());
    EXPECT_EQ(s.model->fleetError(), std::nullopt);
}

TEST(AppServicesTest, FleetStreamsFeedTheModelTakingThePeerStreamBeforeStart) {
    Services s;
    // The status is put before anything listens and must still arrive once the updates start.
    s.fleet->sharing->put(FleetSharingStatus::listening("100.64.0.8", 47610));
    s.services->startFleetUpdates();
    s.world.run();
    // The peer stream is taken before start, so peers reported right after the start already have
    // a listener.
    EXPECT_EQ(s.fleet->log, (Log{"sharingUpdates", "updates", "start"}));
    EXPECT_EQ(s.model->sharingStatus(), FleetSharingStatus::listening("100.64.0.8", 47610));

    FleetPeerStatus peer;
    peer.peer.id = "p1";
    s.fleet->peers->put({peer});
    s.world.run();
    ASSERT_EQ(s.model->peers().size(), 1u);
    EXPECT_EQ(s.model->peers()[0].peer.id, "p1");
    // Only the peer list leads to these steps: the sharing status delivered earlier has added
    // none.
    EXPECT_EQ(s.steps, (Log{"alerts", "menuBar"}));
}

TEST(AppServicesTest, PreviewPollsApprovalsWithAccessOffAndSmokeRunsNothing) {
    {
        // The inner scope takes down this whole fixture, with its world, before the smoke one is
        // built.
        Services preview(false, true);
        // Guards the point of the case: the approval loop must run because of preview, not because
        // agents have access.
        ASSERT_EQ(preview.model->settings().agentAccess(), AgentAccess::off);
        preview.services->reconcileServices();
        EXPECT_TRUE(preview.services->approvalLoopRunning());
        EXPECT_TRUE(preview.panelOpens()) << "the sample request is shown";
    }
    Services smoke(true);
    // Access and sharing are both switched on, so what stays idle below does so because of smoke
    // mode and not for want of a setting.
    smoke.model->updateSettings([](BWSettings& b) {
        b.setAgentAccess(AgentAccess::statusAndPlans);
        b.setFleetSharing(true);
    });
    smoke.services->reconcileServices();
    smoke.services->observeSettings();
    smoke.services->startFleetUpdates();
    smoke.change([](BWSettings& b) { b.setFleetLabel("Desk"); });
    EXPECT_FALSE(smoke.services->readerLoopRunning());
    EXPECT_FALSE(smoke.services->approvalLoopRunning());
    // Empty means that the fleet was neither given settings nor asked for its streams nor started.
    EXPECT_EQ(smoke.fleet->log, Log{});
    EXPECT_EQ(smoke.count("alerts"), 0);
    EXPECT_EQ(smoke.count("readers"), 0);
    EXPECT_EQ(smoke.server.log, (Log{"stop", "start"})) << "the agent server still serves";
}

} // namespace
} // namespace bw
