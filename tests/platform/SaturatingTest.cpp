/*
 * Checks 64-bit addition at the limits of its type: checkedAdd gives no value when the sum does
 * not fit, saturatingAdd gives the limit that was passed. One signed table feeds both functions;
 * unsigned sums follow separately.
 */
#include "platform/Saturating.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace bw {
namespace {

constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();

TEST(Saturating, SumsStopAtTheEndTheyPass) {
    struct Case {
        std::int64_t a, b;
        std::optional<std::int64_t> checked;
        std::int64_t saturated;
    };
    // Landing exactly on a limit still fits: top - 1 plus 1 has the value top, while top plus 1
    // has none.
    const Case cases[] = {
        {2, 3, 5, 5},
        {top, 0, top, top},
        {top - 1, 1, top, top},
        {top, 1, std::nullopt, top},
        {top, top, std::nullopt, top},
        {bottom, -1, std::nullopt, bottom},
        {-5, bottom, std::nullopt, bottom},
        {bottom, top, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkedAdd(c.a, c.b), c.checked) << c.a << " + " << c.b;
        EXPECT_EQ(saturatingAdd(c.a, c.b), c.saturated) << c.a << " + " << c.b;
    }
    constexpr std::uint64_t utop = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(saturatingAdd(std::uint64_t{7}, std::uint64_t{8}), 15u);
    EXPECT_EQ(saturatingAdd(utop - 1, std::uint64_t{1}), utop);
    EXPECT_EQ(saturatingAdd(utop, std::uint64_t{1}), utop);
}

} // namespace
} // namespace bw
