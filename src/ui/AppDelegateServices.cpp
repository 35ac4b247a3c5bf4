// The services beside the engine: the agents' adapter, the fleet model and
// the agent server, made at construction and started at launch. The agent
// server's start and stop live here, in one place, so the settings-driven
// reconcile of the services can take their place whole.
#include "agent/AgentEngineFacade.hpp"
#include "agent/AgentRPC.hpp"
#include "agent/AgentServer.hpp"
#include "app/AppModel.hpp"
#include "app/LiveFleetModel.hpp"
#include "app/PreviewFleetModel.hpp"
#include "engine/LiveEngine.hpp"
#include "model/AppInfo.hpp"
#include "ui/AppDelegate.hpp"
#include "ui/AppServices.hpp"
#include "ui/ApprovalController.hpp"
#include "ui/MainWindow.hpp"

#include <cstdio>

namespace bw {

void AppDelegate::makeLiveServices() {
    auto live = std::static_pointer_cast<LiveEngine>(engine_);
    auto facade = std::make_shared<AgentEngineFacade>(live);
    auto fleet = std::make_shared<LiveFleetModel>(facade, world_.events, world_.workers);
    fleet_ = fleet;
    // Settings are read afresh at every request; the fleet status is the poller's current view.
    agentRPC_ = std::make_shared<AgentRPC>(
        facade, [] { return BWSettings::load(); }, [poller = fleet->poller()] { return poller->status(); });
    if (!options_.windows) agentRPC_->refuseApprovalsWithoutDisplay();
    agentServer_ = AgentServer::make(
        world_.events, AppInfo::socketURL(),
        [rpc = agentRPC_](std::string line, AgentPeer peer) { return rpc->reply(std::move(line), std::move(peer)); },
        AgentServerDeadlines{}, options_.supportClaim);
}

void AppDelegate::makePreviewServices() { fleet_ = std::make_shared<PreviewFleetModel>(); }

void AppDelegate::startServices() {
    if (agentServer_) agentControl_ = std::make_unique<LiveAgentServerControl>(agentServer_);
    QPointer<AppDelegate> self(this);
    ApprovalController::Hooks approvalHooks;
    approvalHooks.showMain = [self] {
        if (self) self->showMain();
    };
    approvalHooks.appearance = [self] { return self ? self->appearance() : Appearance::light; };
    approvalHooks.owner = [self]() -> QWidget* { return self ? self->mainWindow() : nullptr; };
    approvals_ = std::make_unique<ApprovalController>(*model_, std::move(approvalHooks));
    ServiceHooks hooks;
    hooks.reconcileMenuBar = [self] {
        if (self) self->reconcileMenuBar();
    };
    hooks.reconcileSampling = [self] {
        if (self) self->reconcileSampling();
    };
    if (options_.reportOnStandardError)
        hooks.reportSocketFailure = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    services_ =
        std::make_unique<AppServices>(*model_, *approvals_, agentControl_.get(), options_.smoke, std::move(hooks));
    services_->reconcileServices();
    services_->observeSettings();
    if (!options_.smoke) services_->startFleetUpdates();
}

void AppDelegate::stopServices() {
    // The loops end first, then the panel, so no pass opens another.
    services_.reset();
    approvals_.reset();
    // Removes the socket and releases the folder's lock; clients end at once
    // and retire on the event loop.
    if (agentServer_) agentServer_->stop();
    if (fleet_) fleet_->stop();
}

} // namespace bw
