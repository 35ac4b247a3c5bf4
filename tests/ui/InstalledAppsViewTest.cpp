// The Apps screen on a scripted engine: late leftovers of an earlier
// selection and the removal panel over a busy model.

#include "ui/InstalledAppsView.hpp"

#include "MaintainedScreens.hpp"
#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/MaintainedEngine.hpp"
#include "app/ModelWorld.hpp"
#include "app/PreviewFleetModel.hpp"
#include "support/TempDir.hpp"
#include "ui/ActionButton.hpp"
#include "ui/AppRemovalReview.hpp"
#include "ui/Confirmation.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/MemorySection.hpp"
#include "ui/TextStyles.hpp"
#include "ui/WatchTable.hpp"
#include "ui/WatchView.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTableView>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::Maintained;

TEST(InstalledAppsView, LeftoversOfAnEarlierSelectionAreDropped) {
    Maintained m;
    InstalledApp a = m.bundle("Alder", "example.alder");
    InstalledApp b = m.bundle("Birch", "example.birch");
    m.engine->apps.apps = {a, b};
    AppLeftoverInventory found;
    found.items.push_back(AppLeftover{"/home/u/.local/share/example.birch", std::nullopt, false});
    // Alder's leftovers cannot be listed: its answer, if it were taken, would
    // say the application changed.
    m.engine->leftovers = {{"example.birch", found}};
    test::RecordingDesktopActions desktop;
    InstalledAppsView view(*m.model, desktop);
    view.resize(910, 805);
    // Set before the view is shown, so that the requests it makes stay pending until the test
    // releases them.
    m.engine->holding = true;
    view.show();
    m.world.run();
    m.engine->release(); // the inventory
    // The inventory arrives, its first application is selected and its leftovers are asked for.
    // The engine still holds, so that request stays open across the next click.
    m.world.run();
    ASSERT_TRUE(view.selection());
    EXPECT_EQ(view.selection()->bundleID, "example.alder");
    EXPECT_EQ(m.engine->count("appLeftovers:example.alder"), 1u);

    // Birch while Alder's leftovers load: the spinner, then Birch's answer alone.
    view.rowButton(1)->click();
    m.world.run();
    ASSERT_TRUE(view.details());
    EXPECT_EQ(view.details()->name, "Birch");
    EXPECT_EQ(view.details()->leftovers, LeftoversState::loading);
    // Holding ends before the release, so the pending answers come through in this run and later
    // requests are answered without another release.
    m.engine->holding = false;
    m.engine->release();
    m.world.run();
    ASSERT_TRUE(view.leftovers());
    EXPECT_EQ(view.leftovers()->key.bundleID, "example.birch");
    // The one row is the item scripted for Birch.
    ASSERT_EQ(view.details()->rows.size(), 1u);
    EXPECT_FALSE(m.model->errorMessage());

    // Chosen again, Alder's own answer is taken.
    view.rowButton(0)->click();
    // Nothing is held any more, so one run takes the new request to its answer.
    m.world.run();
    EXPECT_EQ(view.details()->leftovers, LeftoversState::couldNotCheck);
    EXPECT_EQ(m.model->errorMessage(), "This app changed. Check again.");
}

TEST(InstalledAppsView, TheRemovalPanelMovesOnceOrSaysTheModelIsBusy) {
    Maintained m;
    InstalledApp a = m.bundle("Alder", "example.alder");
    m.engine->apps.apps = {a};
    QWidget window;
    window.resize(910, 805);
    window.show();
    test::RecordingDesktopActions desktop;
    // The window is the view's parent and deletes it.
    auto* view = new InstalledAppsView(*m.model, desktop, &window);
    view->show();
    m.world.run();
    ASSERT_TRUE(m.model->appInventory());

    // Opens the panel directly with a review made from the inventory's application, without going
    // through the view's own buttons.
    view->openReview(sampleAppReview(m.model->appInventory()->apps[0]));
    ASSERT_TRUE(view->reviewSheet());
    auto* panel = qobject_cast<AppRemovalReview*>(view->reviewSheet()->panel());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->lines().contains(QStringLiteral("Alder")));
    panel->confirmButton()->click();
    m.world.run();
    EXPECT_EQ(m.engine->count("trashApp"), 1u);
    EXPECT_TRUE(m.model->appTrashMoved());
    // A successful move also closes the review, so the next part has to open a new one.
    EXPECT_FALSE(view->review());

    view->openReview(sampleAppReview(m.model->appInventory()->apps[0]));
    // Busy is set only after the panel is open, so the refusal comes from confirming. The engine's
    // count stays at 1 from the first move, which shows that no second request was sent.
    m.model->setBusy(true);
    qobject_cast<AppRemovalReview*>(view->reviewSheet()->panel())->confirmButton()->click();
    m.world.run();
    EXPECT_EQ(m.engine->count("trashApp"), 1u);
    EXPECT_EQ(m.model->errorMessage(), "Another operation is in progress.");
    // Cleared so that the cancel case cannot pass merely because the model refuses.
    m.model->setBusy(false);

    // Cancel moves nothing.
    view->openReview(sampleAppReview(m.model->appInventory()->apps[0]));
    qobject_cast<AppRemovalReview*>(view->reviewSheet()->panel())->cancelButton()->click();
    m.world.run();
    // The count still includes the first move, so 1 means that cancelling added nothing.
    EXPECT_EQ(m.engine->count("trashApp"), 1u);
    EXPECT_FALSE(view->review());
}

} // namespace
} // namespace bw
