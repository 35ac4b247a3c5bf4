/*
 * Runs the approval pass as a chain of callbacks: showPendingApproval() fetches the pending plans,
 * afterPending() applies the gate's verdict to the panel and the announcements, afterSpots()
 * fetches the backup status, and open() builds the panel. A PassContext shared by the callbacks
 * carries the data from step to step, and an ending pass calls its `done`. The panel's buttons
 * lead to decide(), which hands the plan to the model and closes the panel on success. panel_,
 * currentApproval_ and notified_ outlast a pass and are what the next one is judged against.
 */
#include "ui/ApprovalController.hpp"

#include "app/AppModel.hpp"
#include "app/CoreCall.hpp"
#include "ui/ApprovalPanel.hpp"
#include "ui/ApprovalView.hpp"

#include <QGuiApplication>

#include <utility>

namespace bw {

// What one pass carries across its waits.
struct ApprovalController::PassContext {
    std::function<bool()> cancelled;
    std::function<void()> done;
    Plan first;
    // Length of the pending list as this pass read it; requests arriving during the later waits
    // are not counted.
    int total = 0;
    AppModel::SpotsByItem spots;
    BackupStatus backup;
};

ApprovalController::ApprovalController(AppModel& model, Hooks hooks, QObject* parent)
    : QObject(parent), model_(model), hooks_(std::move(hooks)) {
    // Hooks left empty are filled here, since calling an empty std::function throws; the code
    // below calls them without checking.
    if (!hooks_.notify) hooks_.notify = [&model](const Plan& plan) { model.notifyApproval(plan); };
    if (!hooks_.showMain) hooks_.showMain = [] {};
    if (!hooks_.owner) hooks_.owner = [] { return nullptr; };
    if (!hooks_.applicationActive)
        hooks_.applicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    if (!hooks_.makeTimer) hooks_.makeTimer = [] { return makeQtArmingTimer(); };
    if (!hooks_.clock) hooks_.clock = systemWallClock();
    if (!hooks_.appearance) hooks_.appearance = [] { return Appearance::light; };
}

// The panel is created without a parent, so it is deleted here; the QPointer is null if it has
// already gone.
ApprovalController::~ApprovalController() { delete panel_.data(); }

bool ApprovalController::deciding() const { return panel_ && panel_->state().busy(); }

void ApprovalController::showPendingApproval(std::function<bool()> cancelled, std::function<void()> done) {
    // Here `done` runs before this function returns, so the caller must be ready for that.
    if (!ApprovalGate::passMayStart(model_.waking())) return done();
    auto pass = std::make_shared<PassContext>();
    pass->cancelled = std::move(cancelled);
    pass->done = std::move(done);
    auto engine = model_.engineHandle();
    callCore<std::vector<Plan>, NoError>(
        model_.events(), this,
        [engine]() -> asio::awaitable<Result<std::vector<Plan>, NoError>> {
            co_return Result<std::vector<Plan>, NoError>(co_await engine->pendingApprovals());
        },
        [this, pass](Result<std::vector<Plan>, NoError> pending) { afterPending(pass, std::move(*pending)); });
}

void ApprovalController::afterPending(std::shared_ptr<PassContext> pass, std::vector<Plan> pending) {
    if (!ApprovalGate::goOnWithPending(
            {pass->cancelled(), model_.waking(), model_.isPreview(), model_.settings().agentAccess()}))
        return pass->done();

    // Must come before the scene is built and before notified_ is replaced: the old set shows
    // which requests are new, and the scene must no longer count a result that was just dismissed.
    if (ApprovalGate::newRequestDismissesResult(pending, notified_, model_.result().has_value(),
                                                model_.review().has_value()))
        model_.setResult(std::nullopt);
    const ApprovalScene scene{currentApproval_, panel_ != nullptr, deciding(), model_.review().has_value(),
                              model_.result().has_value()};
    auto step = ApprovalGate::afterPending(pending, notified_, scene);
    notified_ = std::move(step.notified);
    for (auto index : step.notify) hooks_.notify(pending[index]);
    // The open panel stays on its plan; only its place in the queue is refreshed, as when a second
    // request arrives behind it.
    if (step.queue && panel_) panel_->state().updateQueue(step.queue->position, step.queue->total);
    // A further request while the panel is open: the panel comes to the front.
    if (panel_ && !step.notify.empty() && !step.close) panel_->bringToFront(hooks_.applicationActive());
    if (step.close) closeApproval();
    if (!step.loadFirst) return pass->done();

    // front() needs at least one plan, so the gate may ask for loadFirst only with a non-empty
    // list.
    pass->first = pending.front();
    pass->total = static_cast<int>(pending.size());
    // Loading the spots is not tied to this object's lifetime, hence the QPointer; once the
    // controller is gone the pass ends without `done`.
    model_.loadApprovalSpots(pass->first,
                             [controller = QPointer<ApprovalController>(this), pass](AppModel::SpotsByItem spots) {
                                 pass->spots = std::move(spots);
                                 if (controller) controller->afterSpots(pass);
                             });
}

void ApprovalController::afterSpots(std::shared_ptr<PassContext> pass) {
    if (!mayOpen(*pass)) return pass->done();
    auto engine = model_.engineHandle();
    callCore<BackupStatus, NoError>(
        model_.events(), this,
        [engine]() -> asio::awaitable<Result<BackupStatus, NoError>> {
            co_return Result<BackupStatus, NoError>(co_await engine->backupStatus());
        },
        [this, pass](Result<BackupStatus, NoError> backup) {
            pass->backup = std::move(*backup);
            // Checked again because a review, a result or the plan's expiry may have come up while
            // the backup status was fetched. `done` follows whether or not the panel opens.
            if (mayOpen(*pass)) open(*pass);
            pass->done();
        });
}

bool ApprovalController::mayOpen(const PassContext& pass) const {
    // The clock is read at each call, so a plan that was valid before a wait can be refused after
    // it.
    return ApprovalGate::mayOpen({pass.cancelled(), model_.waking(), panel_ != nullptr, model_.review().has_value(),
                                  model_.result().has_value(), pass.first.expiresAt, hooks_.clock()});
}

void ApprovalController::open(const PassContext& pass) {
    const Plan& plan = pass.first;
    const int total = pass.total;
    currentApproval_ = plan.id;
    auto* panel = new ApprovalPanel(hooks_.makeTimer());
    panel->setAppearance(hooks_.appearance());
    // The panel is for the front plan, so with three pending it starts as 1 of 3.
    panel->state().updateQueue(1, total);
    // The model's busy flag, mirrored while this panel exists; the state
    // drops repeated equal values.
    panel->state().setApprovalBlocked(model_.busy());
    // The panel is the context object, so the connection ends with it at the latest;
    // closeApproval() cuts it earlier, as the panel is deleted later.
    busyObservation_ = connect(&model_, &AppModel::busyChanged, panel,
                               [panel, &model = model_] { panel->state().setApprovalBlocked(model.busy()); });
    QPointer<ApprovalController> controller(this);
    QPointer<ApprovalPanel> weakPanel(panel);
    // The plan is copied because the pass is gone by the time a button is pressed. Both pointers
    // are weak, so a late press finds null instead of a deleted object.
    auto decideFor = [controller, weakPanel, plan](bool approve) {
        if (controller) controller->decide(plan, weakPanel, approve);
    };
    panel->setDeny([decideFor] { decideFor(false); });
    const auto& disk = model_.disk();
    ApprovalViewInputs inputs{plan,        model_.isPreview(), pass.spots,
                              pass.backup, model_.now(),       disk.has_value() && !disk->snapshots.empty()};
    // Deny is the first callback and approve the second; swapping them would turn a refusal into
    // an approval.
    panel->setContent(new ApprovalView(
        std::move(inputs), panel->state(), [decideFor] { decideFor(false); }, [decideFor] { decideFor(true); }));
    panel_ = panel;
    panel->present(hooks_.applicationActive(), hooks_.owner());
}

void ApprovalController::decide(const Plan& plan, const QPointer<ApprovalPanel>& panel, bool approve) {
    if (!panel) return;
    ApprovalGate& gate = panel->gate();
    if (!gate.mayDecide(approve, plan.action, model_.busy())) return;
    // Begun before the model is called, so that deciding() is already true while the model works
    // and a failure has a decision to end.
    gate.beginDecision();
    QPointer<ApprovalController> controller(this);
    auto finished = [controller, panel, approve](bool succeeded) {
        if (!controller) return;
        if (succeeded) {
            // Closes only the panel this decision came from; one opened for another plan in the
            // meantime stays.
            if (controller->panel_ == panel) controller->closeApproval();
            if (approve) controller->hooks_.showMain();
            return;
        }
        // The error is shown in the panel and then taken off the model, in that order, so that it
        // is read before it is cleared.
        if (panel) panel->gate().decisionFailed(controller->model_.errorMessage());
        controller->model_.setErrorMessage(std::nullopt);
    };
    if (approve) model_.apply(plan, true, finished);
    else model_.deny(plan, finished);
}

void ApprovalController::appearanceChanged(Appearance appearance) {
    if (panel_) panel_->setAppearance(appearance);
}

void ApprovalController::closeApproval() {
    if (panel_) {
        panel_->dismiss();
        // Deleted later, not at once, because this can run beneath a call from the panel's own
        // button. panel_ is cleared right away, so a following pass sees no panel.
        panel_->deleteLater();
    }
    disconnect(busyObservation_);
    panel_.clear();
    currentApproval_.reset();
}

} // namespace bw
