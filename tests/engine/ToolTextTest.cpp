// The system tools' text: lines split at every separator a tool may print,
// and the strict local date stamps that name snapshots and backups.

#include "engine/ToolText.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace bw {
namespace {

using Lines = std::vector<std::string>;

TEST(ToolText, LinesBreakAtEveryLineSeparatorAndKeepBlankOnlyPieces) {
    EXPECT_EQ(ToolText::lines("a\nb\r\nc\rd\ve\ff"), (Lines{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(ToolText::lines("a\u0085b\u2028c\u2029d"), (Lines{"a", "b", "c", "d"}));
    // Empty pieces between breaks are dropped, but a piece of blanks is trimmed to "" and kept, so
    // a caller can still see that there was a second line.
    EXPECT_EQ(ToolText::lines("\n\n\t x \t\n\n"), (Lines{"x"}));
    EXPECT_EQ(ToolText::lines("x\n   \n"), (Lines{"x", ""}));
    EXPECT_EQ(ToolText::lines(""), Lines{});
}

TEST(ToolText, StampsAreStrictLocalDates) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from zero, so 2 is March.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 9;
    local.tm_hour = 14;
    local.tm_min = 15;
    local.tm_sec = 2;
    // Minus one lets mktime work out daylight saving time, since a stamp carries no zone.
    local.tm_isdst = -1;
    const Date expected = Date::fromEpoch(static_cast<double>(std::mktime(&local)));
    EXPECT_EQ(ToolText::parseStamp("2024-03-09-141502"), expected);
    EXPECT_EQ(ToolText::formatStamp(expected), "2024-03-09-141502");
    // The day must exist in its year: February 29 fails for 2023 but passes for 2024 below, and
    // February 30 fails even in a leap year.
    for (std::string_view bad : {"2024-3-09-141502", "2024-03-09-141502x", "2024-02-30-120000", "2023-02-29-120000",
                                 "2024-13-01-000000", "2024-03-09-246000", "2024-03-09 141502", "abcd-03-09-141502"})
        EXPECT_FALSE(ToolText::parseStamp(bad)) << bad;
    EXPECT_TRUE(ToolText::parseStamp("2024-02-29-235959"));
}

} // namespace
} // namespace bw
