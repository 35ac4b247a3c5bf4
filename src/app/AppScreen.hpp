#pragma once
// The eight screens of the main window's sidebar, in sidebar order (also the
// View menu's order, keys "1" to "8"). The raw value is a screen's stable name;
// the title is what menus and the sidebar show; the symbol is the key of the
// glyph our own icon drawing paints for it.

#include <array>
#include <optional>
#include <string_view>

namespace bw {

enum class AppScreen { overview, reclaim, watch, fixes, apps, updates, fleet, history };

namespace AppScreens {

inline constexpr std::array<AppScreen, 8> allCases = {
    AppScreen::overview, AppScreen::reclaim, AppScreen::watch, AppScreen::fixes,
    AppScreen::apps,     AppScreen::updates, AppScreen::fleet, AppScreen::history,
};

std::string_view rawValue(AppScreen screen);
std::string_view title(AppScreen screen);
std::string_view symbol(AppScreen screen);
// Exactly one of the eight raw values (case-sensitive), else nothing.
std::optional<AppScreen> fromRawValue(std::string_view text);

} // namespace AppScreens
} // namespace bw
