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
        {1000, 900, 1000, true, 0.0, 0.1}, // rebuildable clamped to the occupied space
        {1000, 1000, 5, true, 0.0, 0.0},
        {1000, 0, 0, true, 1.0, 1.0},
        {1000, 400, -7, true, 0.6, 0.6}, // a negative figure counts as nothing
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

} // namespace
} // namespace bw
