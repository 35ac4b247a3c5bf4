/*
 * Checks that a retained target is acted on only if it has not ended and its pid still resolves to
 * the same run.
 */
#include "system/Relaunch.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(RetainedProcess, ActsOnlyOnTheSameRun) {
    const ProcessInstance kept{7, Date::fromEpoch(70), 700};
    RetainedProcess<std::string> retained{kept, "target"};
    int actions = 0, resolves = 0;
    auto act = [&](const std::string&) { return ++actions, true; };
    auto resolveTo = [&](std::optional<ProcessInstance> i) { return [&resolves, i] { return ++resolves, i; }; };
    auto alive = [](const std::string&) { return false; };

    EXPECT_FALSE(retained.request(
        resolveTo(kept), [](const std::string&) { return true; }, act));
    // An ended target is refused before its pid is looked up.
    EXPECT_EQ(resolves, 0);
    EXPECT_FALSE(retained.request(resolveTo(std::nullopt), alive, act));
    // The same pid with a later start is another process that reused the number.
    EXPECT_FALSE(retained.request(resolveTo(ProcessInstance{7, Date::fromEpoch(71), 710}), alive, act));
    EXPECT_EQ(actions, 0);
    EXPECT_TRUE(retained.request(resolveTo(kept), alive, act));
    EXPECT_EQ(actions, 1);
    // The action's own failure is passed on.
    EXPECT_FALSE(retained.request(resolveTo(kept), alive, [](const std::string&) { return false; }));
}

} // namespace
} // namespace bw
