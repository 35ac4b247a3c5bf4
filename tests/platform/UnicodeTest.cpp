#include "platform/Unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

TEST(Unicode, ValidatesUTF8) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // encoded surrogate
        {"\x80", false},              // stray continuation
        {"\xe2\x82", false},          // truncated
        {"a\xff", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Unicode::isValidUTF8(c.text), c.valid) << c.text;
}

TEST(Unicode, NormalisesAndComparesCanonically) {
    const std::string precomposed = "caf\xc3\xa9";   // é as one code point
    const std::string decomposed = "cafe\xcc\x81";   // e + combining acute
    EXPECT_EQ(Unicode::nfc(decomposed), precomposed);
    EXPECT_EQ(Unicode::nfc(precomposed), precomposed);
    EXPECT_EQ(Unicode::nfc("ascii"), "ascii");
    EXPECT_FALSE(Unicode::nfc("bad\xff"));
    EXPECT_TRUE(Unicode::canonicallyEqual(precomposed, decomposed));
    EXPECT_FALSE(Unicode::canonicallyEqual("cafe", precomposed));
    EXPECT_FALSE(Unicode::canonicallyEqual("a\xff", "a\xfe"));
    EXPECT_TRUE(Unicode::canonicallyEqual("a\xff", "a\xff"));
    // Compatibility forms are not canonical: the "fi" ligature stays distinct.
    EXPECT_FALSE(Unicode::canonicallyEqual("\xef\xac\x81", "fi"));
}

} // namespace
} // namespace bw
