/*
 * Checks the decisions behind the main view as plain function calls, with no widgets or
 * application object. The first test covers which screens the sidebar lists and when Applications
 * is offered; the second covers which message the banner shows and which error change is spoken.
 */
#include "ui/MainViewRules.hpp"

#include "app/Display.hpp"
#include "ui/MenuPopoverRules.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace bw {
namespace {

TEST(MainViewRules, SidebarOffersApplicationsOnlyWithAppBundles) {
    const auto all = MainViewRules::sidebarScreens(true);
    EXPECT_EQ(all, std::vector<AppScreen>(AppScreens::allCases.begin(), AppScreens::allCases.end()));
    const auto live = MainViewRules::sidebarScreens(false);
    EXPECT_EQ(live.size(), 7u);
    EXPECT_EQ(std::count(live.begin(), live.end(), AppScreen::apps), 0);
    EXPECT_EQ(live[4], AppScreen::updates);

    // A true first argument is enough without any facility. Otherwise the appBundles facility
    // decides, and a different one such as backupTool does not count.
    EXPECT_TRUE(MainViewRules::appsOffered(true, {}));
    EXPECT_FALSE(MainViewRules::appsOffered(false, {}));
    EXPECT_FALSE(MainViewRules::appsOffered(false, {{Facility::backupTool}}));
    EXPECT_TRUE(MainViewRules::appsOffered(false, {{Facility::appBundles}}));
}

TEST(MainViewRules, BannerPrefersTheErrorAndOnlyANewErrorIsSpoken) {
    using B = MainViewRules::Banner;
    const std::optional<std::string> none, error = "Scan failed.", other = "Move failed.", notice = "Scan cancelled.";
    EXPECT_EQ(MainViewRules::banner(error, notice), (B{"Scan failed.", true}));
    EXPECT_EQ(MainViewRules::banner(none, notice), (B{"Scan cancelled.", false}));
    EXPECT_FALSE(MainViewRules::banner(none, none));

    // One step from a previous to a current error text. Speech is expected when the current text
    // exists, differs from the previous one and the render is not a review render.
    struct Case {
        std::optional<std::string> previous, current;
        bool reviewRender;
        std::optional<std::string> spoken;
    };
    const std::vector<Case> cases = {
        {none, error, false, error},  // the banner appears with an error
        {error, other, false, other}, // a new error over an old one
        {error, error, false, none},  // the same text assigned again
        {error, none, false, none},   // cleared
        {none, error, true, none},    // review renders say nothing
    };
    for (const Case& c : cases) EXPECT_EQ(MainViewRules::announcement(c.previous, c.current, c.reviewRender), c.spoken);
}

} // namespace
} // namespace bw
