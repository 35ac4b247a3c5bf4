/*
 * Calls the actions of a default-constructed AppActions and passes as long as none of them throws
 * or crashes.
 */
#include "app/AppActions.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(AppActions, DefaultBundleDoesNothing) {
    const AppActions actions;
    actions.scan();
    actions.cancelScan();
    actions.openMain();
    actions.settings();
    actions.projectSettings();
    actions.quit();
    actions.screenChanged(AppScreen::fleet);
    SUCCEED();
}

} // namespace
} // namespace bw
