// The cleanup review's and result's keys inside the main window's sheet.

#include "ui/CleanupSheet.hpp"

#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/ModelWorld.hpp"
#include "support/HandTimer.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ApplicationLook.hpp"
#include "ui/ApprovalPanel.hpp"
#include "ui/ApprovalView.hpp"
#include "ui/CleanupPanelsPresenter.hpp"
#include "ui/CleanupResultView.hpp"
#include "ui/CleanupReview.hpp"
#include "ui/HoldToConfirm.hpp"
#include "ui/RenderSamples.hpp"
#include "ui/Sheet.hpp"
#include "ui/Spinner.hpp"
#include "ui/TextStyles.hpp"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace bw {
namespace {

// The main window's sheet over the sample model, keys sent as the window
// system sends them: to the focused control, passed up when it ignores them.
struct SheetRig {
    // Members are destroyed in reverse order, so the host goes first, before the window, desktop
    // and model it was given, and the world whose executor the model uses goes last. Keep this
    // order when adding members.
    test::BasicModelWorld<test::WidgetTestApp> world;
    std::unique_ptr<AppModel> model = AppModel::forRender(world.executor());
    test::RecordingDesktopActions desktop;
    QWidget window;
    std::unique_ptr<CleanupSheet> host;

    SheetRig() {
        // The world runs once before the host exists, so work the model queued while being built
        // is done before a sheet can follow it.
        world.run();
        window.resize(900, 700);
        window.show();
        host = std::make_unique<CleanupSheet>(*model, &window, desktop);
    }
    // Sends a press and a release straight to the control, then runs the world so that queued
    // effects have happened when the caller checks. The release goes to the same pointer, so the
    // control must still exist after the press.
    void key(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        to->setFocus();
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(to, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(to, &up);
        world.run();
    }
};

TEST(CleanupSheet, ReturnNeverConfirmsAReviewAndEscapeCancelsUnlessBusy) {
    SheetRig rig;
    const RenderSamples samples = RenderSamples::build(*rig.model);
    for (const Plan& plan : {samples.reviewPlan, samples.icloudPlan}) {
        SCOPED_TRACE(plan.id);
        // The host reacts within this call: the review is read on the next line without running
        // the world.
        rig.model->setReview(plan);
        CleanupReview* review = rig.host->review();
        ASSERT_NE(review, nullptr);
        ASSERT_TRUE(rig.host->sheet()->isVisible());
        std::vector<QWidget*> focusable{review->cancelButton()};
        // A review offers either a confirm button or a hold control; when the button is null the
        // hold control is the one tested. The cast gives both branches a common type.
        focusable.push_back(review->confirmButton() ? static_cast<QWidget*>(review->confirmButton()) : review->hold());
        // Return and the keypad's Enter are different key codes, so both are tried on both
        // controls.
        for (QWidget* control : focusable)
            for (int key : {Qt::Key_Return, Qt::Key_Enter}) rig.key(control, key);
        EXPECT_EQ(rig.model->review(), std::optional<Plan>(plan));
        EXPECT_FALSE(rig.model->busy());
        EXPECT_FALSE(rig.model->result());

        // While the model is busy, neither Escape nor closing the sheet may end the review. Once
        // it is idle again, the same Escape must, which shows that the key does reach the review.
        rig.model->setBusy(true);
        EXPECT_FALSE(review->cancelButton()->isEnabled());
        EXPECT_TRUE(review->spinner()->isVisible());
        rig.key(review->cancelButton(), Qt::Key_Escape);
        rig.host->sheet()->close();
        EXPECT_TRUE(rig.model->review());
        EXPECT_TRUE(rig.host->sheet()->isVisible());
        rig.model->setBusy(false);
        rig.key(review->cancelButton(), Qt::Key_Escape);
        EXPECT_FALSE(rig.model->review());
        // The review leaves the model at once but the sheet may take longer to go, so the next
        // plan waits until the host has none.
        rig.world.runUntil([&] { return rig.host->sheet() == nullptr; });
        EXPECT_EQ(rig.host->sheet(), nullptr);
    }
}

// The open review follows the model's backup and snapshots without being
// rebuilt; closing its window ends it and drops a result held behind it.
TEST(CleanupSheet, TheOpenReviewFollowsTheModelAndClosingDropsAHeldResult) {
    SheetRig rig;
    const RenderSamples samples = RenderSamples::build(*rig.model);
    rig.model->setReview(samples.reviewPlan);
    CleanupReview* review = rig.host->review();
    ASSERT_NE(review, nullptr);
    // The samples must start with snapshots, or hiding the notice after they are cleared would
    // prove nothing.
    ASSERT_TRUE(rig.model->disk() && !rig.model->disk()->snapshots.empty());
    // Visibility is asked relative to the review, so the answer does not depend on whether the
    // windows above it are shown.
    EXPECT_TRUE(review->snapshotNotice()->isVisibleTo(review));
    const QString before = review->backupLine()->text();

    BackupStatus backup = rig.model->backup();
    backup.configured = true;
    backup.lastBackup = rig.model->now().adding(-2 * 3'600);
    rig.model->setBackup(backup);
    // The disk status is copied, changed and set again as a whole, so the change reaches the
    // review through the model's setter.
    DiskStatus disk = *rig.model->disk();
    disk.snapshots.clear();
    rig.model->setDisk(disk);
    // The same pointer means the labels were updated in place; a rebuilt review would lose focus
    // and any hold in progress.
    EXPECT_EQ(rig.host->review(), review);
    EXPECT_NE(review->backupLine()->text(), before);
    EXPECT_TRUE(review->backupLine()->text().contains(
        QString::fromStdString(Display::backupAge(*backup.lastBackup, rig.model->now()))))
        << review->backupLine()->text().toStdString();
    EXPECT_FALSE(review->snapshotNotice()->isVisibleTo(review));

    // A result arrives behind the review; closing the window drops both.
    rig.model->setResult(samples.cleanupResult);
    // The result is already in the model here, but the open review keeps the sheet.
    EXPECT_EQ(rig.host->review(), review);
    rig.host->sheet()->close();
    EXPECT_FALSE(rig.model->review());
    EXPECT_FALSE(rig.model->result());
    rig.world.runUntil([&] { return rig.host->sheet() == nullptr; });
    EXPECT_EQ(rig.host->sheet(), nullptr);
}

TEST(CleanupSheet, ReturnInTheResultCallsDoneAndOpenTrashGoesToTheDesktop) {
    SheetRig rig;
    const RenderSamples samples = RenderSamples::build(*rig.model);
    // The copy is used twice: first through the model, where Done clears it, then in a view made
    // directly.
    CleanupResult result = samples.cleanupResult;
    rig.model->setResult(result);
    CleanupResultView* view = rig.host->result();
    ASSERT_NE(view, nullptr);
    // Preview data: Open Trash is off (outside marketing renders).
    EXPECT_FALSE(view->openTrashButton()->isEnabled());
    rig.key(view->doneButton(), Qt::Key_Return);
    EXPECT_FALSE(rig.model->result());
    // Done must close the result without asking the desktop for anything.
    EXPECT_TRUE(rig.desktop.calls.empty());

    // This view is made without the preview flag, so its button works and the click reaches the
    // recorder as a single call.
    CleanupResultView live(result, false, rig.desktop, [] {});
    live.openTrashButton()->click();
    EXPECT_EQ(rig.desktop.calls, std::vector<std::string>{"openTrash"});
}

} // namespace
} // namespace bw
