/*
 * Checks when a freshness window ends: at its expiry date, at a clock reading before its creation,
 * or once the uptime has run for the window's length.
 */
#include "cleanup/StoredPlan.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(ReviewFreshnessTest, ExpiryOnTheWallClockAndTheUptime) {
    Date created = Date::fromEpoch(1'000'000);
    auto window = ReviewFreshness::lasting(created, 600, 50.0);
    EXPECT_EQ(window.expires, created.adding(600));
    struct Case {
        double at;     // seconds after creation
        double uptime; // current uptime
        bool expired;
    };
    // The window starts at uptime 50 and lasts 600, so 649 is still fresh and 650 is expired. An
    // uptime of 10, below the start, does not end it.
    for (const Case& c : {Case{0, 50, false}, Case{-1, 50, true}, Case{599, 50, false}, Case{600, 50, true},
                          Case{10, 649, false}, Case{10, 650, true}, Case{10, 10, false}}) {
        EXPECT_EQ(window.expired(created.adding(c.at), c.uptime), c.expired) << c.at << " " << c.uptime;
    }
    // Without a starting uptime the date alone decides.
    ReviewFreshness noUptime(created, created.adding(600), std::nullopt);
    EXPECT_FALSE(noUptime.expired(created.adding(10), 1e9));
    EXPECT_TRUE(noUptime.expired(created.adding(600), 0));
}

} // namespace
} // namespace bw
