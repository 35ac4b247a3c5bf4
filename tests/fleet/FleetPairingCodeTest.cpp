/*
 * Checks how FleetPairingCode::parse reads the text of a pairing code. A table of codes, made with
 * test::code or spelled out by hand, goes through the parser, and host, port and key are compared
 * where a code must be accepted. After the table, two single checks cover a key in lower case and
 * the parser's switch for loopback addresses.
 */
#include "fleet/FleetPairingCode.hpp"

#include "PairingCodes.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <utility>

namespace bw {
namespace {

using test::code;
using test::key32;
using test::keyText;

TEST(FleetPairingCodeTest, ParsingRules) {
    struct Case {
        const char* name;
        std::string text;
        // Empty where the parser must refuse the text.
        std::optional<std::pair<std::string, int>> expected; // host and port
    };
    const std::string v6 = "fd7a:115c:a1e0::2";
    // The edges covered: 385 bytes are refused although trimming would leave a valid code, so the
    // length counts before the trim; "00443" reads as 443 while 0 and 65536 are out of range; a
    // mixed-case host name comes out in lower case, yet an upper-case scheme or identifier is
    // refused.
    const Case cases[] = {
        {"plain", code("100.64.0.7"), std::pair<std::string, int>{"100.64.0.7", 443}},
        {"line breaks around", "\n" + code("100.64.0.7") + "\r\n", std::pair<std::string, int>{"100.64.0.7", 443}},
        {"scheme in upper case", "BW1:100.64.0.7:443:0123456789abcdef:" + keyText, std::nullopt},
        {"385 bytes that trim to a code", code("100.64.0.7") + std::string(385 - code("100.64.0.7").size(), ' '),
         std::nullopt},
        {"bracketed IPv6", code("[" + v6 + "]"), std::pair<std::string, int>{v6, 443}},
        {"bracketed IPv4", code("[100.64.0.7]"), std::nullopt},
        {"missing ]", "bw1:[" + v6 + ":443:0123456789abcdef:" + keyText, std::nullopt},
        {"] then not :", "bw1:[" + v6 + "]x443:0123456789abcdef:" + keyText, std::nullopt},
        {"four pieces", code("100.64.0.7") + ":x", std::nullopt},
        {"empty port", code("100.64.0.7", ""), std::nullopt},
        {"plus sign", code("100.64.0.7", "+443"), std::nullopt},
        {"port 0", code("100.64.0.7", "0"), std::nullopt},
        {"port 65536", code("100.64.0.7", "65536"), std::nullopt},
        {"leading zeros", code("100.64.0.7", "00443"), std::pair<std::string, int>{"100.64.0.7", 443}},
        {"upper-case id", code("100.64.0.7", "443", "0123456789ABCDEF"), std::nullopt},
        {"51 key characters", code("100.64.0.7", "443", "0123456789abcdef", keyText.substr(0, 51)), std::nullopt},
        {"53 key characters", code("100.64.0.7", "443", "0123456789abcdef", keyText + "A"), std::nullopt},
        {"padded key", code("100.64.0.7", "443", "0123456789abcdef", keyText + "===="), std::nullopt},
        {"host name in mixed case", code("Desk.Tail1.TS.net"), std::pair<std::string, int>{"desk.tail1.ts.net", 443}},
        {"private address", code("192.168.1.7"), std::nullopt},
        {"loopback outside the test mode", code("127.0.0.1"), std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = FleetPairingCode::parse(c.text);
        // Fatal, because the comparisons below dereference both optionals.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
        if (!parsed) continue;
        EXPECT_EQ(parsed->host, c.expected->first) << c.name;
        EXPECT_EQ(parsed->port, c.expected->second) << c.name;
        EXPECT_EQ(parsed->key, key32) << c.name;
    }
    std::string lower = keyText;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The key text is read in either case, while an identifier in upper case is refused above.
    EXPECT_EQ(FleetPairingCode::parse(code("100.64.0.7", "443", "0123456789abcdef", lower))->key, key32);
    EXPECT_TRUE(FleetPairingCode::parse(code("127.0.0.1"), true));
}

} // namespace
} // namespace bw
