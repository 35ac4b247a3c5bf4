#include "platform/Result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

enum class Err { bad, worse };

Result<std::string, Err> parse(int n) {
    if (n < 0) return fail(Err::bad);
    return std::to_string(n);
}

Result<void, Err> check(bool good) {
    if (!good) return fail(Err::worse);
    return {};
}

TEST(Result, CarriesValueOrError) {
    auto good = parse(7);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, "7");
    auto bad = parse(-1);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), Err::bad);
    EXPECT_EQ(bad.valueOr("none"), "none");
    EXPECT_TRUE(check(true).ok());
    EXPECT_EQ(check(false).error(), Err::worse);
}

} // namespace
} // namespace bw
