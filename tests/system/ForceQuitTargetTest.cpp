/*
 * Checks that a force-quit target acts only while the process found at request time is the very
 * run that was sampled.
 */
#include "system/ForceQuitTarget.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(ForceQuitTarget, ActsOnlyWhileTheSampledRunIsCurrent) {
    ProcessSample sample;
    sample.pid = 4242;
    ProcessInstance run{.pid = 4242, .startedAt = Date::fromEpoch(100), .startTicks = 7};
    RunningApplication app;
    app.pid = 4242;
    ForceQuitTarget target{sample, RetainedProcess<RunningApplication>{run, app}};
    EXPECT_EQ(target.id(), sample.id());

    int signalled = 0;
    auto act = [&](const RunningApplication&) {
        ++signalled;
        return true;
    };
    auto alive = [](const RunningApplication&) { return false; };
    EXPECT_TRUE(target.handle.request([&] { return std::optional(run); }, alive, act));
    ProcessInstance reused = run;
    // Pid and start date stay equal; startTicks moving from 7 to 8 is enough to refuse the
    // request, so the signalled count stays at 1.
    reused.startTicks = 8;
    EXPECT_FALSE(target.handle.request([&] { return std::optional(reused); }, alive, act));
    EXPECT_EQ(signalled, 1);
}

} // namespace
} // namespace bw
