/*
 * Maps each settings tab to its name and its picture stem, and finds a tab from its name.
 */
#include "ui/SettingsTab.hpp"

namespace bw {

std::string_view settingsTabName(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general: return "General";
    case SettingsTab::pins: return "Never touch";
    case SettingsTab::projects: return "Projects";
    case SettingsTab::watch: return "Watch";
    case SettingsTab::alerts: return "Alerts";
    case SettingsTab::fleet: return "Fleet";
    case SettingsTab::agents: return "Agents";
    case SettingsTab::updates: return "Updates";
    case SettingsTab::about: return "About";
    }
    // Serves values outside the enumerators. The switch has no default label, so compilers can
    // warn when a new tab lacks a case.
    return "General";
}

std::optional<SettingsTab> settingsTabNamed(std::string_view name) {
    // Searches by settingsTabName itself, so a renamed tab needs no second change here. Case
    // counts: "alerts" finds nothing, "Alerts" does.
    for (SettingsTab tab : allSettingsTabs)
        if (settingsTabName(tab) == name) return tab;
    return std::nullopt;
}

std::string_view settingsTabStem(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general: return "general";
    case SettingsTab::pins: return "never-touch";
    case SettingsTab::projects: return "projects";
    case SettingsTab::watch: return "watch";
    case SettingsTab::alerts: return "alerts";
    case SettingsTab::fleet: return "fleet";
    case SettingsTab::agents: return "agents";
    case SettingsTab::updates: return "updates";
    case SettingsTab::about: return "about";
    }
    return "general";
}

} // namespace bw
