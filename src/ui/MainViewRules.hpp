#pragma once
// What the main window shows, decided from the model's values alone: the
// sidebar's rows, the banner over the screen and whether a new error is
// spoken, and which spots of the Clean up screen start open.

#include "app/AppScreen.hpp"
#include "model/Facilities.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw::MainViewRules {

// Whether the Applications screen is offered (sidebar and View menu): on the
// preview's sample machine, or where the engine found application bundles.
bool appsOffered(bool preview, const Facilities& facilities);

// The screens of the sidebar in their order; the Applications screen only
// where it is offered.
std::vector<AppScreen> sidebarScreens(bool appBundles);

struct Banner {
    std::string text;
    bool isError = false;
    friend bool operator==(const Banner&, const Banner&) = default;
};
// The error, else the notice, else no banner.
std::optional<Banner> banner(const std::optional<std::string>& error, const std::optional<std::string>& notice);

// The text to speak when the error went from `previous` to `current`: a new
// error, never an unchanged one, a cleared one or any during review renders.
std::optional<std::string> announcement(const std::optional<std::string>& previous,
                                        const std::optional<std::string>& current, bool reviewRender);

// The Clean up screen's spots that start open: three in review renders.
std::set<std::string> expandedSpots(bool reviewRender);

} // namespace bw::MainViewRules
