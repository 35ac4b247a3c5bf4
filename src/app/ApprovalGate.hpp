#pragma once
// ApprovalGate: every rule of the road by which an agent's Trash plan reaches
// the user and is approved or denied, free of windows and of the model. The
// approval pass and the panel window only carry its answers out.
//
// The pass decides from its inputs whom to notify, the queue place of the
// plan on screen, whether that plan's panel closes and whether the first plan
// may open one; it re-checks after each of its waits, since meanwhile the
// user, the settings or a sleep may have changed everything.
//
// The panel offers approval only after it has been the key window for
// armingDelay without a break (on a timer the gate is given); keys can only
// deny; while a decision is in flight every key and button does nothing.

#include "app/ApprovalState.hpp"
#include "model/AgentAccess.hpp"
#include "model/Plan.hpp"
#include "platform/Date.hpp"

#include <Qt>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw {

// A plan's place among the pending plans, counted from 1.
struct QueuePlace {
    int position = 1;
    int total = 1;
    friend bool operator==(const QueuePlace&, const QueuePlace&) = default;
};

// What the pass sees of the shell and the model once the pending list is in.
struct ApprovalScene {
    std::optional<std::string> shownPlan; // the plan of the open panel, if any
    bool panelOpen = false;
    bool deciding = false;      // the open panel's decision is in flight
    bool reviewShowing = false; // the interface's own cleanup review
    bool resultShowing = false; // a cleanup result
};

// What one pass does with the pending list, in this order.
struct ApprovalPassStep {
    std::vector<std::size_t> notify; // plans to announce, as indexes into the list
    std::set<std::string> notified;  // the announced set afterwards
    std::optional<QueuePlace> queue; // the open panel's new place
    bool close = false;              // the open panel's plan has left the list
    bool loadFirst = false;          // go on with the first plan: load its details, then open it
};

// Re-checked right after the pending list arrives.
struct ApprovalPassCheck {
    bool cancelled = false;
    bool waking = false;
    bool preview = false;
    AgentAccess access = AgentAccess::off;
};

// Re-checked after each later wait (the plan's spots, the backup status).
struct ApprovalOpenCheck {
    bool cancelled = false;
    bool waking = false;
    bool panelOpen = false;
    bool reviewShowing = false;
    bool resultShowing = false;
    Date expiresAt{};
    Date now{};
};

// What the panel does with a key before any of its children sees it.
enum class ApprovalKey {
    passOn,  // ordinary handling
    deny,    // the panel denies
    swallow, // consumed, nothing happens
};

// A one-shot delay that can be restarted and cancelled; the panel uses a
// QTimer, tests a timer they drive by hand. start() replaces a pending delay.
class ArmingTimer {
public:
    virtual ~ArmingTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fired) = 0;
    virtual void cancel() = 0;
};

// The real timer, on the calling thread's event loop.
std::unique_ptr<ArmingTimer> makeQtArmingTimer();

class ApprovalGate {
public:
    static constexpr std::chrono::milliseconds armingDelay{1500};

    // --- The pass

    // Before the first wait: nothing happens while the machine goes to sleep.
    static bool passMayStart(bool waking) { return !waking; }
    // After the pending list: outside preview mode, agent access must be on.
    static bool goOnWithPending(const ApprovalPassCheck& check);
    static ApprovalPassStep afterPending(const std::vector<Plan>& pending, const std::set<std::string>& notified,
                                         const ApprovalScene& scene);
    // A cleanup result on show holds back the approval panel, but only until
    // a request arrives that was not announced before: that one dismisses the
    // result (its outcome stays in the history) so its panel can open.
    static bool newRequestDismissesResult(const std::vector<Plan>& pending, const std::set<std::string>& notified,
                                          bool resultShowing, bool reviewShowing);
    // After each later wait: whether the first plan's panel may still open.
    static bool mayOpen(const ApprovalOpenCheck& check);

    // --- One panel, over its state

    ApprovalGate(ApprovalState& state, std::unique_ptr<ArmingTimer> timer);
    ApprovalGate(const ApprovalGate&) = delete;
    ApprovalGate& operator=(const ApprovalGate&) = delete;

    // Key status and visibility, as the window reports them.
    void becameKey();
    void resignedKey();
    void setVisible(bool visible) { visible_ = visible; }
    bool isKey() const { return key_; }

    // Whether a press of approve or deny is carried out now.
    bool mayDecide(bool approve, CleanAction action, bool modelBusy) const;
    // A decision starts: busy, and the last error cleared.
    void beginDecision();
    // A decision failed: the model's error goes into the panel, which stays
    // open for another try. The caller clears the model's error after this.
    void decisionFailed(std::optional<std::string> modelError);

    ApprovalKey key(int key, Qt::KeyboardModifiers modifiers) const;

private:
    ApprovalState& state_;
    std::unique_ptr<ArmingTimer> timer_;
    bool key_ = false;
    bool visible_ = false;
};

} // namespace bw
