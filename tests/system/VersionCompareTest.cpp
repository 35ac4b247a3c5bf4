/*
 * Runs compareVersions over a table of text pairs and the sign expected for each. Every pair is
 * compared both ways round, so a row marked "<" also proves ">" for the swapped pair.
 */
#include "system/VersionCompare.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

// Turns an ordering into a sign that a failed expectation can print. Whatever is neither less nor
// greater becomes "=", as for "1.02" against "1.2".
const char* name(std::weak_ordering order) {
    if (order == std::weak_ordering::less) return "<";
    if (order == std::weak_ordering::greater) return ">";
    return "=";
}

TEST(VersionCompare, OrdersReleaseTexts) {
    struct Row {
        const char* a;
        const char* b;
        const char* order;
    };
    const std::vector<Row> rows = {
        {"1.9", "1.10", "<"},
        {"1.10", "1.10.1", "<"},
        {"1.0", "1.0.0", "<"},
        {"2", "10", "<"},
        {"1.02", "1.2", "="},
        {"007", "7", "="},
        {"123456789012345678901234567890", "123456789012345678901234567891", "<"}, // past 64 bits
        {"99999999999999999999", "100000000000000000000", "<"},
        {"2.0b3", "2.0", "<"},
        {"2.0b3", "2.0b10", "<"},
        {"2.0a1", "2.0b1", "<"},
        {"1.0.beta", "1.0", "<"},
        {"1.0", "1.0.1", "<"},
        {"1.0a", "1.0.1", "<"}, // text loses to a separator
        {"1.a", "1.1", "<"},    // text loses to a number
        {"", "1", "<"},
        {"", "", "="},
        {"1.0", "1.0", "="},
    };
    for (const auto& row : rows) {
        // Both sides are C strings, so the text has to be compared here; EXPECT_EQ would compare
        // the pointers.
        EXPECT_STREQ(name(compareVersions(row.a, row.b)), row.order) << row.a << " vs " << row.b;
        // The order is antisymmetric.
        const std::string reversed = row.order == std::string("<") ? ">" : row.order == std::string(">") ? "<" : "=";
        EXPECT_EQ(name(compareVersions(row.b, row.a)), reversed) << row.b << " vs " << row.a;
    }
}

} // namespace
} // namespace bw
