/*
 * Drives a live scan button through idle, scanning and busy by setting the model directly, and
 * checks after each step what the widget shows. Its two clicks land in one list, which shows at
 * the end which action each of them chose.
 */
#include "ui/ScanButton.hpp"

#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/ModelWorld.hpp"
#include "ui/ActionButton.hpp"
#include "ui/CleanupItems.hpp"
#include "ui/PageHeader.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/Spinner.hpp"
#include "ui/TextStyles.hpp"

#include <QAccessible>
#include <QListView>

#include <gtest/gtest.h>

namespace bw {
namespace {

using PiecesWorld = test::BasicModelWorld<test::WidgetTestApp>;

TEST(ScanButton, PressesScanOrCancelAsShownAndRedrawsOnModelChanges) {
    PiecesWorld world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    std::vector<std::string> calls;
    AppActions actions;
    // The actions only record and leave the model alone, so the click on "Scan" starts nothing;
    // the test sets the scanning state itself.
    actions.scan = [&] { calls.push_back("scan"); };
    actions.cancelScan = [&] { calls.push_back("cancel"); };
    ScanButton button(*model, actions);
    button.show();
    EXPECT_EQ(button.button()->text(), QStringLiteral("Scan"));
    EXPECT_TRUE(button.button()->prominent());
    EXPECT_FALSE(button.spinner()->isVisible());
    button.button()->click();

    // No events are processed between these setters and the checks, so the button has to update
    // within the setter calls.
    model->setScanning(true);
    model->setScanDetail(std::string("Loading Xcode DerivedData (8 of 31)"));
    EXPECT_EQ(button.button()->text(), QStringLiteral("Cancel scan"));
    EXPECT_FALSE(button.button()->prominent());
    EXPECT_TRUE(button.spinner()->isVisible());
    EXPECT_TRUE(button.spinner()->turning());
    EXPECT_EQ(button.progress()->text(), QStringLiteral("Loading Xcode DerivedData (8 of 31)"));
    button.button()->click();

    model->setBusy(true);
    EXPECT_FALSE(button.button()->isEnabled());
    model->setScanning(false);
    EXPECT_FALSE(button.spinner()->isVisible());
    EXPECT_FALSE(button.spinner()->turning());
    EXPECT_EQ(calls, (std::vector<std::string>{"scan", "cancel"}));
}

} // namespace
} // namespace bw
