/*
 * Checks that a Result holds either a value or an error, with a string or void as the value type.
 * Two small functions produce both outcomes, and the tests ask ok() before they read either side.
 */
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

namespace bw {
namespace {

// An error type without a default value still works for Result<void, E>.
struct Refusal {
    // This explicit constructor leaves Refusal without a default one, so a Result that filled its
    // error slot with an empty E on success would not compile.
    explicit Refusal(std::string why) : reason(std::move(why)) {}
    std::string reason;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

TEST(Result, VoidResultTakesErrorWithoutDefault) {
    Result<void, Refusal> good;
    EXPECT_TRUE(good.ok());
    Result<void, Refusal> bad = fail(Refusal("no"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().reason, "no");
    EXPECT_FALSE(good == bad);
}

} // namespace
} // namespace bw
