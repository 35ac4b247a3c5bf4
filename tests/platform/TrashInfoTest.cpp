/*
 * Checks the text side of the trash: parsing an info file, escaping a path and reading it back,
 * and finding the info file that belongs to an item. The table pairs each text with the path it
 * must give, or null where parsing must fail.
 */
#include "platform/Trash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

TEST(TrashInfo, ParsesWhatTheTrashFormatAllowsAndRefusesTheRest) {
    struct Case {
        // A view can carry a zero byte inside the text: the row with length 23 counts it, where a
        // C string would end after "/a".
        std::string_view text;
        const char* path; // null: refused
    } cases[] = {
        {"[Trash Info]\nPath=/a/b\nDeletionDate=2024-01-01T00:00:00\n", "/a/b"},
        {"# comment\n\n[Trash Info]\r\nPath=%2Fx%20y\r\n", "/x y"},
        {"[Trash Info]\nPath = rel/p%25\n[Other]\nPath=/ignored\n", "rel/p%"},
        {"[Trash Info]\nPath=/raw%FF\n", "/raw\xFF"},
        {"Path=/a\n", nullptr},
        {"[Other]\nPath=/a\n", nullptr},
        {"[Trash Info]\nDeletionDate=2024-01-01T00:00:00\n", nullptr},
        {"[Trash Info]\nPath=/a\nPath=/b\n", nullptr},
        {"[Trash Info]\nPath=/a%G1\n", nullptr},
        {"[Trash Info]\nPath=/a%2\n", nullptr},
        {"[Trash Info]\nPath=/a%00b\n", nullptr},
        {std::string_view("[Trash Info]\nPath=/a\0b\n", 23), nullptr},
        {"[Trash Info]\nPath=\n", nullptr},
        {"[Trash Info]\nno equals sign\n", nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = Trash::parseInfo(c.text);
        if (c.path) {
            ASSERT_TRUE(parsed.ok()) << c.text;
            EXPECT_EQ(parsed->originalPath, c.path) << c.text;
        } else {
            EXPECT_FALSE(parsed.ok()) << c.text;
        }
    }
    // The slash stays as it is so the path keeps its parts, while % itself must become %25 or
    // decoding would be ambiguous.
    std::string bytes = "/a b/%/\xFF\x01~_.-/Z9";
    EXPECT_EQ(Trash::encodePath(bytes), "/a%20b/%25/%FF%01~_.-/Z9");
    EXPECT_EQ(*Trash::decodePath(Trash::encodePath(bytes)), bytes);
    EXPECT_EQ(Trash::infoPathFor("/t/Trash/files/x"), "/t/Trash/info/x.trashinfo");
    EXPECT_EQ(Trash::infoPathFor("/t/Trash/other/x"), "");
}

} // namespace
} // namespace bw
