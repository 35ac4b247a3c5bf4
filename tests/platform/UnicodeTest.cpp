/*
 * Pins down the text helpers of Unicode with small tables: validation and repair of UTF-8,
 * canonical composition and comparison, lowering for path forms, character counts, name order and
 * cleaning for a terminal. Non-ASCII input is spelled in hex escapes, so each row fixes exact
 * bytes. The tests share no state. Much of what they settle is how ill-formed input fares, since
 * some functions give no value for it, some keep its bytes and some replace them.
 */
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
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xc0\xaf", false},         // overlong "/"
        {"\xe0\x80\xaf", false},     // overlong
        {"\xed\xa0\x80", false},     // encoded surrogate
        {"\x80", false},             // stray continuation
        {"\xe2\x82", false},         // truncated
        {"a\xff", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Unicode::isValidUTF8(c.text), c.valid) << c.text;
}

TEST(Unicode, RepairReplacesEachMaximalIllFormedSubpart) {
    // U+FFFD in its three UTF-8 bytes. The number of copies in an expected text tells into how
    // many subparts the ill-formed input was cut.
    const std::string fffd = "\xEF\xBF\xBD";
    // Some literals are split because a hex escape takes all the hex digits that follow it:
    // "\xFFb" would be read as one escape, not as a byte and a letter.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xC3", fffd}, // truncated at the end
        {"\xE2\x82"
         "x",
         fffd + "x"},                                    // one subpart for a cut sequence
        {"\xC0\xAF", fffd + fffd},                       // overlong: each byte
        {"\xED\xA0\x80", fffd + fffd + fffd},            // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Unicode::repairedUTF8(c.in), c.out) << c.in;
        // Ties the two functions together: a text is valid exactly when repair leaves it
        // unchanged.
        EXPECT_EQ(Unicode::isValidUTF8(c.in), c.in == c.out) << c.in;
    }
}

TEST(Unicode, NormalisesAndComparesCanonically) {
    const std::string precomposed = "caf\xc3\xa9"; // é as one code point
    const std::string decomposed = "cafe\xcc\x81"; // e + combining acute
    EXPECT_EQ(Unicode::nfc(decomposed), precomposed);
    EXPECT_EQ(Unicode::nfc(precomposed), precomposed);
    EXPECT_EQ(Unicode::nfc("ascii"), "ascii");
    // Ill-formed input gives no value, not a partly composed text.
    EXPECT_FALSE(Unicode::nfc("bad\xff"));
    EXPECT_TRUE(Unicode::canonicallyEqual(precomposed, decomposed));
    EXPECT_FALSE(Unicode::canonicallyEqual("cafe", precomposed));
    // With no normal form to go by, ill-formed texts are equal only if their bytes are, as this
    // pair of lines shows.
    EXPECT_FALSE(Unicode::canonicallyEqual("a\xff", "a\xfe"));
    EXPECT_TRUE(Unicode::canonicallyEqual("a\xff", "a\xff"));
    // Compatibility forms are not canonical: the "fi" ligature stays distinct.
    EXPECT_FALSE(Unicode::canonicallyEqual("\xef\xac\x81", "fi"));
}

TEST(Unicode, PathFormsComposeAndLowerWellFormedRunsOnly) {
    EXPECT_EQ(Unicode::composed("Cafe\xcc\x81"), "Caf\xc3\xa9");
    const std::pair<std::string, std::string> lowered[] = {
        {"ABC", "abc"},
        {"Cafe\xcc\x81", "caf\xc3\xa9"},
        {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},  // ÉTÉ
        {"E\xcc\x81t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}, // decomposed É
        {"Stra\xc3\x9f"
         "e",
         "stra\xc3\x9f"
         "e"}, // ß is lower case already
        {"STRASSE", "strasse"},
        {"\xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3", "\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x82"}, // ΣΟΦΟΣ, final sigma
        // Ill-formed bytes stay as they are between converted runs.
        {"A\xff"
         "Cafe\xcc\x81\xfe",
         "a\xff"
         "caf\xc3\xa9\xfe"},
    };
    for (const auto& [in, out] : lowered) EXPECT_EQ(Unicode::composedLowered(in), out) << in;
    // Lowering is not case folding: ß is not expanded to ss, so these two spellings stay different
    // names.
    EXPECT_NE(Unicode::composedLowered("Stra\xc3\x9f"
                                       "e"),
              Unicode::composedLowered("STRASSE"));
    // The three surrogate bytes pass through untouched, while the e and the accent right behind
    // them still compose.
    EXPECT_EQ(Unicode::composed("\xed\xa0\x80"
                                "e\xcc\x81"),
              "\xed\xa0\x80\xc3\xa9");
}

TEST(Unicode, CharactersControlsAndNameOrder) {
    EXPECT_EQ(Unicode::characterCount("abc"), 3u);
    // CR LF counts as one character, so the four bytes give a, the line break and b.
    EXPECT_EQ(Unicode::characterCount("a\r\nb"), 3u);
    EXPECT_EQ(Unicode::characterCount("cafe\xcc\x81"), 4u);                     // e + combining acute
    EXPECT_EQ(Unicode::characterCount("\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"), 1u); // one flag
    EXPECT_FALSE(Unicode::characterCount("bad\xff"));

    EXPECT_FALSE(Unicode::hasControlOrFormat("plain text \xc3\xa9"));
    // The last text holds no control at all: ill-formed UTF-8 also answers true.
    for (const char* text : {"tab\there", "nul\x7f", "zero\xe2\x80\x8bwidth", "bom\xef\xbb\xbf", "bad\xff"})
        EXPECT_TRUE(Unicode::hasControlOrFormat(text)) << text;

    // Digit runs compare as numbers, so 9 comes before 10 although the character 9 sorts after 1.
    EXPECT_LT(Unicode::localizedStandardCompare("alpha 9", "alpha 10"), 0);
    EXPECT_LT(Unicode::localizedStandardCompare("alpha", "Beta"), 0);
    // Zero here means equal rank, not equal text: case does not count.
    EXPECT_EQ(Unicode::localizedStandardCompare("Zeta", "zeta"), 0);
    EXPECT_GT(Unicode::localizedStandardCompare("file 100", "File 20"), 0);
}

TEST(Unicode, TerminalCleaningTurnsEveryControlIntoOneSpace) {
    struct Case {
        // Each character gets its own space and runs are not collapsed: \x0b\x0c gives two spaces,
        // while the two bytes of U+009B give one.
        std::string in, out;
    } cases[] = {
        {"plain caf\xc3\xa9", "plain caf\xc3\xa9"},
        {"\x1b[2J", " [2J"}, // ESC cannot start a sequence
        {"a\nb\tc\rd\x0b\x0c", "a b c d  "},
        {"\xc2\x9b"
         "31m",
         " 31m"},              // C1 CSI
        {"x\xc2\x85y", "x y"}, // NEL
        {"\xe2\x80\xae"
         "evil",
         " evil"},                                // right-to-left override
        {"l\xe2\x80\xa8m\xe2\x80\xa9n", "l m n"}, // line and paragraph separators
        {"zw\xe2\x80\x8bj", "zw j"},              // zero width space (Cf)
        {"bad\xff", "bad\xef\xbf\xbd"},           // ill-formed: replacement, not a space
        {std::string("nul\0", 4), "nul "},
        {"cafe\xcc\x81", "cafe\xcc\x81"}, // a combining mark stays
    };
    for (const auto& c : cases) EXPECT_EQ(Unicode::withControlsAsSpaces(c.in), c.out) << c.in;
}

} // namespace
} // namespace bw
