/*
 * Checks that ApprovalState emits a change signal only when a setter alters the stored value. A
 * lambda on each signal counts under a name, and the test first repeats the starting values, then
 * mixes real changes with repeats.
 */
#include "app/ApprovalState.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace bw {
namespace {

TEST(ApprovalStateTest, NotifiesOnlyOnChange) {
    ApprovalState state;
    std::map<std::string, int> count;
    QObject::connect(&state, &ApprovalState::busyChanged, [&] { ++count["busy"]; });
    QObject::connect(&state, &ApprovalState::errorChanged, [&] { ++count["error"]; });
    QObject::connect(&state, &ApprovalState::armedChanged, [&] { ++count["armed"]; });
    QObject::connect(&state, &ApprovalState::approvalBlockedChanged, [&] { ++count["blocked"]; });
    QObject::connect(&state, &ApprovalState::positionChanged, [&] { ++count["position"]; });
    QObject::connect(&state, &ApprovalState::totalChanged, [&] { ++count["total"]; });

    EXPECT_EQ(state.position(), 1);
    EXPECT_EQ(state.total(), 1);
    state.updateQueue(1, 1);
    state.setBusy(false);
    state.setArmed(false);
    state.setApprovalBlocked(false);
    state.setError(std::nullopt);
    // The lambdas add a key the first time their signal fires, so an empty map proves that no
    // signal fired at all.
    EXPECT_TRUE(count.empty());

    state.updateQueue(1, 3);
    state.updateQueue(1, 3);
    state.updateQueue(2, 3);
    state.setBusy(true);
    state.setBusy(true);
    state.setError("a");
    state.setError("a");
    state.setError("b");
    state.setArmed(true);
    state.setApprovalBlocked(true);
    state.setApprovalBlocked(true);
    // Position and total are compared separately: (1, 3) changes the total and (2, 3) only the
    // position. Error counts 2 for "a" and then "b".
    EXPECT_EQ(count, (std::map<std::string, int>{
                         {"armed", 1}, {"blocked", 1}, {"busy", 1}, {"error", 2}, {"position", 1}, {"total", 1}}));
}

} // namespace
} // namespace bw
