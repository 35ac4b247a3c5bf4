/*
 * Checks Base32 both ways on known pairs, with decoding in either letter case, and then the texts
 * that decode must refuse.
 */
#include "fleet/Base32.hpp"

#include "PairingCodes.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>

namespace bw {
namespace {

using test::key32;

TEST(Base32Test, RFC4648VectorsWithoutPadding) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "MY"},
        {"fo", "MZXQ"},
        {"foo", "MZXW6"},
        {"foob", "MZXW6YQ"},
        {"fooba", "MZXW6YTB"},
        {"foobar", "MZXW6YTBOI"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base32::encode(bytes), text);
        EXPECT_EQ(Base32::decode(text), bytes) << text;
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(Base32::decode(lower), bytes) << lower;
    }
    // 52 characters carry 260 bits, the fewest that hold 32 bytes.
    EXPECT_EQ(Base32::encode(key32).size(), 52u);
    // Unused low bits must be zero: Y is 11000 and gives "f", but Z is 11001 and leaves a one
    // behind, so "MZ" is refused.
    for (const char* bad : {"MY======", "MZ", "MZXW7", "MZXW6 ", "MZXW1"}) EXPECT_FALSE(Base32::decode(bad)) << bad;
}

} // namespace
} // namespace bw
