// The heading the approval panel is given for an agent's plan.

#include "ScriptedModel.hpp"
#include "app/AppModel.hpp"

namespace bw {
namespace {

using namespace test;

// The noun is singular for exactly one item and plural for zero, and a whole amount has no
// decimals: 1,000,000,000 bytes read as 1 GB, 1,500,000,000 as 1.5 GB.
TEST(AppModelApprovals, WordsTheRequest) {
    const struct {
        std::size_t items;
        std::int64_t upTo;
        const char* heading;
    } rows[] = {
        {3, 1'500'000'000, "An agent asks to move 3 items (up to 1.5 GB) to the Trash."},
        {1, 1'000'000'000, "An agent asks to move 1 item (up to 1 GB) to the Trash."},
        {0, 0, "An agent asks to move 0 items (up to 0 B) to the Trash."},
    };
    for (const auto& row : rows) {
        // The items have size 1, so the amount in the heading has to come from the plan's limit.
        std::vector<ScanItem> items(row.items, item("i", 1));
        EXPECT_EQ(approvalHeading(planOf("p", {"s"}, items, row.upTo)), row.heading);
    }
}

} // namespace
} // namespace bw
