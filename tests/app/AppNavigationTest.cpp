/*
 * Checks that navigation starts on the screen it is given and announces a new one just once:
 * setting the current screen again, whether the initial or a later one, sends no signal.
 */
#include "app/AppNavigation.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace bw {
namespace {

TEST(AppNavigation, NotifiesOnlyWhenTheScreenChanges) {
    AppNavigation navigation(AppScreen::overview);
    std::vector<AppScreen> seen;
    QObject::connect(&navigation, &AppNavigation::screenChanged, [&](AppScreen s) { seen.push_back(s); });
    navigation.setScreen(AppScreen::overview);
    navigation.setScreen(AppScreen::history);
    navigation.setScreen(AppScreen::history);
    navigation.setScreen(AppScreen::reclaim);
    EXPECT_EQ(seen, (std::vector<AppScreen>{AppScreen::history, AppScreen::reclaim}));
    EXPECT_EQ(navigation.screen(), AppScreen::reclaim);
}

} // namespace
} // namespace bw
