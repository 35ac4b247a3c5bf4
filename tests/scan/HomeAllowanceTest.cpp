#include "scan/Scanner.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(HomeAllowance, SharesAndCarryOver) {
    // 900 items and 45 seconds over three entries.
    HomeAllowance allowance(900, 100 + 45);
    HomeAllowance::Share first = allowance.next(3, 100);
    EXPECT_EQ(first.items, 300);
    EXPECT_DOUBLE_EQ(first.seconds, 15);
    // The first used 100 items and 5 seconds: the rest passes on.
    allowance.used(100);
    HomeAllowance::Share second = allowance.next(2, 105);
    EXPECT_EQ(second.items, 400);
    EXPECT_DOUBLE_EQ(second.seconds, 20);

    // The item share rounds up; a passed deadline gives no time.
    HomeAllowance small(10, 50);
    EXPECT_EQ(small.next(3, 0).items, 4);
    EXPECT_DOUBLE_EQ(small.next(3, 60).seconds, 0);
    EXPECT_EQ(HomeAllowance(0, 50).next(2, 0).items, 0);
}

} // namespace
} // namespace bw
