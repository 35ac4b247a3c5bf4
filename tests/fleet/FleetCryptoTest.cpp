/*
 * Checks the signing primitives against published HMAC-SHA-256 vectors, then the strictness of
 * verification, the hex helpers and the exact text that gets signed. Both ends of a connection
 * must build byte-identical messages, so the canonical strings are compared whole rather than by
 * round trip.
 */
#include "fleet/FleetCrypto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

std::string bytes(std::size_t count, char value) { return std::string(count, value); }

// For valid literals only: value() on a refused text would throw and end the test.
std::string unhexed(std::string_view text) { return FleetCrypto::unhex(text).value(); }

// RFC 4231, HMAC-SHA-256 test cases (case 5 truncates the code to 128 bits).
TEST(FleetCryptoTest, SignAndVerifyMatchTheHmacSha256TestVectors) {
    // At 131 bytes the key exceeds SHA-256's 64-byte block, so HMAC has to hash it before use.
    const std::string longKey = bytes(131, '\xaa');
    struct Case {
        const char* name;
        std::string key;
        std::string data;
        std::string mac;
    };
    const Case cases[] = {
        {"1", bytes(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", bytes(20, '\xaa'), bytes(50, '\xdd'), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", unhexed("0102030405060708090a0b0c0d0e0f10111213141516171819"), bytes(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"6", longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", longKey,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FleetCrypto::sign(c.data, c.key), c.mac);
        // The argument orders differ: verify takes the code first, then the data and the key,
        // while sign takes the data and the key.
        EXPECT_TRUE(FleetCrypto::verify(c.mac, c.data, c.key));
    }
    // Thirty-two hex digits are 16 bytes, the 128 bits that the truncated vector publishes.
    EXPECT_EQ(FleetCrypto::sign("Test With Truncation", bytes(20, '\x0c')).substr(0, 32),
              "a3b6167473100ee06e0c796c2955552b");
}

TEST(FleetCryptoTest, VerifyAcceptsOnlyTheExactCodeInEitherCase) {
    const std::string key = bytes(20, '\x0b');
    const std::string mac = "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7";
    std::string upper = mac;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(FleetCrypto::verify(upper, "Hi There", key));
    EXPECT_FALSE(FleetCrypto::verify(mac, "Hi there", key));
    // Codes of 63 and 65 digits must fail although the 63 shared digits are right, so a prefix
    // match is not enough. The next case keeps the length at 64 but ends in a character that is
    // not hex.
    EXPECT_FALSE(FleetCrypto::verify(mac.substr(0, 63), "Hi There", key));
    EXPECT_FALSE(FleetCrypto::verify(mac + "0", "Hi There", key));
    EXPECT_FALSE(FleetCrypto::verify(mac.substr(0, 63) + "g", "Hi There", key));
    EXPECT_FALSE(FleetCrypto::verify(mac, "Hi There", bytes(20, '\x0c')));
}

TEST(FleetCryptoTest, HexKeyIdentifiersAndCanonicalStrings) {
    // The length is given explicitly because the leading zero byte would otherwise end the string
    // at once.
    EXPECT_EQ(FleetCrypto::hex(std::string("\x00\xab\xff", 3)), "00abff");
    EXPECT_EQ(FleetCrypto::hex(""), "");
    EXPECT_EQ(FleetCrypto::unhex(""), std::string());
    // An odd digit count or a non-hex character gives nullopt, whereas empty text is valid and
    // gives an empty string. Callers must keep the two apart.
    EXPECT_EQ(FleetCrypto::unhex("0"), std::nullopt);
    EXPECT_EQ(FleetCrypto::unhex("0g"), std::nullopt);
    EXPECT_EQ(FleetCrypto::unhex("0A"), std::string("\x0a"));
    EXPECT_EQ(FleetCrypto::unhex("0a"), std::string("\x0a"));

    EXPECT_TRUE(FleetCrypto::isKeyID("0123456789abcdef"));
    // One character short, one too long, upper case, and a letter past f. Unlike unhex, which
    // takes "0A", a key id must be lower case, so one id has one spelling.
    for (const char* bad : {"0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF", "0123456789abcdeg"})
        EXPECT_FALSE(FleetCrypto::isKeyID(bad)) << bad;

    // The last field is the SHA-256 of the body, here of empty input, not the body itself. Fields
    // are joined by newlines with none at the end.
    EXPECT_EQ(FleetCrypto::requestMessage("1765000000", "00112233445566778899aabbccddeeff", ""),
              "GET\n/v1/summary\n1765000000\n00112233445566778899aabbccddeeff\n"
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(FleetCrypto::responseMessage("Nonce", "{}"),
              "Nonce\n44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

} // namespace
} // namespace bw
