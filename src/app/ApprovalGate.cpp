/*
 * Decides when a pending plan is announced, shown, approved or denied. The static functions are
 * pure: they judge one pass from the values handed in, and the caller keeps the returned announced
 * set for the next pass. The rest works on one panel's ApprovalState: gaining key status starts a
 * delay whose end arms the panel, losing it disarms at once, and mayDecide reads the outcome.
 */
#include "app/ApprovalGate.hpp"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace bw {

namespace {

class QtArmingTimer final : public ArmingTimer {
public:
    QtArmingTimer() {
        timer_.setSingleShot(true);
        // Qt's default coarse timers may fire about 5 percent early, which would cut 1500 ms to
        // about 1425; a precise one does not.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Taken out first: the callback may start the timer again.
            auto fired = std::exchange(fired_, nullptr);
            if (fired) fired();
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fired) override {
        fired_ = std::move(fired);
        timer_.start(delay);
    }
    void cancel() override {
        timer_.stop();
        fired_ = nullptr;
    }

private:
    QTimer timer_;
    std::function<void()> fired_;
};

} // namespace

std::unique_ptr<ArmingTimer> makeQtArmingTimer() { return std::make_unique<QtArmingTimer>(); }

bool ApprovalGate::goOnWithPending(const ApprovalPassCheck& check) {
    if (check.cancelled || check.waking) return false;
    return check.preview || check.access != AgentAccess::off;
}

ApprovalPassStep ApprovalGate::afterPending(const std::vector<Plan>& pending, const std::set<std::string>& notified,
                                            const ApprovalScene& scene) {
    ApprovalPassStep step;
    // Only plans still pending stay announced, so one that leaves and comes
    // back is announced again.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const Plan& plan = pending[i];
        if (plan.action != CleanAction::trash) continue;
        // The insert fails for an identifier listed twice, so a duplicate is announced once.
        if (step.notified.insert(plan.id).second && !notified.contains(plan.id)) step.notify.push_back(i);
    }
    bool panelOpen = scene.panelOpen;
    if (scene.shownPlan) {
        const auto shown =
            std::find_if(pending.begin(), pending.end(), [&](const Plan& plan) { return plan.id == *scene.shownPlan; });
        if (shown != pending.end()) {
            // The place counts the whole list, not just Trash plans: the plan at index 2 of 5
            // shows as 3 of 5.
            if (scene.panelOpen)
                step.queue =
                    QueuePlace{static_cast<int>(shown - pending.begin()) + 1, static_cast<int>(pending.size())};
        } else if (!(scene.panelOpen && scene.deciding)) {
            // Reached when the shown plan has left the list, unless its own decision is still in
            // flight. Clearing the local flag lets the next plan load in this same pass.
            step.close = true;
            panelOpen = false;
        }
    }
    step.loadFirst = !pending.empty() && !panelOpen && !scene.reviewShowing && !scene.resultShowing;
    return step;
}

bool ApprovalGate::newRequestDismissesResult(const std::vector<Plan>& pending, const std::set<std::string>& notified,
                                             bool resultShowing, bool reviewShowing) {
    if (!resultShowing || reviewShowing) return false;
    for (const Plan& plan : pending)
        if (!notified.count(plan.id)) return true;
    return false;
}

bool ApprovalGate::mayOpen(const ApprovalOpenCheck& check) {
    return !check.cancelled && !check.waking && !check.panelOpen && !check.reviewShowing && !check.resultShowing &&
           check.expiresAt > check.now;
}

ApprovalGate::ApprovalGate(ApprovalState& state, std::unique_ptr<ArmingTimer> timer)
    : state_(state), timer_(std::move(timer)) {}

void ApprovalGate::becameKey() {
    key_ = true;
    state_.setArmed(false);
    timer_->cancel();
    timer_->start(armingDelay, [this] {
        // Both flags are read when the delay ends, not when it starts, so a panel that is not
        // visible by then stays unarmed.
        if (key_ && visible_) state_.setArmed(true);
    });
}

void ApprovalGate::resignedKey() {
    key_ = false;
    timer_->cancel();
    state_.setArmed(false);
}

bool ApprovalGate::mayDecide(bool approve, CleanAction action, bool modelBusy) const {
    if (state_.busy()) return false;
    // Denying needs only that no decision is in flight; arming, key status and a busy model
    // restrict approval alone.
    if (!approve) return true;
    return state_.armed() && key_ && !modelBusy && action == CleanAction::trash;
}

void ApprovalGate::beginDecision() {
    state_.setBusy(true);
    state_.setError(std::nullopt);
}

void ApprovalGate::decisionFailed(std::optional<std::string> modelError) {
    // The error is stored before busy is cleared, so whoever reacts to busyChanged already reads
    // the new error.
    state_.setError(std::move(modelError));
    state_.setBusy(false);
}

ApprovalKey ApprovalGate::key(int key, Qt::KeyboardModifiers modifiers) const {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Control is tested before busy, so these combinations pass on even during a decision.
        if (modifiers.testFlag(Qt::ControlModifier)) return ApprovalKey::passOn;
        return state_.busy() ? ApprovalKey::swallow : ApprovalKey::deny;
    // A focused button clicks on Space (or Select): no key may approve.
    case Qt::Key_Space:
    case Qt::Key_Select: return ApprovalKey::swallow;
    default: return ApprovalKey::passOn;
    }
}

} // namespace bw
