#pragma once
// The windowed application's services kept in line with the settings: the
// fleet model gets every settings record and this machine's readers are
// refreshed while sharing is on; the agent server is restarted whenever the
// agent access level or the permission to ask for cleanup changes; the
// approval loop runs while agents may ask (always on sample data); the fleet
// model's peer and sharing streams feed the application model; and a change
// of the settings, the menu-size choice or the onboarding flag re-runs the
// reconcile steps once, after the new value is stored.
//
// reconcileServices() compares what it wants with what it last set up and
// does nothing when nothing changed, so it may run on every event. The
// loops sleep after each pass (ShellLoop). Smoke mode runs no loop, stream
// or alert. Main thread only.

#include "app/AgentServerControl.hpp"
#include "app/FleetModel.hpp"
#include "app/ShellLoop.hpp"
#include "model/AgentAccess.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bw {

class AppModel;
class ApprovalController;

// What the services ask of the shell, and the model's steps they run.
struct ServiceHooks {
    std::function<void()> reconcileMenuBar = [] {};
    std::function<void()> reconcileSampling = [] {};
    // The model's steps the services run; empty: the model's own
    // refreshReaders(), updatePeers() and refreshAlerts().
    std::function<void(std::function<void()>)> refreshReaders{};
    std::function<void(std::vector<FleetPeerStatus>)> updatePeers{};
    std::function<void()> refreshAlerts{};
    // Where a failed agent socket is also reported besides the model's
    // agent error; empty: a line on standard error in smoke mode, nowhere
    // otherwise.
    std::function<void(const std::string&)> reportSocketFailure{};
};

struct ServicePeriods {
    std::chrono::milliseconds readers{30'000};
    std::chrono::milliseconds approvals{5'000};
};

class AppServices final : public QObject {
    Q_OBJECT
public:
    using Hooks = ServiceHooks;
    using Periods = ServicePeriods;

    // `agentServer` is null where there is none (preview mode).
    AppServices(AppModel& model, ApprovalController& approvals, AgentServerControl* agentServer, bool smokeMode,
                Hooks hooks = {}, Periods periods = {}, QObject* parent = nullptr);
    ~AppServices() override;

    void reconcileServices();
    void observeSettings();
    // The peer and sharing streams, until this object goes; never in smoke mode.
    void startFleetUpdates();

    bool readerLoopRunning() const { return readerTask_ != nullptr; }
    bool approvalLoopRunning() const { return approvalTask_ != nullptr; }

private:
    struct AgentConfiguration {
        AgentAccess access;
        bool mayAsk;
        friend bool operator==(const AgentConfiguration&, const AgentConfiguration&) = default;
    };

    void reconcileReaders(const BWSettings& settings);
    void reconcileAgentServer(const BWSettings& settings);
    void reconcileApprovalPolling(const BWSettings& settings);
    void stopApprovalPolling();
    void takeSharing();
    void takePeers();
    void settingsChanged();

    AppModel& model_;
    ApprovalController& approvals_;
    AgentServerControl* agentServer_;
    bool smoke_;
    Hooks hooks_;
    Periods periods_;
    std::optional<AgentConfiguration> agentConfiguration_;
    QPointer<ShellLoop> readerTask_;
    QPointer<ShellLoop> approvalTask_;
    std::shared_ptr<FleetModel::SharingStream> sharing_;
    std::shared_ptr<FleetModel::PeerStream> peers_;
    std::vector<QMetaObject::Connection> settingsObservation_;
};

} // namespace bw
