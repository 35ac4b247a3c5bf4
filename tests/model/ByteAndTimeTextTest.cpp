/*
 * Pins down the exact wording of byte counts and of relative times, mainly at the edges where
 * rounding or a change of unit alters the text. The tables pair an input with its phrase, and the
 * time phrases are measured from one fixed moment so that the results do not depend on the clock.
 */
#include "model/ByteAndTimeText.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace bw {
namespace {

TEST(ByteAndTimeText, ByteCountsInBothStyles) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The file style divides by 1,000 and the memory style by 1,024. KB shows no decimals, MB at
    // most one, and larger units at most two, with trailing zeros dropped: 1,550,000 is 1.55 MB
    // and gives 1.6, or 1.478 and gives 1.5.
    struct Case {
        std::int64_t bytes;
        const char* file;
        const char* memory;
    } cases[] = {
        {0, "Zero KB", "Zero KB"},
        {1, "1 byte", "1 byte"},
        {999, "999 bytes", "999 bytes"},
        {1'000, "1 KB", "1,000 bytes"},
        {1'023, "1 KB", "1,023 bytes"},
        {1'024, "1 KB", "1 KB"},
        {1'500, "2 KB", "1 KB"}, // half to even: 1.5 -> 2; 1.46 -> 1
        {2'500, "2 KB", "2 KB"}, // 2.5 -> 2, 2.44 -> 2
        {999'499, "999 KB", "976 KB"},
        {999'999, "1 MB", "977 KB"}, // rounds into the next unit
        {1'048'575, "1 MB", "1 MB"}, // 1023.999 KB becomes 1 MB
        {1'550'000, "1.6 MB", "1.5 MB"},
        {1'000'000'000, "1 GB", "953.7 MB"},
        {1'073'741'824, "1.07 GB", "1 GB"},    // 2^30
        {34'359'738'368, "34.36 GB", "32 GB"}, // 2^35
        {1'234'567'890'123, "1.23 TB", "1.12 TB"},
        {max, "9.22 EB", "8 EB"},
        {-1, "-1 byte", "-1 byte"},
        {-1'500'000, "-1.5 MB", "-1.4 MB"},
        {min, "-9.22 EB", "-8 EB"}, // its magnitude does not fit in int64
        {min + 1, "-9.22 EB", "-8 EB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ByteCountText::format(c.bytes, ByteCountStyle::file), c.file) << c.bytes;
        EXPECT_EQ(ByteCountText::format(c.bytes, ByteCountStyle::memory), c.memory) << c.bytes;
    }
}

TEST(ByteAndTimeText, RelativePhrasesFromAGivenNow) {
    const Date now = Date::fromEpoch(1'800'000'000);
    // Amounts are cut, not rounded: 59.9 seconds gives 59. A week is 7 days, a month 30 and a year
    // 365, so 364 days is 12 months and one more day is a year. The largest offset stops at the
    // biggest unsigned 64-bit number.
    struct Case {
        double offset;
        const char* phrase;
    } cases[] = {
        {0, "now"},
        {-0.9, "now"},
        {0.9, "now"},
        {-1, "1 second ago"},
        {59.9, "in 59 seconds"},
        {-60, "1 minute ago"},
        {-300, "5 minutes ago"},
        {600, "in 10 minutes"},
        {-3'599, "59 minutes ago"},
        {7'200, "in 2 hours"},
        {-86'400, "1 day ago"},
        {-6 * 86'400.0, "6 days ago"},
        {7 * 86'400.0, "in 1 week"},
        {-29 * 86'400.0, "4 weeks ago"},
        {-30 * 86'400.0, "1 month ago"},
        {364 * 86'400.0, "in 12 months"},
        {-365 * 86'400.0, "1 year ago"},
        {-1'234 * 365 * 86'400.0, "1,234 years ago"},
        {1e300, "in 18,446,744,073,709,551,615 years"},
    };
    for (const auto& c : cases) EXPECT_EQ(RelativeTimeText::phrase(now.adding(c.offset), now), c.phrase) << c.offset;
    // Neither NaN nor infinity lies at a measurable distance from now, so both get a fixed word.
    EXPECT_EQ(RelativeTimeText::phrase(Date::fromEpoch(std::numeric_limits<double>::quiet_NaN()), now), "Unknown");
    EXPECT_EQ(RelativeTimeText::phrase(Date::fromEpoch(std::numeric_limits<double>::infinity()), now), "Unknown");
}

} // namespace
} // namespace bw
