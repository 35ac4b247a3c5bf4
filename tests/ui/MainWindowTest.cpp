// The main window keeps its size whatever screen it shows.

#include "ui/MainWindow.hpp"

#include "../app/ModelWorld.hpp"
#include "../app/ScriptedEngine.hpp"
#include "RecordingDesktopActions.hpp"
#include "ServiceFakes.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/AppNavigation.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Announcer.hpp"
#include "ui/CleanupResultView.hpp"
#include "ui/CleanupReview.hpp"
#include "ui/CleanupSheet.hpp"
#include "ui/HistoryView.hpp"
#include "ui/MainView.hpp"
#include "ui/ReclaimView.hpp"
#include "ui/SelectionCheckbox.hpp"
#include "ui/TextStyles.hpp"
#include "ui/UpdateInventoryView.hpp"

#include <QAccessible>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <set>

namespace bw {
namespace {

using World = test::BasicModelWorld<test::WidgetTestApp>;

// No screen makes the window grow past the size it was given, at the minimum
// size and a little above it, the Updates screen with 500 rows included.
TEST(MainWindow, NoScreenGrowsTheWindow) {
    World world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    model->setDidOnboard(true);
    UpdateReport report;
    report.checkedAt = model->now();
    for (int i = 0; i < 500; ++i) {
        UpdateRow row("Apps", "App " + std::to_string(i), UpdateState::available);
        row.installed = "8.12.46";
        row.available = "8.12.47";
        report.rows.push_back(row);
    }
    model->setUpdateReport(report);
    AppNavigation navigation(AppScreen::overview);
    test::RecordingDesktopActions desktop;
    MainWindow window(*model, navigation, {}, false, &desktop);
    window.resize(MainWindow::minimumContentSize);
    window.show();
    world.run();
    for (const AppScreen screen : AppScreens::allCases) {
        navigation.setScreen(screen);
        world.run();
        EXPECT_EQ(window.centralWidget()->size(), QSize(900, 620)) << AppScreens::rawValue(screen);
    }
    window.resize(983, 683);
    navigation.setScreen(AppScreen::overview);
    navigation.setScreen(AppScreen::updates);
    world.run();
    EXPECT_EQ(window.centralWidget()->size(), QSize(983, 683));
}

} // namespace
} // namespace bw
