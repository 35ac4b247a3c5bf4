/*
 * Runs the fixes screen against a model whose engine counts the calls it gets and can hold back
 * its answers. Showing the view starts the loading, and running the world lets the queued work
 * finish, so the expectations come after a run. The tests follow what a visit loads, what a press
 * asks and records, and which words the background items show.
 */
#include "ui/FixesView.hpp"

#include "MaintainedScreens.hpp"
#include "RecordingDesktopActions.hpp"
#include "ShownTexts.hpp"
#include "WidgetTestApp.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Confirmation.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/TextStyles.hpp"

#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::Maintained;

TEST(FixesView, VisitsReloadTheHistoryEachTimeAndTheInventoryOnce) {
    Maintained m;
    for (int visit = 0; visit < 2; ++visit) {
        FixesView view(*m.model);
        view.show();
        m.world.run();
    }
    // Each visit builds a new view, yet the inventory is loaded once: the first visit's answer
    // stays in the model and the second finds it there.
    EXPECT_EQ(m.engine->count("latestFixes"), 2u);
    EXPECT_EQ(m.engine->count("launchInventory"), 1u);

    // A screen gone before the history answers asks for nothing more.
    m.model->setLaunchInventory(std::nullopt);
    // The inventory was just cleared, so a view that lived on would have reason to load it again.
    // Holding the answers lets the view be destroyed while its history request is still open.
    m.engine->holding = true;
    {
        FixesView view(*m.model);
        view.show();
        m.world.run();
    }
    m.engine->holding = false;
    // The held answer arrives now, after the view is gone, and the count of inventory loads has to
    // stay at 1.
    m.engine->release();
    m.world.run();
    EXPECT_EQ(m.engine->count("launchInventory"), 1u);
}

TEST(FixesView, CancelRecordsTheDeclinedRunOnceAndQuickLookAsksNothing) {
    Maintained m;
    QWidget window;
    window.show();
    // The window is the parent and deletes the view, so the test does not.
    auto* view = new FixesView(*m.model, &window);
    view->show();
    m.world.run();

    view->press(Fix::dock);
    ASSERT_TRUE(view->confirmation());
    EXPECT_EQ(view->confirmation()->text(), QStringLiteral("Relaunch Dock"));
    EXPECT_EQ(view->confirming(), Fix::dock);
    // Declining still writes one history entry, marked cancelled, while the fix itself never
    // reaches the engine.
    cancelButton(*view->confirmation())->click();
    m.world.run();
    EXPECT_FALSE(view->confirming());
    ASSERT_EQ(m.engine->recorded.size(), 1u);
    EXPECT_EQ(m.engine->recorded[0].action, "dock");
    EXPECT_EQ(m.engine->recorded[0].result.outcome, MaintenanceResult::Outcome::cancelled);
    EXPECT_EQ(m.engine->count("runFix:dock"), 0u);

    // This fix does not ask first, so the press alone runs it.
    view->press(Fix::quickLook);
    EXPECT_FALSE(view->confirmation());
    m.world.run();
    EXPECT_EQ(m.engine->count("runFix:quickLook"), 1u);

    view->press(Fix::finder);
    confirmButton(*view->confirmation())->click();
    m.world.run();
    EXPECT_EQ(m.engine->count("runFix:finder"), 1u);
}

// A live machine's background items carry no signer line, and the note that
// names Startup Applications shows only where that panel is installed.
TEST(FixesView, LiveBackgroundItemsShowNoSignerAndTheNoteFollowsThePanel) {
    Maintained m;
    FixesView view(*m.model);
    view.show();
    m.world.run();
    LaunchJob job;
    job.id = "/home/u/.config/autostart/tool.desktop";
    job.label = "tool";
    job.signer = "Example Team";
    // The job carries a signer on purpose: its absence from the screen below then comes from the
    // view and not from missing data.
    m.model->setLaunchInventory(LaunchInventory{{job}, Coverage::full()});
    const QString note = QString::fromUtf8(backgroundItemsNote.data(), int(backgroundItemsNote.size()));
    for (const bool panel : {false, true}) {
        m.model->setFacilities(panel ? Facilities{{Facility::loginItemsFix}} : Facilities{});
        m.world.run();
        const QStringList shown = test::textsIn(&view);
        EXPECT_TRUE(shown.contains(QStringLiteral("tool")));
        EXPECT_EQ(shown.contains(note), panel);
        // The prefix covers both wordings of the signer line, "Signed by" and "Signer unknown".
        for (const QString& text : shown) EXPECT_FALSE(text.startsWith(QStringLiteral("Sign"))) << text.toStdString();
    }
}

} // namespace
} // namespace bw
