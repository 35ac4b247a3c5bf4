/*
 * Checks how version text is parsed and ordered. Well-formed strings go through a helper that
 * parses them and hands back a value for comparison, while malformed ones go straight to the
 * parser, which must return an empty result.
 */
#include "system/SemanticVersion.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

// A failed parse is recorded without stopping the test; the default version stands in so that
// reading an empty optional cannot throw.
SemanticVersion v(const std::string& text) {
    auto parsed = SemanticVersion::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersion, PrecedenceChain) {
    // Order matters here, as each entry must rank below the next. Comparing beta.2 with beta.11,
    // or 1.2.0 with 1.10.0, as plain text would reverse them, and the last major number does not
    // fit in 64 bits.
    const char* ascending[] = {"1.0.0-alpha",
                               "1.0.0-alpha.1",
                               "1.0.0-alpha.beta",
                               "1.0.0-beta",
                               "1.0.0-beta.2",
                               "1.0.0-beta.11",
                               "1.0.0-rc.1",
                               "1.0.0",
                               "1.0.1",
                               "1.2.0",
                               "1.10.0",
                               "2.0.0",
                               "99999999999999999999999.0.0"};
    // Only neighbours are compared, in both directions, so 13 entries give 12 pairs; equal
    // neighbours would fail the first check.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_TRUE(v(ascending[i]) < v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_FALSE(v(ascending[i + 1]) < v(ascending[i])) << ascending[i + 1] << " < " << ascending[i];
    }
    EXPECT_TRUE(v("1.0.0-2") < v("1.0.0-10"));
    EXPECT_TRUE(v("1.0.0-99") < v("1.0.0-a")); // numeric identifiers first
    // Build metadata is dropped.
    EXPECT_FALSE(v("1.0.0+build.5") < v("1.0.0"));
    EXPECT_FALSE(v("1.0.0") < v("1.0.0+build.5"));
    EXPECT_EQ(v("1.0.0+build.5"), v("1.0.0"));
}

TEST(SemanticVersion, NotVersions) {
    const std::string notVersions[] = {"",
                                       "1.0",
                                       "1.0.0.0",
                                       "01.0.0",
                                       "1.00.0",
                                       "1.0.0-01",
                                       "1.0.0-",
                                       "1.0.0+",
                                       "1.0.0-a..b",
                                       "1.0.0-a_b",
                                       "v1.0.0",
                                       " 1.0.0",
                                       "1.0.0 ",
                                       "1.0.0+a+b",
                                       "git+https://example.com/x.git",
                                       "-1.0.0",
                                       "1.0.0-" + std::string(251, 'a')}; // 257 bytes
    for (const std::string& text : notVersions) EXPECT_FALSE(SemanticVersion::parse(text)) << text;
    // 0a may start with zero because its letter makes it non-numeric, unlike 01 above.
    EXPECT_TRUE(SemanticVersion::parse("1.0.0-0a.0.x-y+exp.sha.5114f85"));
    // The six-byte prefix plus 250 letters lands exactly on the longest accepted length; one more
    // letter is rejected above.
    EXPECT_TRUE(SemanticVersion::parse("1.0.0-" + std::string(250, 'a'))); // 256 bytes
}

} // namespace
} // namespace bw
