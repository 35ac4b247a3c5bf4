#include "app/AlertRule.hpp"
#include "app/GaugeSegments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace bw {
namespace {

TEST(GaugeSegments, Fractions) {
    struct Row {
        std::int64_t capacity, available, reclaimable;
        bool known;
        double used, occupied;
    };
    const std::vector<Row> rows = {
        {1000, 100, 140, true, 0.76, 0.9},
        {1000, 900, 1000, true, 0.0, 0.1},  // rebuildable clamped to the occupied space
        {1000, 1000, 5, true, 0.0, 0.0},
        {1000, 0, 0, true, 1.0, 1.0},
        {1000, 400, -7, true, 0.6, 0.6},    // a negative figure counts as nothing
        {0, 0, 1, false, 0, 0},
        {1000, -1, 1, false, 0, 0},
        {1000, 1001, 0, false, 0, 0},
        {-5, -10, 0, false, 0, 0},
        {std::numeric_limits<std::int64_t>::max(), 0, std::numeric_limits<std::int64_t>::max(), true, 0, 1},
    };
    for (const auto& r : rows) {
        const GaugeSegments g(r.capacity, r.available, r.reclaimable);
        SCOPED_TRACE(::testing::Message() << r.capacity << " " << r.available << " " << r.reclaimable);
        EXPECT_EQ(g.isKnown, r.known);
        // Exact: the gauge shows 0.76 and 0.9 for the first row, not nearby values.
        EXPECT_EQ(g.used, r.used);
        EXPECT_EQ(g.occupied, r.occupied);
    }
}

BWSettings alertSettings(double gigabytes, double percent) {
    BWSettings s;
    s.setAlertLowSpaceGB(gigabytes);
    s.setAlertLowSpacePercent(percent);
    return s;
}

TEST(AlertRule, LowSpaceLine) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Row {
        std::optional<std::int64_t> capacity;
        double gigabytes, percent;
        std::optional<std::int64_t> line;
    };
    const std::vector<Row> rows = {
        {1'000'000'000'000, 20, 5, 50'000'000'000},   // the share of the volume is larger
        {200'000'000'000, 20, 5, 20'000'000'000},     // the floor is larger
        {std::nullopt, 20, 5, std::nullopt},
        {0, 20, 5, std::nullopt},
        {-1, 20, 5, std::nullopt},
        {1'000'000'000'000, 0, 0, std::nullopt},       // the larger value is 0, not positive
        {1'000'000'000'000, -3, 1, 10'000'000'000},    // a negative floor leaves the share
        {1'000'000'000'000, 1e12, 5, std::int64_t{1} << 62},
        {1'000'000'000'000, 1e300, 5, std::nullopt},  // so enormous it is no finite number of bytes
        {1'000'000'000'000, inf, 5, std::nullopt},
        {1'000'000'000'000, -1, nan, std::nullopt},
        {999, 0, 10, 99},                               // 99.9 bytes cut to whole bytes
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.capacity.value_or(-99) << " " << r.gigabytes << " " << r.percent);
        EXPECT_EQ(AlertRule::line(r.capacity, alertSettings(r.gigabytes, r.percent)), r.line);
    }
}

TEST(AlertRule, SixHourCooldown) {
    const Date at = Date::fromEpoch(1'800'000'000);
    EXPECT_TRUE(AlertRule::canNotify(std::nullopt, at));
    EXPECT_FALSE(AlertRule::canNotify(at.adding(-21'599), at));
    EXPECT_TRUE(AlertRule::canNotify(at.adding(-21'600), at));
    EXPECT_FALSE(AlertRule::canNotify(at.adding(1), at));
}

} // namespace
} // namespace bw
