/*
 * Checks how the settings, disk status, alert count and staleness turn into what the menu bar item
 * shows. Every row of one table goes through menuBarState, and its presence, title, dot,
 * accessibility label and dimming are compared. Two of the rows then serve to check the tooltip.
 */
#include "app/MenuBarState.hpp"

#include "QtTestApp.hpp"
#include "app/Display.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

// A negative amount stands for unknown free space. The sampling time is fixed, so the "as of" text
// can be worked out in advance.
VolumeStatus volumeWithFree(std::int64_t available) {
    VolumeStatus v;
    v.name = "Macintosh HD";
    v.capacity = 1'000'000'000'000;
    v.available = available;
    v.freeNow = available;
    v.sampledAt = Date::fromEpoch(1'700'000'000);
    return v;
}

TEST(MenuBarState, Table) {
    test::QtTestApp app;
    const VolumeStatus known = volumeWithFree(123'400'000'000);
    const VolumeStatus unknown = volumeWithFree(-1);
    // The expected texts come from the same Display functions, so the table does not depend on how
    // they format numbers or dates.
    const std::string free = Display::bytes(123'400'000'000);
    const std::string asOf = " as of " + Display::date(known.sampledAt);
    struct Row {
        const char* name;
        MenuBarInputs in;
        bool present;
        std::string title;
        bool dot;
        std::string label;
        bool dimmed;
    };
    const auto inputs = [](bool smoke, bool setting, bool size, std::optional<VolumeStatus> v, std::size_t alerts,
                           bool stale) { return MenuBarInputs{smoke, setting, size, std::move(v), alerts, stale}; };
    // An absent item expects empty fields even with an alert pending. Staleness dims the item in
    // any case, but the label gains "as of" only when there is a status whose time can be named.
    // The size setting affects the title alone, and the label keeps the free space.
    const std::vector<Row> rows = {
        {"setting off", inputs(false, false, true, known, 1, false), false, "", false, "", false},
        {"smoke mode", inputs(true, true, true, known, 1, false), false, "", false, "", false},
        {"size shown", inputs(false, true, true, known, 0, false), true, free, false,
         "Brimwell. " + free + " available. No alerts.", false},
        {"size off still names the space", inputs(false, true, false, known, 0, false), true, "", false,
         "Brimwell. " + free + " available. No alerts.", false},
        {"unknown space", inputs(false, true, true, unknown, 0, false), true, "", false,
         "Brimwell. Available unknown. No alerts.", false},
        {"no disk status yet", inputs(false, true, true, std::nullopt, 0, false), true, "", false,
         "Brimwell. Available unknown. No alerts.", false},
        {"stale without disk status", inputs(false, true, true, std::nullopt, 0, true), true, "", false,
         "Brimwell. Available unknown. No alerts.", true},
        {"stale", inputs(false, true, true, known, 0, true), true, free, false,
         "Brimwell. " + free + " available" + asOf + ". No alerts.", true},
        {"one alert", inputs(false, true, false, known, 1, false), true, "", true,
         "Brimwell. " + free + " available. 1 alert.", false},
        {"two alerts", inputs(false, true, false, known, 2, false), true, "", true,
         "Brimwell. " + free + " available. 2 alerts.", false},
    };
    for (const auto& row : rows) {
        const MenuBarState state = menuBarState(row.in);
        EXPECT_EQ(state.present, row.present) << row.name;
        EXPECT_EQ(state.title, row.title) << row.name;
        EXPECT_EQ(state.dot, row.dot) << row.name;
        EXPECT_EQ(state.accessibility, row.label) << row.name;
        EXPECT_EQ(state.dimmed, row.dimmed) << row.name;
    }
    // Trays show no title: it leads the tooltip when there is one.
    EXPECT_EQ(menuBarState(rows[2].in).tooltip(), free + "\n" + rows[2].label);
    EXPECT_EQ(menuBarState(rows[3].in).tooltip(), rows[3].label);
}

} // namespace
} // namespace bw
