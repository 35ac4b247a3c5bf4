#include "app/PollScheduler.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace bw {
namespace {

using Refresh = PollScheduler::Refresh;

struct FakeClock {
    Date now = Date::fromEpoch(1'000'000);
    int reads = 0;
    std::function<Date()> function() {
        return [this] {
            ++reads;
            return now;
        };
    }
};

TEST(PollScheduler, DataFirstThenDiskEveryTwentySecondsThroughAScan) {
    FakeClock clock;
    PollScheduler poll(clock.function());
    EXPECT_EQ(poll.pass(false, false, false), (PollScheduler::Pass{true, Refresh::data}));
    EXPECT_EQ(poll.nextDiskRefresh(), clock.now.adding(20));
    EXPECT_EQ(poll.nextDataRefresh(), clock.now.adding(30));

    // A scan starts; passes every 5 s reload only the disk, every 20 s.
    std::vector<Refresh> seen;
    for (int i = 0; i < 12; ++i) {
        clock.now = clock.now.adding(5);
        seen.push_back(poll.pass(false, true, false).refresh);
    }
    const std::vector<Refresh> expected = {Refresh::none, Refresh::none, Refresh::none, Refresh::disk,
                                           Refresh::none, Refresh::none, Refresh::none, Refresh::disk,
                                           Refresh::none, Refresh::none, Refresh::none, Refresh::disk};
    EXPECT_EQ(seen, expected);
    // The held-back data reload comes with the first pass after the scan; a
    // busy model holds it back like a scan.
    clock.now = clock.now.adding(5);
    EXPECT_EQ(poll.pass(false, false, true).refresh, Refresh::none);
    EXPECT_EQ(poll.pass(false, false, false).refresh, Refresh::data);
    EXPECT_EQ(poll.nextDiskRefresh(), clock.now.adding(20));
}

TEST(PollScheduler, WakingChangesNothingAndTheDiskIsDueAfterWaking) {
    FakeClock clock;
    PollScheduler poll(clock.function());
    ASSERT_EQ(poll.pass(false, false, false).refresh, Refresh::data);
    const int reads = clock.reads;
    const Date data = poll.nextDataRefresh();
    const Date disk = poll.nextDiskRefresh();

    clock.now = clock.now.adding(3600);
    EXPECT_EQ(poll.pass(true, false, false), (PollScheduler::Pass{false, Refresh::none}));
    EXPECT_EQ(clock.reads, reads) << "a pass while waking read the clock";
    EXPECT_EQ(poll.nextDataRefresh(), data);
    EXPECT_EQ(poll.nextDiskRefresh(), disk);

    // Woken during a scan after a short sleep: the disk at once, not the data.
    clock.now = data.adding(-1);
    poll.didWake();
    EXPECT_EQ(poll.pass(false, false, false).refresh, Refresh::disk);
    EXPECT_EQ(poll.pass(false, false, false).refresh, Refresh::none);
}

} // namespace
} // namespace bw
