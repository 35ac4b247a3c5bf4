/*
 * Keeps the background services in step with the settings: the loop that refreshes readers, the
 * agent server, the approval polling and the fleet streams. Each settings signal queues
 * settingsChanged, which reads the current settings and lets the reconcile functions start, stop
 * or leave alone what is running. They may therefore be called repeatedly, and an unchanged
 * setting does not restart a service. Fleet values take another path, from latest-value streams
 * through takeSharing and takePeers into the model.
 */
#include "ui/AppServices.hpp"

#include "app/AppModel.hpp"
#include "app/ShellLoop.hpp"
#include "ui/ApprovalController.hpp"

#include <cstdio>
#include <utility>

namespace bw {

// Empty hooks are filled here so that later code can call them without a test. The exception is
// reportSocketFailure, which stays empty outside smoke mode and is tested before use. The defaults
// hold a reference to the model, which must outlive this object.
AppServices::AppServices(AppModel& model, ApprovalController& approvals, AgentServerControl* agentServer,
                         bool smokeMode, Hooks hooks, Periods periods, QObject* parent)
    : QObject(parent), model_(model), approvals_(approvals), agentServer_(agentServer), smoke_(smokeMode),
      hooks_(std::move(hooks)), periods_(periods) {
    if (!hooks_.reconcileMenuBar) hooks_.reconcileMenuBar = [] {};
    if (!hooks_.reconcileSampling) hooks_.reconcileSampling = [] {};
    if (!hooks_.refreshReaders)
        hooks_.refreshReaders = [&model](std::function<void()> done) { model.refreshReaders(std::move(done)); };
    if (!hooks_.updatePeers)
        hooks_.updatePeers = [&model](std::vector<FleetPeerStatus> peers) { model.updatePeers(std::move(peers)); };
    if (!hooks_.refreshAlerts) hooks_.refreshAlerts = [&model] { model.refreshAlerts(); };
    if (!hooks_.reportSocketFailure && smoke_)
        hooks_.reportSocketFailure = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

AppServices::~AppServices() {
    // The loops are children and would be deleted by QObject anyway, but only after this class's
    // members are gone. Disconnecting and deleting here ends their work while those members still
    // exist.
    for (const auto& connection : settingsObservation_) disconnect(connection);
    delete readerTask_.data();
    delete approvalTask_.data();
}

void AppServices::reconcileServices() {
    // All three steps work from this one reading of the settings, so they cannot act on different
    // states.
    const BWSettings settings = model_.settings();
    reconcileReaders(settings);
    reconcileAgentServer(settings);
    reconcileApprovalPolling(settings);
}

void AppServices::reconcileReaders(const BWSettings& settings) {
    if (!smoke_) model_.fleet().configure(settings);
    if (!smoke_ && settings.fleetSharing()) {
        // A running loop is kept, so an unrelated settings change does not restart its period.
        if (readerTask_) return;
        readerTask_ = new ShellLoop(
            periods_.readers,
            [refresh = hooks_.refreshReaders](std::function<void()> done) { refresh(std::move(done)); }, this);
        readerTask_->start();
        return;
    }
    if (readerTask_) {
        readerTask_->cancel();
        // Deletion waits for the event loop, in case a pass of this loop is still on the call
        // stack. The pointer is cleared at once so that switching sharing back on creates a new
        // loop.
        readerTask_->deleteLater();
        readerTask_.clear();
    }
    model_.setReaders({});
    model_.setFleetError(std::nullopt);
}

void AppServices::reconcileAgentServer(const BWSettings& settings) {
    const AgentConfiguration wanted{settings.agentAccess(), settings.agentsMayAskToClean()};
    // Both fields count: with access unchanged, a change of agentsMayAskToClean alone still
    // restarts the server.
    if (agentConfiguration_ == wanted) return;
    agentConfiguration_ = wanted;
    model_.setAgentError(std::nullopt);
    if (!agentServer_) return;
    if (wanted.access == AgentAccess::off) return agentServer_->turnOff();
    // stop() returns once the socket folder's lock is free, so the start
    // below can claim it again.
    agentServer_->stop();
    if (auto started = agentServer_->start(); !started) {
        // The configuration stays stored: an unchanged reconcile does not
        // retry; a change of access or permission does.
        const std::string sentence = agentSocketFailure(started.error());
        model_.setAgentError(sentence);
        if (hooks_.reportSocketFailure) hooks_.reportSocketFailure(sentence);
    }
}

void AppServices::reconcileApprovalPolling(const BWSettings& settings) {
    // A preview model polls for approvals even when agent access is off; smoke mode never polls.
    if (!smoke_ && (settings.agentAccess() != AgentAccess::off || model_.isPreview())) {
        if (approvalTask_) return;
        // The pass tests the loop's own cancel flag after each of its waits.
        auto self = std::make_shared<QPointer<ShellLoop>>();
        auto* loop = new ShellLoop(
            periods_.approvals,
            [controller = QPointer<ApprovalController>(&approvals_), self](std::function<void()> done) {
                // done is called even when the controller is gone, so the loop is told that this
                // pass has ended.
                if (!controller) return done();
                // The pass counts as cancelled when the loop was cancelled and also when it was
                // deleted, which leaves the QPointer null. The pointer is filled in before start,
                // so the first pass already sees its loop.
                controller->showPendingApproval([self] { return !*self || (*self)->cancelled(); }, std::move(done));
            },
            this);
        *self = loop;
        approvalTask_ = loop;
        loop->start();
        return;
    }
    stopApprovalPolling();
}

void AppServices::stopApprovalPolling() {
    // With no loop running, the function still goes on to close an open approval panel.
    if (approvalTask_) {
        approvalTask_->cancel();
        approvalTask_->deleteLater();
        approvalTask_.clear();
    }
    // A panel whose decision is in flight stays until the decision ends.
    if (!approvals_.deciding()) approvals_.closeApproval();
}

void AppServices::startFleetUpdates() {
    // A set sharing_ also marks that this has already run, so a second call makes no second
    // connection.
    if (smoke_ || sharing_) return;
    sharing_ = model_.fleet().sharingUpdates();
    connect(sharing_.get(), &LatestValueSignal::changed, this, &AppServices::takeSharing);
    // A status put before this connection is still waiting in the stream.
    QMetaObject::invokeMethod(this, &AppServices::takeSharing, Qt::QueuedConnection);

    // The peer stream is taken before the fleet model starts, so no update
    // of the start is missed.
    model_.fleet().updates(this, [this](Result<std::shared_ptr<FleetModel::PeerStream>, NoError> stream) {
        peers_ = std::move(*stream);
        model_.fleet().start(this, [this](Result<void, NoError>) {
            // A value that arrived during the start came before this connection, so its signal was
            // missed; the direct call that follows picks it up.
            connect(peers_.get(), &LatestValueSignal::changed, this, &AppServices::takePeers);
            takePeers();
        });
    });
}

void AppServices::takeSharing() {
    if (!sharing_) return;
    // take gives nothing when an earlier call already fetched the value, so an extra signal or the
    // queued first call does no harm.
    if (auto status = sharing_->take()) model_.setSharingStatus(std::move(*status));
}

void AppServices::takePeers() {
    if (!peers_) return;
    auto peers = peers_->take();
    if (!peers) return;
    // The model gets the new peers before the alerts are refreshed, and the menu bar comes last so
    // that it can show both results.
    hooks_.updatePeers(std::move(*peers));
    if (!smoke_) hooks_.refreshAlerts();
    hooks_.reconcileMenuBar();
}

void AppServices::observeSettings() {
    // Existing connections mean the signals are already observed; connecting again would run every
    // change twice.
    if (!settingsObservation_.empty()) return;
    for (auto signal : {&AppModel::settingsChanged, &AppModel::showMenuSizeChanged, &AppModel::didOnboardChanged})
        settingsObservation_.push_back(connect(&model_, signal, this, [this] {
            // Not here: one queued task per change, which runs once the
            // change is complete.
            QMetaObject::invokeMethod(this, &AppServices::settingsChanged, Qt::QueuedConnection);
        }));
}

void AppServices::settingsChanged() {
    hooks_.reconcileMenuBar();
    hooks_.reconcileSampling();
    reconcileServices();
    if (!smoke_) hooks_.refreshAlerts();
    // Runs a second time because the services and alerts above may have changed what the menu bar
    // shows since the first call.
    hooks_.reconcileMenuBar();
}

} // namespace bw
