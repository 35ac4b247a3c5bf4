// When a spot counts as measured and empty: every way of holding something,
// or of not being sure, keeps it listed.

#include "model/SpotScan.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Starts from a scan that passes and changes one thing per row, so a wrong verdict points at a
// single condition.
TEST(SpotScan, MeasuredEmptyOnlyWhenCompleteReportedAndZero) {
    // Builds a fresh scan on each call, so one row's change cannot leak into the next.
    auto empty = [] {
        SpotScan scan;
        scan.coverage = Coverage::full();
        return scan;
    };
    struct Case {
        const char* name;
        void (*change)(SpotScan&);
        bool measuredEmpty;
    };
    // The tally and the item list count separately: 2 tallied items with an empty list, or a
    // listed item with a zero tally, each rule out empty. An explicit false for sizeUnavailable
    // gives the same verdict as leaving it unset.
    const Case cases[] = {
        {"complete, nothing", [](SpotScan&) {}, true},
        {"size reported false", [](SpotScan& s) { s.sizeUnavailable = false; }, true},
        {"may-share bytes only", [](SpotScan& s) { s.tally.mayShare = 4096; }, false},
        {"allocated bytes", [](SpotScan& s) { s.tally.allocated = 1; }, false},
        {"counted items without a list", [](SpotScan& s) { s.tally.items = 2; }, false},
        {"an item of 0 bytes", [](SpotScan& s) { s.items.push_back(ScanItem{.id = "a"}); }, false},
        {"incomplete coverage", [](SpotScan& s) { s.coverage.complete = false; }, false},
        {"a skip listed",
         [](SpotScan& s) {
             s.coverage = Coverage{false, {{SkipReason::tooMany, 1}}};
         },
         false},
        {"size unavailable", [](SpotScan& s) { s.sizeUnavailable = true; }, false},
    };
    for (const Case& c : cases) {
        SpotScan scan = empty();
        c.change(scan);
        EXPECT_EQ(scan.isMeasuredEmpty(), c.measuredEmpty) << c.name;
    }
}

} // namespace
} // namespace bw
