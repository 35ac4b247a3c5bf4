#pragma once
// What the main window shows, decided from the model's values alone: the
// sidebar's rows, the banner over the screen and whether a new error is
// spoken, and the cleanup sheet's content with the key that tells one
// presentation from the next.

#include "app/AppScreen.hpp"
#include "app/CleanupResult.hpp"
#include "model/Plan.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw::MainViewRules {

// The screens of the sidebar in their order; the Applications screen only
// where the machine has application bundles (the preview's sample machine).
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

// The cleanup sheet's item: the review while one is held, else the result.
// Its key ("review-<plan>", "result-<plan>") changes from a review to its
// result, so the sheet shows a new panel.
struct CleanupModal {
    enum Kind { review, result };
    Kind kind = review;
    std::string key;
    friend bool operator==(const CleanupModal&, const CleanupModal&) = default;
};
std::optional<CleanupModal> cleanupModal(const std::optional<Plan>& review, const std::optional<CleanupResult>& result);

// The Clean up screen's spots that start open: three in review renders.
std::set<std::string> expandedSpots(bool reviewRender);

} // namespace bw::MainViewRules
