/*
 * Feeds hand-built binary property lists to the checker and expects the specific fault for each
 * kind of damage. One intact list at the end must pass, so a checker that rejected everything
 * would fail too.
 */
#include "platform/BinaryPlistCheck.hpp"

#include "PlistBuilders.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

using test::array;
using test::binaryOf;
using test::bplist;
using test::dict;
using test::xmlFixture;

TEST(BinaryPlistCheck, NamesWhatIsWrong) {
    struct Case {
        const char* what;
        std::string data;
        BinaryPlistFault fault;
    };
    // Loses one byte behind the 8-byte header, so the header still matches and the trailer has to
    // reveal the damage.
    std::string truncated = bplist({dict({})});
    truncated.erase(10, 1);
    std::string badTrailer = bplist({dict({})});
    badTrailer[badTrailer.size() - 32 + 7] = 0; // reference size 0
    // Numbers inside array and dict are object indexes: array({7}) points past a list of one
    // object, and {1, 1} uses object 1 as both key and value. Strings holding a NUL are built with
    // an explicit length, since a plain literal would end there, and are split before the letter a
    // so that it is not read as part of the hex escape.
    const Case cases[] = {
        {"not binary", "bplist01" + std::string(40, '\0'), BinaryPlistFault::header},
        {"bad trailer", badTrailer, BinaryPlistFault::trailer},
        {"truncated", truncated, BinaryPlistFault::trailer},
        {"dangling reference", bplist({array({7})}), BinaryPlistFault::badReference},
        {"cycle", bplist({array({1}), array({0})}), BinaryPlistFault::cycle},
        {"self reference", bplist({array({0})}), BinaryPlistFault::cycle},
        {"integer key", bplist({dict({{1, 1}}), std::string("\x10\x05", 2)}), BinaryPlistFault::badKey},
        {"NUL in an ASCII key",
         bplist({dict({{1, 1}}), std::string("\x52\x00"
                                             "a",
                                             3)}),
         BinaryPlistFault::badKey},
        {"NUL in a UTF-16 key",
         bplist({dict({{1, 1}}), std::string("\x62\x00\x00\x00"
                                             "a",
                                             5)}),
         BinaryPlistFault::badKey},
        {"string past the table", bplist({std::string("\x5F\x10\x7F", 3) + "abc"}), BinaryPlistFault::objectBounds},
        {"set", bplist({std::string("\xC0", 1)}), BinaryPlistFault::badObject},
    };
    for (const auto& c : cases) {
        auto r = BinaryPlistCheck::check(c.data);
        // Stops the test here, because error() is meaningful only for a failed result.
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.fault) << c.what;
    }
    EXPECT_TRUE(BinaryPlistCheck::check(binaryOf(xmlFixture)).ok());
}

} // namespace
} // namespace bw
