/*
 * Decides what the main view shows and speaks, from the passed values alone: no state is kept and
 * no widget is touched, so the same input gives the same answer.
 */
#include "ui/MainViewRules.hpp"

namespace bw::MainViewRules {

bool appsOffered(bool preview, const Facilities& facilities) { return preview || facilities.has(Facility::appBundles); }

std::vector<AppScreen> sidebarScreens(bool appBundles) {
    std::vector<AppScreen> screens;
    for (const AppScreen screen : AppScreens::allCases) {
        // Leaves out one row; the others keep the order of allCases.
        if (screen == AppScreen::apps && !appBundles) continue;
        screens.push_back(screen);
    }
    return screens;
}

std::optional<Banner> banner(const std::optional<std::string>& error, const std::optional<std::string>& notice) {
    // The error is tested first, so a waiting notice shows once the error is cleared.
    if (error) return Banner{*error, true};
    if (notice) return Banner{*notice, false};
    return std::nullopt;
}

std::optional<std::string> announcement(const std::optional<std::string>& previous,
                                        const std::optional<std::string>& current, bool reviewRender) {
    if (reviewRender || !current || current == previous) return std::nullopt;
    return current;
}

std::set<std::string> expandedSpots(bool reviewRender) {
    // Outside review renders no spot starts expanded.
    if (!reviewRender) return {};
    return {"xcode.deriveddata", "dev.worktrees", "dev.coresim.devices"};
}

} // namespace bw::MainViewRules
