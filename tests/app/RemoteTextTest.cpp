#include "app/FleetDisplay.hpp"
#include "platform/Unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

TEST(RemoteText, CleansToOneLineAndCutsByCharacters) {
    struct Row {
        std::string in;
        std::size_t limit;
        std::string out;
    };
    const std::string e = "e\xCC\x81"; // e and a combining acute: one character of two scalars
    const std::vector<Row> rows = {
        {"Studio", 80, "Studio"},
        {"two\nlines\r\nand\ttab", 80, "two\\nlines\\r\\nand\\ttab"},
        {"line\xE2\x80\xA8sep", 80, "line\\u2028sep"}, // U+2028
        {"\x1b[2Jclear", 80, "\\u001B[2Jclear"},       // ESC as a mark, the rest as typed
        {"ab\xE2\x80\xAE"
         "cd\xE2\x80\x8B"
         "e",
         80, "ab\\u202Ecd\\u200Be"}, // RLO and the zero-width space as marks
        {"cgj\xCD\x8F hid\xE3\x85\xA4"
         "den",
         80, "cgj\\u034F hid\\u3164den"}, // marked as Display marks them
        {"12\n4", 3, "12\\n"},            // cut before the marks: none is cut short
        {"bad\xFF"
         "byte",
         80,
         "bad\xEF\xBF\xBD"
         "byte"}, // not UTF-8: U+FFFD
        {"<a href=\"file:///etc/passwd\">x</a>", 80, "<a href=\"file:///etc/passwd\">x</a>"},
        {std::string(500, 'x'), 80, std::string(80, 'x')},
        {std::string(500, 'y'), 160, std::string(160, 'y')},
        {e + e + e, 2, e + e}, // never splits a character
    };
    for (const Row& r : rows) EXPECT_EQ(FleetDisplay::remoteText(r.in, r.limit), r.out) << r.in;
    EXPECT_EQ(FleetDisplay::remoteLabel(std::string(500, 'z')).size(), FleetDisplay::labelCharacters);
    EXPECT_EQ(FleetDisplay::remoteText(std::string(500, 'z')).size(), FleetDisplay::textCharacters);
    EXPECT_FALSE(Unicode::hasControlOrFormat(FleetDisplay::remoteText("\x07\x1b\xC2\x9B\xE2\x81\xA6x")));
}

} // namespace
} // namespace bw
