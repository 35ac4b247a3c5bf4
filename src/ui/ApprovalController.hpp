#pragma once
// The application's side of an agent's request to move items to the Trash:
// the pass that the approval loop runs every few seconds (find the pending
// plans, announce new ones, keep or close the panel on screen, open the
// first plan's panel when nothing else claims the screen), the panel's
// opening, and the decision behind its buttons. Every rule comes from
// ApprovalGate; this class carries the answers out. Main thread only.
//
// It owns at most one ApprovalPanel. The pass waits three times (the pending
// list, the plan's spots, the backup status) and re-checks after each wait.

#include "app/ApprovalGate.hpp"
#include "model/Plan.hpp"
#include "platform/Date.hpp"
#include "ui/ApprovalPanel.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace bw {

class AppModel;

class ApprovalController final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Announces a new request; default: the model's notification.
        std::function<void(const Plan&)> notify{};
        // Brings the main window up (after an approval, for its result).
        std::function<void()> showMain = [] {};
        // The window the panel stays above (the main window); default: none.
        std::function<QWidget*()> owner = [] { return nullptr; };
        // Whether the application is the active one; default: Qt's state.
        std::function<bool()> applicationActive{};
        // The arming timer of each new panel; default: a QTimer.
        std::function<std::unique_ptr<ArmingTimer>()> makeTimer{};
        // Light or dark for a new panel; default: light.
        std::function<Appearance()> appearance{};
        // The current time for the expiry check; default: the system clock.
        WallClock clock{};
    };

    ApprovalController(AppModel& model, Hooks hooks, QObject* parent = nullptr);
    ~ApprovalController() override;

    // One pass. `cancelled` is the loop's flag; `done` is called once when
    // the pass has ended (not at all when this controller is gone first).
    void showPendingApproval(std::function<bool()> cancelled, std::function<void()> done);
    // Hides the panel and forgets it and its plan; the announced set stays.
    void closeApproval();

    // A change of light or dark, for the open panel.
    void appearanceChanged(Appearance appearance);

    ApprovalPanel* panel() const { return panel_; }
    // True while the open panel's decision is in flight.
    bool deciding() const;
    const std::optional<std::string>& currentApproval() const { return currentApproval_; }
    const std::set<std::string>& notifiedApprovals() const { return notified_; }

private:
    struct PassContext;
    void afterPending(std::shared_ptr<PassContext> pass, std::vector<Plan> pending);
    void afterSpots(std::shared_ptr<PassContext> pass);
    bool mayOpen(const PassContext& pass) const;
    void open(const PassContext& pass);
    void decide(const Plan& plan, const QPointer<ApprovalPanel>& panel, bool approve);

    AppModel& model_;
    Hooks hooks_;
    QPointer<ApprovalPanel> panel_;
    std::optional<std::string> currentApproval_;
    std::set<std::string> notified_;
    QMetaObject::Connection busyObservation_;
};

} // namespace bw
