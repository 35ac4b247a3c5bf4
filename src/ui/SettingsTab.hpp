#pragma once
// The nine tabs of the settings window, in toolbar order. A tab's name is its
// window title, its toolbar label and the id callers select it by.

#include <array>
#include <optional>
#include <string_view>

namespace bw {

enum class SettingsTab { general, pins, projects, watch, alerts, fleet, agents, updates, about };

inline constexpr std::array<SettingsTab, 9> allSettingsTabs{
    SettingsTab::general, SettingsTab::pins,   SettingsTab::projects, SettingsTab::watch, SettingsTab::alerts,
    SettingsTab::fleet,   SettingsTab::agents, SettingsTab::updates,  SettingsTab::about};

// "General", "Never touch", "Projects", …
std::string_view settingsTabName(SettingsTab tab);
// The tab of exactly that name; nothing for any other text.
std::optional<SettingsTab> settingsTabNamed(std::string_view name);
// The picture stem of a tab: "never-touch" for Never touch, else the name in lower case.
std::string_view settingsTabStem(SettingsTab tab);

} // namespace bw
