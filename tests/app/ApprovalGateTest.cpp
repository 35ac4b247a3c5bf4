/*
 * Checks the rules by which requested plans reach the approval panel and are decided there. Static
 * functions take the pending plans, those already announced and what is on screen, and work out
 * what to announce, close or open next, with further checks after each wait. A gate object then
 * guards the open panel: it arms approval after a full delay as key and visible, tells whether a
 * decision may be made, and sorts key presses. It shares its state object with the tests, which
 * read the armed, busy and error values from there.
 */
#include "app/ApprovalGate.hpp"

#include "support/HandTimer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace bw {
namespace {

using namespace std::chrono_literals;
using test::HandTimer;

Plan plan(std::string id, CleanAction action = CleanAction::trash) {
    Plan p;
    p.id = std::move(id);
    p.action = action;
    return p;
}

// A step names plans by their index in the pending list. Turning them into ids lets the rows state
// what is announced in readable form.
std::vector<std::string> ids(const std::vector<Plan>& pending, const std::vector<std::size_t>& indexes) {
    std::vector<std::string> out;
    for (auto i : indexes) out.push_back(pending[i].id);
    return out;
}

// One pass's decisions once the pending list is in, row by row.
TEST(ApprovalGateTest, PassStepTable) {
    const auto d = CleanAction::delete_;
    struct Row {
        const char* name;
        std::vector<Plan> pending;
        std::set<std::string> notified;
        // In the rows, the scene gives the plan on the panel, whether the panel is open, whether a
        // decision is running, and whether a review or a result is showing.
        ApprovalScene scene;
        std::vector<std::string> notify;
        std::set<std::string> notifiedAfter;
        std::optional<QueuePlace> queue;
        bool close;
        bool loadFirst;
    };
    // The announced set is cut down to the plans still pending, which is why a plan that returns
    // is announced again. The queue place counts from one, so b in a list of a and b is 2 of 2,
    // and it is empty when the panel's plan is not pending.
    const std::vector<Row> rows = {
        {"three new plans: all announced, the first goes on",
         {plan("a"), plan("b"), plan("c")},
         {},
         {},
         {"a", "b", "c"},
         {"a", "b", "c"},
         std::nullopt,
         false,
         true},
        {"the same plans again with the first on screen: nothing new",
         {plan("a"), plan("b"), plan("c")},
         {"a", "b", "c"},
         {"a", true},
         {},
         {"a", "b", "c"},
         QueuePlace{1, 3},
         false,
         false},
        {"a delete plan is never announced but still heads the queue",
         {plan("x", d), plan("a")},
         {},
         {},
         {"a"},
         {"a"},
         std::nullopt,
         false,
         true},
        {"a plan that left and came back is announced again",
         {plan("a"), plan("b")},
         {"b"},
         {"b", true},
         {"a"},
         {"a", "b"},
         QueuePlace{2, 2},
         false,
         false},
        {"plans that left are forgotten",
         {plan("c")},
         {"a", "b", "c"},
         {"c", true},
         {},
         {"c"},
         QueuePlace{1, 1},
         false,
         false},
        {"the second vanishes: the total shrinks, nothing reopens",
         {plan("a"), plan("c")},
         {"a", "b", "c"},
         {"a", true},
         {},
         {"a", "c"},
         QueuePlace{1, 2},
         false,
         false},
        {"the shown plan vanishes: its panel closes and the next may open",
         {plan("b"), plan("c")},
         {"a", "b", "c"},
         {"a", true},
         {},
         {"b", "c"},
         std::nullopt,
         true,
         true},
        {"the shown plan vanishes mid-decision: the panel stays",
         {plan("b")},
         {"a", "b"},
         {"a", true, true},
         {},
         {"b"},
         std::nullopt,
         false,
         false},
        {"the list empties: the panel closes", {}, {"a"}, {"a", true}, {}, {}, std::nullopt, true, false},
        {"a review on screen holds the panel back",
         {plan("a")},
         {},
         {std::nullopt, false, false, true, false},
         {"a"},
         {"a"},
         std::nullopt,
         false,
         false},
        {"a result on screen holds the panel back",
         {plan("a")},
         {"a"},
         {std::nullopt, false, false, false, true},
         {},
         {"a"},
         std::nullopt,
         false,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Closing and loading can come from the same step: when the shown plan is gone, its panel
        // closes and the next plan may load at once. A running decision blocks both.
        const auto step = ApprovalGate::afterPending(row.pending, row.notified, row.scene);
        EXPECT_EQ(ids(row.pending, step.notify), row.notify);
        EXPECT_EQ(step.notified, row.notifiedAfter);
        EXPECT_EQ(step.queue, row.queue);
        EXPECT_EQ(step.close, row.close);
        EXPECT_EQ(step.loadFirst, row.loadFirst);
    }
}

// The re-checks after the waits: the first plan opens only while nothing
// else claims the screen and it has not expired.
// A result on show holds panels back only until a request arrives that was
// never announced; the user's own review always holds them back.
TEST(ApprovalGateTest, ANewRequestDismissesAShownResult) {
    struct Row {
        std::vector<Plan> pending;
        std::set<std::string> notified;
        bool result, review, dismiss;
    };
    // One unannounced plan is enough: with a already announced and b new, the result goes. With
    // nothing new or no result showing there is nothing to dismiss, and a review keeps the answer
    // false even for a new plan.
    const std::vector<Row> rows = {
        {{plan("a")}, {}, true, false, true},     {{plan("a"), plan("b")}, {"a"}, true, false, true},
        {{plan("a")}, {"a"}, true, false, false}, {{}, {}, true, false, false},
        {{plan("a")}, {}, false, false, false},   {{plan("a")}, {}, true, true, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(ApprovalGate::newRequestDismissesResult(r.pending, r.notified, r.result, r.review), r.dismiss) << i;
    }
}

TEST(ApprovalGateTest, ChecksAfterTheWaits) {
    const Date now = Date::fromEpoch(1000);
    EXPECT_FALSE(ApprovalGate::passMayStart(true));
    EXPECT_TRUE(ApprovalGate::passMayStart(false));

    struct Pending {
        ApprovalPassCheck check;
        bool goOn;
    };
    // Either of the first two flags stops the pass, even in a preview with access granted.
    // Otherwise the pass goes on if access is not off or if this is a preview.
    for (const auto& [check, goOn] : std::vector<Pending>{
             {{false, false, false, AgentAccess::statusOnly}, true},
             {{false, false, false, AgentAccess::off}, false},
             {{false, false, true, AgentAccess::off}, true}, // preview runs without agent access
             {{true, false, true, AgentAccess::statusAndPlans}, false},
             {{false, true, true, AgentAccess::statusAndPlans}, false},
         })
        EXPECT_EQ(ApprovalGate::goOnWithPending(check), goOn);

    // The one combination that may open, expiring a second from now. Each check below changes a
    // single field of it, so a failure points to that field.
    const ApprovalOpenCheck valid{false, false, false, false, false, now.adding(1), now};
    EXPECT_TRUE(ApprovalGate::mayOpen(valid));
    auto with = [&](auto change) {
        auto c = valid;
        change(c);
        return ApprovalGate::mayOpen(c);
    };
    // A plan expiring exactly now has already expired, so the expiry must lie strictly in the
    // future.
    EXPECT_FALSE(with([&](auto& c) { c.expiresAt = now; }));
    EXPECT_FALSE(with([&](auto& c) { c.expiresAt = now.adding(-60); }));
    EXPECT_FALSE(with([](auto& c) { c.cancelled = true; }));
    EXPECT_FALSE(with([](auto& c) { c.waking = true; }));
    EXPECT_FALSE(with([](auto& c) { c.panelOpen = true; }));
    EXPECT_FALSE(with([](auto& c) { c.reviewShowing = true; }));
    EXPECT_FALSE(with([](auto& c) { c.resultShowing = true; }));
}

// The order of the fields matters. The gate refers to the state and its timer uses the clock, so
// both must be built before the gate and outlive it.
struct PanelGate {
    ApprovalState state;
    HandTimer::Clock clock;
    ApprovalGate gate{state, std::make_unique<HandTimer>(clock)};
};

TEST(ApprovalGateTest, ArmsOnlyAfterAFullDelayAsKeyAndVisible) {
    PanelGate p;
    p.gate.setVisible(true);
    p.gate.becameKey();
    // One millisecond short of the 1500 the delay takes, so the next step shows the exact moment
    // of arming.
    p.clock.advance(1499ms);
    EXPECT_FALSE(p.state.armed());
    p.clock.advance(1ms);
    EXPECT_TRUE(p.state.armed());

    // Losing key disarms at once; regaining it needs another full delay.
    p.gate.resignedKey();
    EXPECT_FALSE(p.state.armed());
    p.clock.advance(5s);
    EXPECT_FALSE(p.state.armed());
    p.gate.becameKey();
    p.clock.advance(1400ms);
    p.gate.resignedKey();
    p.gate.becameKey();
    // Two stretches of 1400 ms as key add up to 2800, but neither is a full delay, so they must
    // not be added together. Another 100 ms completes 1500 since the panel last became key.
    p.clock.advance(1400ms);
    EXPECT_FALSE(p.state.armed()) << "the delay restarts on every becoming key";
    p.clock.advance(100ms);
    EXPECT_TRUE(p.state.armed());

    // Becoming key again while armed disarms and starts over.
    p.gate.becameKey();
    EXPECT_FALSE(p.state.armed());
    // A panel hidden when the delay ends stays unarmed.
    p.gate.setVisible(false);
    // Well past the 1500 ms since the panel last became key, so the delay has ended and only the
    // hidden panel keeps it unarmed.
    p.clock.advance(2s);
    EXPECT_FALSE(p.state.armed());
}

// Losing key, not being armed, a busy model and a delete plan each block approval but leave
// denying possible. Only a decision already running blocks both.
TEST(ApprovalGateTest, ApproveNeedsEveryConditionDenyOnlyIdleness) {
    struct Row {
        bool key, armed, modelBusy, busy;
        CleanAction action;
        bool approve, deny;
    };
    const auto t = CleanAction::trash;
    for (const auto& r : std::vector<Row>{
             {true, true, false, false, t, true, true},
             {true, false, false, false, t, false, true},
             {false, true, false, false, t, false, true},
             {true, true, true, false, t, false, true},
             {true, true, false, false, CleanAction::delete_, false, true},
             {true, true, false, true, t, false, false},
         }) {
        PanelGate p;
        p.gate.setVisible(true);
        // Arming needs the panel to be key, so a row that is armed but not key first becomes key,
        // waits out the delay and then loses key again.
        if (r.key || r.armed) p.gate.becameKey();
        if (r.armed) p.clock.advance(ApprovalGate::armingDelay);
        if (!r.key) p.gate.resignedKey();
        // Losing key has just disarmed the state, so the flag is put back by hand to reach a
        // combination the gate would not produce itself.
        if (r.armed && !r.key) p.state.setArmed(true); // a stale flag must not be enough
        p.state.setBusy(r.busy);
        EXPECT_EQ(p.gate.mayDecide(true, r.action, r.modelBusy), r.approve)
            << r.key << r.armed << r.modelBusy << r.busy;
        EXPECT_EQ(p.gate.mayDecide(false, r.action, r.modelBusy), r.deny);
    }
}

TEST(ApprovalGateTest, DecisionFailureKeepsThePanelUsable) {
    PanelGate p;
    p.state.setError("old");
    // Starting a decision marks the panel busy and removes the message of an earlier failure, so
    // an old error is not shown next to a new attempt.
    p.gate.beginDecision();
    EXPECT_TRUE(p.state.busy());
    EXPECT_EQ(p.state.error(), std::nullopt);
    // The failure must also end the busy state. While that is set neither approving nor denying is
    // allowed, and the panel would be stuck.
    p.gate.decisionFailed("The plan expired.");
    EXPECT_FALSE(p.state.busy());
    EXPECT_EQ(p.state.error(), "The plan expired.");
}

// No key approves: the three deny keys deny unless Ctrl is held, nothing
// while a decision runs, and Space is always swallowed.
TEST(ApprovalGateTest, KeyTable) {
    using K = ApprovalKey;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        K idle, busy;
    };
    // Ctrl makes the deny keys pass on even during a decision, while Shift and the keypad modifier
    // change nothing. Space ranks above Ctrl and is swallowed with or without it.
    for (const auto& r : std::vector<Row>{
             {Qt::Key_Return, none, K::deny, K::swallow},
             {Qt::Key_Escape, none, K::deny, K::swallow},
             {Qt::Key_Enter, Qt::KeypadModifier, K::deny, K::swallow},
             {Qt::Key_Return, Qt::ShiftModifier, K::deny, K::swallow},
             {Qt::Key_Return, Qt::ControlModifier, K::passOn, K::passOn},
             {Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier, K::passOn, K::passOn},
             {Qt::Key_Escape, Qt::ControlModifier, K::passOn, K::passOn},
             {Qt::Key_Space, none, K::swallow, K::swallow},
             {Qt::Key_Space, Qt::ControlModifier, K::swallow, K::swallow},
             {Qt::Key_Tab, none, K::passOn, K::passOn},
             {Qt::Key_T, none, K::passOn, K::passOn},
         }) {
        PanelGate p;
        // The gate was never made key or visible here, so the answers depend only on the key, its
        // modifiers and the busy flag.
        EXPECT_EQ(p.gate.key(r.key, r.modifiers), r.idle) << r.key;
        p.state.setBusy(true);
        EXPECT_EQ(p.gate.key(r.key, r.modifiers), r.busy) << r.key;
    }
}

} // namespace
} // namespace bw
