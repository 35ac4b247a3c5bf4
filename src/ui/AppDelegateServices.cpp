// The services beside the engine: the agents' adapter, the fleet model and
// the agent server, made at construction and started at launch. The agent
// server's start and stop live here, in one place, so the settings-driven
// reconcile of the services can take their place whole.
#include "ui/AppDelegate.hpp"

#include "agent/AgentEngineFacade.hpp"
#include "agent/AgentRPC.hpp"
#include "agent/AgentServer.hpp"
#include "app/AppModel.hpp"
#include "ui/AppServices.hpp"
#include "ui/ApprovalRoad.hpp"
#include "app/PreviewFleetModel.hpp"
#include "engine/LiveEngine.hpp"
#include "model/AppInfo.hpp"

#include <cstdio>
#include <cstring>

namespace bw {
namespace {

// The fleet of a machine whose fleet is not wired yet: no paired machines,
// sharing off, and pairing refused with the sharing-off sentence.
class UnpairedFleetModel final : public FleetModel {
public:
    void updates(QObject* context, Completion<std::shared_ptr<PeerStream>, NoError> done) override {
        peers_->put({});
        deliverLater<std::shared_ptr<PeerStream>, NoError>(context, std::move(done), peers_);
    }
    std::shared_ptr<SharingStream> sharingUpdates() override { return sharing_; }
    void start(QObject* context, Finished done) override { deliverLater<void, NoError>(context, std::move(done), {}); }
    void stop() override {
        peers_->finish();
        sharing_->finish();
    }
    void setForeground(bool, QObject* context, Finished done) override {
        deliverLater<void, NoError>(context, std::move(done), {});
    }
    void refresh(QObject* context, Finished done) override { deliverLater<void, NoError>(context, std::move(done), {}); }
    void checkNow(QObject* context, Finished done) override { deliverLater<void, NoError>(context, std::move(done), {}); }
    void readers(QObject* context, Done<std::vector<FleetReader>> done) override {
        deliverLater<std::vector<FleetReader>, FleetError>(context, std::move(done), std::vector<FleetReader>{});
    }
    void configure(const BWSettings&) override {}
    void add(std::string, std::string, QObject* context, Done<void> done) override { refuse(context, std::move(done)); }
    void remove(std::string, QObject* context, Done<void> done) override { refuse(context, std::move(done)); }
    void pairingCode(QObject* context, Done<std::string> done) override {
        deliverLater<std::string, FleetError>(context, std::move(done), fail(FleetError(PairingError::sharingOff())));
    }
    void revoke(std::string, QObject* context, Done<void> done) override { refuse(context, std::move(done)); }

private:
    static void refuse(QObject* context, Done<void> done) {
        deliverLater<void, FleetError>(context, std::move(done), fail(FleetError(PairingError::sharingOff())));
    }
    std::shared_ptr<PeerStream> peers_ = std::make_shared<PeerStream>();
    std::shared_ptr<SharingStream> sharing_ = std::make_shared<SharingStream>();
};

} // namespace

void AppDelegate::makeLiveServices() {
    auto live = std::static_pointer_cast<LiveEngine>(engine_);
    auto facade = std::make_shared<AgentEngineFacade>(live);
    fleet_ = std::make_shared<UnpairedFleetModel>();
    // Read afresh at every request.
    agentRPC_ = std::make_shared<AgentRPC>(facade, [] { return BWSettings::load(); });
    agentServer_ = AgentServer::make(world_.events, AppInfo::socketURL(),
                                     [rpc = agentRPC_](std::string line, AgentPeer peer) {
                                         return rpc->reply(std::move(line), std::move(peer));
                                     });
}

void AppDelegate::makePreviewServices() { fleet_ = std::make_shared<PreviewFleetModel>(); }

void AppDelegate::startServices() {
    if (agentServer_) agentControl_ = std::make_unique<LiveAgentServerControl>(agentServer_);
    QPointer<AppDelegate> self(this);
    ApprovalRoad::Hooks road;
    road.showMain = [self] {
        if (self) self->showMain();
    };
    road.appearance = [self] { return self ? self->appearance() : Appearance::light; };
    approvals_ = std::make_unique<ApprovalRoad>(*model_, std::move(road));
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
