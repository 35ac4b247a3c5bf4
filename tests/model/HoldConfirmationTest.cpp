// The hold decision on a clock the test sets.

#include "model/HoldConfirmation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

using State = HoldConfirmation::State;

// One step: the clock moves to `at`, then `event` happens; the expected
// answer (for events that answer), state and progress after it.
struct HoldStep {
    // Clock reading in seconds. The differences between rows count, so 10 then 13 is a 3 s hold.
    double at;
    // Compared as plain text, so a word outside this list acts like none.
    std::string event; // start, tick, release, cancel, accessible, none
    // start, cancel and none give no answer, so their rows hold false here.
    bool answer;
    State state;
    // Share of the 3 s hold, from 0 to 1. It stays 1 after completion and is 0 when idle.
    double progress;
};

// Each table runs on its own HoldConfirmation, which reads `now` by reference, so assigning that
// variable is all it takes to move time.
void runSteps(const std::string& name, const std::vector<HoldStep>& steps) {
    double now = 100;
    HoldConfirmation hold([&now] { return now; });
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const HoldStep& s = steps[i];
        SCOPED_TRACE(name + " step " + std::to_string(i) + " " + s.event);
        // Time moves before the event, so the call below already sees the row's clock.
        now = s.at;
        bool answer = false;
        if (s.event == "start") hold.start();
        if (s.event == "tick") answer = hold.tick();
        if (s.event == "release") answer = hold.release();
        if (s.event == "cancel") hold.cancel();
        if (s.event == "accessible") answer = hold.confirmAccessibly();
        EXPECT_EQ(answer, s.answer);
        EXPECT_EQ(hold.state(), s.state);
        // The tolerance absorbs binary rounding: 102.9 - 100 is not exactly 2.9.
        EXPECT_NEAR(hold.progress(), s.progress, 1e-9);
    }
}

TEST(HoldConfirmation, EveryTransition) {
    runSteps("idle answers nothing", {
                                         {100, "none", false, State::idle, 0},
                                         {101, "tick", false, State::idle, 0},
                                         {102, "release", false, State::idle, 0},
                                         {103, "cancel", false, State::idle, 0},
                                     });
    // Elapsed 1.5 s gives 1.5 / 3 = 0.5. At 104 the quotient 4 / 3 is capped at 1.
    runSteps("a hold fills and a tick at 3 s completes",
             {
                 {100, "start", false, State::holding, 0},
                 {101.5, "none", false, State::holding, 0.5},
                 {101.5, "start", false, State::holding, 0.5}, // a second start keeps the first time
                 {102.9, "tick", false, State::holding, 2.9 / 3},
                 {104, "none", false, State::holding, 1}, // full, but only tick or release completes
                 {104, "tick", true, State::completed, 1},
             });
    runSteps("release at exactly 3.0 s confirms", {
                                                      {10, "start", false, State::holding, 0},
                                                      {13, "release", true, State::completed, 1},
                                                  });
    // Elapsed 2.999 s is short of 3, so release drops the hold and later ticks find nothing to
    // complete.
    runSteps("release at 2.999 s does not, and nothing after it does",
             {
                 {10, "start", false, State::holding, 0},
                 {12.999, "release", false, State::idle, 0},
                 {20, "tick", false, State::idle, 0},
                 {21, "start", false, State::holding, 0}, // a new hold starts afresh
                 {22, "cancel", false, State::idle, 0},
             });
    // Elapsed time is 40 - 50 = -10 s, which counts as 0. A tick keeps holding, while a release
    // still ends the hold.
    runSteps("a clock running backwards shows no progress and does not complete",
             {
                 {50, "start", false, State::holding, 0},
                 {40, "none", false, State::holding, 0},
                 {40, "tick", false, State::holding, 0},
                 {40, "release", false, State::idle, 0},
             });
    // Starts from idle. The next table confirms the same way 1 s into a hold, so neither path
    // waits for 3 s.
    runSteps("the alert confirms from idle or holding", {
                                                            {1, "accessible", true, State::completed, 1},
                                                        });
    // Completed is final: a new start does not reopen it, and a second confirmation answers false.
    runSteps("nothing after completion", {
                                             {1, "start", false, State::holding, 0},
                                             {2, "accessible", true, State::completed, 1},
                                             {3, "start", false, State::completed, 1},
                                             {9, "tick", false, State::completed, 1},
                                             {9, "release", false, State::completed, 1},
                                             {9, "cancel", false, State::completed, 1},
                                             {9, "accessible", false, State::completed, 1},
                                         });
}

// Runs on real time, so it checks bounds instead of exact values.
TEST(HoldConfirmation, DefaultClockIsSteady) {
    HoldConfirmation hold;
    hold.start();
    EXPECT_GE(hold.progress(), 0);
    // Half of 3 s leaves 1.5 s of slack for a slow machine.
    EXPECT_LT(hold.progress(), 0.5);
    EXPECT_FALSE(hold.tick());
}

} // namespace
} // namespace bw
