/*
 * Looks up a screen's three texts in one constant table and turns a raw value back into its
 * screen. The accessors index the table through rowOf, and the reverse lookup compares through
 * rawValue, so both directions read the same rows.
 */
#include "app/AppScreen.hpp"

#include <cstddef>

namespace bw::AppScreens {
namespace {

struct Row {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// Indexed by the enumeration's value.
constexpr std::array<Row, 8> rows = {{
    {"Overview", "Overview", "internaldrive"},
    {"Reclaim", "Clean up", "tray"},
    {"Watch", "Watch", "waveform.path.ecg"},
    {"Fixes", "Fixes", "wrench.and.screwdriver"},
    {"Apps", "Apps", "square.grid.2x2"},
    {"Updates", "Updates", "arrow.down.circle"},
    {"Fleet", "Fleet", "desktopcomputer"},
    {"History", "History", "clock.arrow.circlepath"},
}};

// Unchecked index: the rows must follow the enumerators one for one, so AppScreen::fixes, value 3,
// picks the fourth row.
const Row& rowOf(AppScreen screen) { return rows[static_cast<std::size_t>(screen)]; }

} // namespace

std::string_view rawValue(AppScreen screen) { return rowOf(screen).raw; }
std::string_view title(AppScreen screen) { return rowOf(screen).title; }
std::string_view symbol(AppScreen screen) { return rowOf(screen).symbol; }

std::optional<AppScreen> fromRawValue(std::string_view text) {
    for (const AppScreen screen : allCases) {
        if (rawValue(screen) == text) return screen;
    }
    return std::nullopt;
}

} // namespace bw::AppScreens
