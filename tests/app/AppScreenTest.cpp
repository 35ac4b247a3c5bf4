/*
 * Pins the table of screens: their order, raw values, titles and symbols, and the way back from
 * raw value to screen. Title and raw value are separate texts, as the reclaim screen shows with
 * "Clean up" against "Reclaim".
 */
#include "app/AppScreen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

TEST(AppScreen, RawValuesTitlesAndSymbolsInSidebarOrder) {
    struct Row {
        AppScreen screen;
        std::string raw, title, symbol;
    };
    const std::vector<Row> rows = {
        {AppScreen::overview, "Overview", "Overview", "internaldrive"},
        {AppScreen::reclaim, "Reclaim", "Clean up", "tray"},
        {AppScreen::watch, "Watch", "Watch", "waveform.path.ecg"},
        {AppScreen::fixes, "Fixes", "Fixes", "wrench.and.screwdriver"},
        {AppScreen::apps, "Apps", "Apps", "square.grid.2x2"},
        {AppScreen::updates, "Updates", "Updates", "arrow.down.circle"},
        {AppScreen::fleet, "Fleet", "Fleet", "desktopcomputer"},
        {AppScreen::history, "History", "History", "clock.arrow.circlepath"},
    };
    // ASSERT, because the loop indexes both lists by the same position and would run past the
    // shorter one.
    ASSERT_EQ(AppScreens::allCases.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(AppScreens::allCases[i], rows[i].screen);
        EXPECT_EQ(AppScreens::rawValue(rows[i].screen), rows[i].raw);
        EXPECT_EQ(AppScreens::title(rows[i].screen), rows[i].title);
        EXPECT_EQ(AppScreens::symbol(rows[i].screen), rows[i].symbol);
        EXPECT_EQ(AppScreens::fromRawValue(rows[i].raw), rows[i].screen);
    }
}

// Matching is exact in case and whitespace, and a title is no substitute for the raw value. Other
// text gives no screen, not a default one.
TEST(AppScreen, OnlyExactRawValuesMakeAScreen) {
    for (const char* text : {"Clean up", "reclaim", "RECLAIM", "", "Overview ", "History\n"}) {
        EXPECT_EQ(AppScreens::fromRawValue(text), std::nullopt) << text;
    }
}

} // namespace
} // namespace bw
