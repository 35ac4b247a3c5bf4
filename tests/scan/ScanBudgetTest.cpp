/*
 * Checks the budget that bounds a scan by items, time and cancellation, and that counts why
 * entries were skipped. The tests build a budget from limits, mostly with a clock moved by hand,
 * then drive it through step() and checkTime() and read back its counters. A refused step ends the
 * budget for good and records its reason once, while skips reported by a caller only add to the
 * counts.
 */
#include "scan/ScanBudget.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace bw {
namespace {

// A clock the test moves by hand.
struct ManualClock {
    // Held by shared pointer because function() copies it into the lambda: the budget's clock then
    // sees every later write to *clock.time.
    std::shared_ptr<double> time = std::make_shared<double>(100.0);
    UptimeClock function() const {
        auto t = time;
        return [t] { return *t; };
    }
};

TEST(ScanBudgetTest, ItemLimitAdmitsExactlyThatManyAndRecordsTooManyOnce) {
    ManualClock clock;
    ScanBudget budget(WalkLimits{3, 30, 128}, {}, clock.function());
    EXPECT_TRUE(budget.step());
    EXPECT_TRUE(budget.step());
    EXPECT_TRUE(budget.step());
    EXPECT_EQ(budget.remainingItems(), 0);
    EXPECT_FALSE(budget.step());
    EXPECT_TRUE(budget.stopped());
    EXPECT_FALSE(budget.step());
    // The clock still stands at 100 and the end is 130, so this fails only because the item limit
    // has already stopped the budget.
    EXPECT_FALSE(budget.checkTime());
    EXPECT_EQ(budget.visited(), 3);
    EXPECT_EQ(budget.coverage(), (Coverage{false, {{SkipReason::tooMany, 1}}}));
}

TEST(ScanBudgetTest, TimeAndEmptyAllowanceStopAtFirstStep) {
    struct Case {
        WalkLimits limits;
        SkipReason recorded;
    };
    // Each case fails on its very first step. In the last one both limits are spent, and only the
    // reason checked first is recorded.
    const Case cases[] = {
        {{10, 0, 128}, SkipReason::timeout},  // no time, items left
        {{10, -5, 128}, SkipReason::timeout}, // negative time
        {{0, 30, 128}, SkipReason::tooMany},  // no items, time left
        {{0, 0, 128}, SkipReason::timeout},   // time is asked first
    };
    for (const auto& c : cases) {
        ManualClock clock;
        ScanBudget budget(c.limits, {}, clock.function());
        EXPECT_FALSE(budget.step());
        EXPECT_TRUE(budget.stopped());
        EXPECT_EQ(budget.skips(), (std::map<SkipReason, std::int64_t>{{c.recorded, 1}}));
    }
}

TEST(ScanBudgetTest, ClockRunningOutStopsStepAndCheckTime) {
    ManualClock clock;
    ScanBudget budget(WalkLimits{100, 5, 128}, {}, clock.function());
    // The end is fixed from the clock at construction: 100 + 5 = 105.
    EXPECT_DOUBLE_EQ(budget.end(), 105.0);
    EXPECT_TRUE(budget.checkTime());
    // checkTime() uses up no items; only step() counts a visit.
    EXPECT_EQ(budget.visited(), 0);
    EXPECT_TRUE(budget.step());
    *clock.time = 103.5;
    EXPECT_DOUBLE_EQ(budget.remaining(), 1.5);
    *clock.time = 105.0; // equal to the end is already out of time
    EXPECT_FALSE(budget.checkTime());
    EXPECT_FALSE(budget.step());
    *clock.time = 200.0;
    // Past the end the remainder is held at zero: 105 - 200 gives 0, not -95.
    EXPECT_EQ(budget.remaining(), 0.0);
    // Two calls failed above, yet the timeout is counted once.
    EXPECT_EQ(budget.skipCount(SkipReason::timeout), 1);
    EXPECT_EQ(budget.visited(), 1);
}

// The clock is read at the first step and then every clockInterval steps, or
// at the first step after a folder change: the end is seen at most
// clockInterval - 1 entries late.
TEST(ScanBudgetTest, StepsReadTheClockEveryIntervalAndAfterAFolderChange) {
    for (bool folderChange : {false, true}) {
        ManualClock clock;
        ScanBudget budget(WalkLimits{100'000, 5, 128}, {}, clock.function());
        EXPECT_TRUE(budget.step()); // reads the clock
        *clock.time = 105.0;
        if (folderChange) budget.newFolder();
        // Starts at 1 for the step taken before the clock moved. Without a folder change, the
        // steps up to clockInterval pass unread and the next one sees the end; newFolder() makes
        // the very next step read it.
        std::int64_t taken = 1;
        while (budget.step()) ++taken;
        EXPECT_EQ(taken, folderChange ? 1 : ScanBudget::clockInterval) << folderChange;
        EXPECT_EQ(budget.skips(), (std::map<SkipReason, std::int64_t>{{SkipReason::timeout, 1}}));
    }
}

TEST(ScanBudgetTest, CancellationIsRecordedAsTimeout) {
    for (bool viaStep : {true, false}) {
        std::stop_source source;
        ScanBudget budget(WalkLimits{}, source.get_token());
        // This step has just read the clock, so the refusal below shows that cancellation need not
        // wait for another clockInterval steps.
        EXPECT_TRUE(budget.step());
        source.request_stop();
        EXPECT_FALSE(viaStep ? budget.step() : budget.checkTime());
        EXPECT_TRUE(budget.stopped());
        EXPECT_EQ(budget.coverage(), (Coverage{false, {{SkipReason::timeout, 1}}}));
    }
}

TEST(ScanBudgetTest, CoverageListsReasonsInDeclarationOrder) {
    ScanBudget budget(WalkLimits{});
    EXPECT_EQ(budget.coverage(), Coverage::full());
    budget.skip(SkipReason::timeout);
    budget.skip(SkipReason::accessDenied);
    budget.skip(SkipReason::timeout);
    budget.skip(SkipReason::pinned);
    EXPECT_FALSE(budget.stopped()); // skips never stop the budget
    EXPECT_TRUE(budget.step());
    // Timeout was recorded first but is listed last, and its two skips are merged into one count.
    EXPECT_EQ(budget.coverage(),
              (Coverage{false, {{SkipReason::accessDenied, 1}, {SkipReason::pinned, 1}, {SkipReason::timeout, 2}}}));
}

TEST(ScanBudgetTest, AddSkipsMergesCountsOnly) {
    ScanBudget mine(WalkLimits{1, 30, 128});
    mine.skip(SkipReason::denied);
    EXPECT_TRUE(mine.step());
    EXPECT_FALSE(mine.step()); // records tooMany
    ScanBudget other(WalkLimits{});
    other.skip(SkipReason::denied);
    other.skip(SkipReason::denied);
    EXPECT_TRUE(other.step());

    mine.addSkips(other);
    // The denied counts add up, 1 + 2 = 3. The other budget's visit is not added, and neither
    // budget's stopped state passes to the other.
    EXPECT_EQ(mine.skips(), (std::map<SkipReason, std::int64_t>{{SkipReason::denied, 3}, {SkipReason::tooMany, 1}}));
    EXPECT_EQ(mine.visited(), 1);
    EXPECT_TRUE(mine.stopped());
    EXPECT_EQ(other.skipCount(SkipReason::denied), 2);
    EXPECT_FALSE(other.stopped());
}

TEST(ScanBudgetTest, PresetsMatchTheirUses) {
    EXPECT_EQ(WalkLimits(), (WalkLimits{2'000'000, 30, 128}));
    EXPECT_EQ(WalkLimits::discovery(), (WalkLimits{250'000, 60, 128}));
    EXPECT_EQ(WalkLimits::home(), (WalkLimits{1'500'000, 45, 128}));
}

} // namespace
} // namespace bw
