// Scripts of the Watch, Fixes and Apps screens on the sample machine and on a
// scripted engine: what each confirmation calls, what a visit reloads, and
// how the Apps screen treats late leftovers and a busy model.

#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/MaintainedEngine.hpp"
#include "app/ModelWorld.hpp"
#include "support/TempDir.hpp"

#include "app/PreviewFleetModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/AppRemovalReview.hpp"
#include "ui/TextStyles.hpp"
#include "ui/Confirmation.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/FixesView.hpp"
#include "ui/InstalledAppsView.hpp"
#include "ui/MemorySection.hpp"
#include "ui/WatchTable.hpp"
#include "ui/WatchView.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTableView>

#include <gtest/gtest.h>

namespace bw {
namespace {

using ScreensWorld = test::BasicModelWorld<test::WidgetTestApp>;

// Scans the model's current rows and throws on a missing name, so a sample machine without that
// process stops the test with the name in the message. The reference points into those rows, so
// callers copy the sample before anything replaces them.
const ProcessSample& sampleNamed(const AppModel& model, const std::string& name) {
    for (const ProcessSample& s : *model.watchSamples().rows())
        if (s.name == name) return s;
    throw std::logic_error("no sample " + name);
}

// The Watch screen shown over the sample machine.
struct WatchRig {
    // The order of these members matters: the model takes the world's executor and the view takes
    // the model by reference. Destruction runs backwards, so the view goes before the model and
    // the model before the world.
    ScreensWorld world;
    std::unique_ptr<AppModel> model = AppModel::forRender(world.executor());
    WatchView view{*model};

    // The world runs once before the view is shown and once after it, so work queued by the model
    // or by showing the screen is done before a test starts to click.
    WatchRig() {
        world.run();
        view.resize(910, 1000);
        view.show();
        world.run();
    }
};

TEST(WatchScreen, QuitConfirmsTheSampleItWasOpenedFor) {
    WatchRig rig;
    auto& [world, model, view] = rig;
    // A copy, because the rows are replaced further down while this sample is still needed for its
    // id and for comparison with the quit target.
    const ProcessSample safari = sampleNamed(*model, "Safari");
    ASSERT_EQ(view.filter(), WatchFilter::apps);
    QAbstractButton* quit = view.actionButton(safari.id(), QStringLiteral("Quit"));
    ASSERT_TRUE(quit);

    // Cancel: nothing asked of the model.
    quit->click();
    ASSERT_TRUE(view.confirmation());
    EXPECT_EQ(view.confirmation()->text(), QStringLiteral("Quit Safari?"));
    EXPECT_EQ(view.quitTarget(), safari);
    cancelButton(*view.confirmation())->click();
    world.run();
    // Cancelling must clear the target as well as the box. No quit result and no failure may
    // remain, since a declined quit is neither.
    EXPECT_FALSE(view.quitTarget());
    EXPECT_FALSE(model->lastQuit());
    EXPECT_TRUE(model->quitFailures().empty());

    // Quit: the rows change while the box is open; the captured sample is quit.
    view.actionButton(safari.id(), QStringLiteral("Quit"))->click();
    // The view may delete its box once it is answered; a QPointer turns null then instead of
    // dangling.
    QPointer<QMessageBox> box = view.confirmation();
    std::vector<ProcessSample> changed = *model->watchSamples().rows();
    // Erases Safari by id and leaves the other rows alone, so the table refreshes with real
    // content that lacks just the process being confirmed.
    std::erase_if(changed, [&](const ProcessSample& s) { return s.id() == safari.id(); });
    model->watchSamples().setRows(changed);
    world.run();
    // The missing button shows that the new rows have reached the table. The confirmation below
    // therefore cannot be finding Safari there and has to work from the sample it was opened with.
    EXPECT_FALSE(view.actionButton(safari.id(), QStringLiteral("Quit")));
    confirmButton(*box)->click();
    world.run();
    EXPECT_FALSE(view.quitTarget());
    EXPECT_EQ(model->lastQuit(), "Safari quit.");

    // The memory card's Quit opens the same confirmation.
    const ProcessSample xcode = sampleNamed(*model, "Xcode");
    ASSERT_TRUE(view.memorySection()->quitButton(xcode.id()));
    view.memorySection()->quitButton(xcode.id())->click();
    EXPECT_EQ(view.quitTarget(), xcode);
    cancelButton(*view.confirmation())->click();
    world.run();
}

TEST(WatchScreen, FilterHeadersEmptyTextsAndIgnore) {
    WatchRig rig;
    auto& [world, model, view] = rig;
    // Counted from the model, not written as a number, so the test holds however many processes
    // the sample machine has.
    const std::size_t all = model->watchSamples().rows()->size();
    view.filterButton(WatchFilter::all)->click();
    EXPECT_EQ(view.tableModel()->rowCount(), int(all));
    EXPECT_EQ(view.countText()->text().toStdString(), std::to_string(all) + " processes");
    EXPECT_FALSE(view.emptyText()->isVisible());
    // The Name column keeps its floor in a narrow window.
    view.resize(500, 800);
    world.run();
    // The expected width is a floor of 97 for the text plus the cell padding on both sides. It is
    // checked after shrinking the window to 500, where a column that merely shared the space could
    // fall below it.
    EXPECT_EQ(view.table()->columnWidth(0), 97 + 2 * WatchTableModel::cellPadding);

    // A flagged process: Ignore adds its name to the list; the row shows Unignore.
    const ProcessSample* flagged = nullptr;
    // The loop does not stop at the first match, so the last flagged process is the one used. The
    // filter set to all above keeps its row in the table whether or not it is an app.
    for (const ProcessSample& s : *model->watchSamples().rows())
        if (!s.flags.empty()) flagged = &s;
    ASSERT_TRUE(flagged);
    // Copied out of the rows before Ignore is clicked, because the pointer would not survive their
    // replacement.
    const ProcessSample target = *flagged;
    view.actionButton(target.id(), QStringLiteral("Ignore"))->click();
    world.run();
    const auto& ignored = model->settings().processIgnoreList();
    EXPECT_NE(std::find(ignored.begin(), ignored.end(), target.name), ignored.end());
    EXPECT_TRUE(view.actionButton(target.id(), QStringLiteral("Unignore")));

    // Two clicks on the same header leave memory as the leading sort key with its flag false. The
    // loop below shows what false means: each row uses at least as much memory as the next, and
    // ties are allowed.
    view.clickHeader(WatchColumn::memory);
    view.clickHeader(WatchColumn::memory);
    EXPECT_EQ(view.sortOrder().front(), (WatchSortKey{WatchColumn::memory, false}));
    const auto& rows = view.tableModel()->rows();
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(sortMemory(rows[i - 1]), sortMemory(rows[i]));

    // An empty list of samples is still an answer, so the screen counts 0 processes and says that
    // nothing matches. Suspending sampling below is different: with no sample to speak of, the
    // count is hidden and both the table and the memory card say they are waiting.
    model->watchSamples().setRows(std::vector<ProcessSample>{});
    world.run();
    EXPECT_EQ(view.emptyText()->text(), QStringLiteral("No matching processes."));
    EXPECT_EQ(view.countText()->text(), QStringLiteral("0 processes"));
    model->suspendSampling();
    world.run();
    EXPECT_EQ(view.emptyText()->text(), QStringLiteral("Waiting for the first sample."));
    EXPECT_FALSE(view.countText()->isVisible());
    EXPECT_TRUE(view.memorySection()->presentation().waiting);
}

// A model over the scripted engine that also does the maintenance work.
struct Maintained {
    // The folder and the world are declared first so that they outlive the engine and the model
    // built after them. The engine is shared with the model, which lets a test set its answers and
    // read its call counts while the model uses it.
    test::TempDir tmp;
    ScreensWorld world;
    std::shared_ptr<test::MaintainedEngine> engine = std::make_shared<test::MaintainedEngine>();
    std::unique_ptr<AppModel> model =
        std::make_unique<AppModel>(engine, std::make_shared<PreviewFleetModel>(), nullptr, world.executor());

    // Makes a real folder because the file metadata is read from disk. The bundle identifier
    // exists just in the metadata held in memory; no property list is written into the folder.
    InstalledApp bundle(const std::string& name, const std::string& bundleID) {
        InstalledApp app;
        app.path = tmp.mkdir(name + ".app");
        app.name = name;
        app.file = FileMetadata::at(app.path).value();
        app.metadata = AppPlist::from(PlistDictionary{{"CFBundleIdentifier", PlistValue{bundleID}}});
        return app;
    }
};

TEST(FixesScreen, VisitsReloadTheHistoryEachTimeAndTheInventoryOnce) {
    Maintained m;
    // Each round builds a new view and destroys it at the closing brace, while the model lives on.
    // What the second visit does not ask for again must therefore have been kept by the model: two
    // history calls, one inventory call.
    for (int visit = 0; visit < 2; ++visit) {
        FixesView view(*m.model);
        view.show();
        m.world.run();
    }
    EXPECT_EQ(m.engine->count("latestFixes"), 2u);
    EXPECT_EQ(m.engine->count("launchInventory"), 1u);

    // A screen gone before the history answers asks for nothing more.
    m.model->setLaunchInventory(std::nullopt);
    m.engine->holding = true;
    {
        // The view is destroyed at the end of this block while the engine still holds the history
        // answer, so the answer arrives with no screen left to act on it.
        FixesView view(*m.model);
        view.show();
        m.world.run();
    }
    // Holding ends before the release, so a follow-up request set off by the late answer would run
    // to its end and show in the count.
    m.engine->holding = false;
    m.engine->release();
    m.world.run();
    EXPECT_EQ(m.engine->count("launchInventory"), 1u);
}

TEST(FixesScreen, CancelRecordsTheDeclinedRunOnceAndQuickLookAsksNothing) {
    Maintained m;
    QWidget window;
    window.show();
    // The window owns the view through Qt's parent link, so the view is not deleted by hand. The
    // window is declared after the model's rig and is therefore destroyed first, taking the view
    // with it while the model is still alive.
    auto* view = new FixesView(*m.model, &window);
    view->show();
    m.world.run();

    view->press(Fix::dock);
    ASSERT_TRUE(view->confirmation());
    EXPECT_EQ(view->confirmation()->text(), QStringLiteral("Relaunch Dock"));
    EXPECT_EQ(view->confirming(), Fix::dock);
    cancelButton(*view->confirmation())->click();
    m.world.run();
    EXPECT_FALSE(view->confirming());
    // Declining still leaves an entry in the history, marked cancelled, while the fix itself is
    // not run. The size is asserted first because the next lines index the list.
    ASSERT_EQ(m.engine->recorded.size(), 1u);
    EXPECT_EQ(m.engine->recorded[0].action, "dock");
    EXPECT_EQ(m.engine->recorded[0].result.outcome, MaintenanceResult::Outcome::cancelled);
    EXPECT_EQ(m.engine->count("runFix:dock"), 0u);

    // Quick Look has no confirmation to answer: pressing it is enough for the run to reach the
    // engine, unlike Dock above and Finder below.
    view->press(Fix::quickLook);
    EXPECT_FALSE(view->confirmation());
    m.world.run();
    EXPECT_EQ(m.engine->count("runFix:quickLook"), 1u);

    view->press(Fix::finder);
    confirmButton(*view->confirmation())->click();
    m.world.run();
    EXPECT_EQ(m.engine->count("runFix:finder"), 1u);
}

TEST(AppsScreen, LeftoversOfAnEarlierSelectionAreDropped) {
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
    // Holding starts before the view is shown, so the inventory and the leftovers that follow it
    // can be let through one at a time.
    m.engine->holding = true;
    view.show();
    m.world.run();
    // Holding stays on after this release. The inventory arrives, the first app is selected
    // without a click, and the request for its leftovers is then held in turn.
    m.engine->release();  // the inventory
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
    m.engine->holding = false;
    // Lets go of what is still waiting, Alder's request included. The key must be Birch's, the
    // single row is the one item listed for Birch, and the absent error message shows that Alder's
    // failure was not taken.
    m.engine->release();
    m.world.run();
    ASSERT_TRUE(view.leftovers());
    EXPECT_EQ(view.leftovers()->key.bundleID, "example.birch");
    ASSERT_EQ(view.details()->rows.size(), 1u);
    EXPECT_FALSE(m.model->errorMessage());

    // Chosen again, Alder's own answer is taken.
    view.rowButton(0)->click();
    m.world.run();
    EXPECT_EQ(view.details()->leftovers, LeftoversState::couldNotCheck);
    EXPECT_EQ(m.model->errorMessage(), "This app changed. Check again.");
}

TEST(AppsScreen, TheRemovalPanelMovesOnceOrSaysTheModelIsBusy) {
    Maintained m;
    InstalledApp a = m.bundle("Alder", "example.alder");
    m.engine->apps.apps = {a};
    QWidget window;
    window.resize(910, 805);
    window.show();
    test::RecordingDesktopActions desktop;
    auto* view = new InstalledAppsView(*m.model, desktop, &window);
    view->show();
    m.world.run();
    // The inventory must have arrived, since the reviews below are built from its first app.
    ASSERT_TRUE(m.model->appInventory());

    view->openReview(sampleAppReview(m.model->appInventory()->apps[0]));
    ASSERT_TRUE(view->reviewSheet());
    auto* panel = qobject_cast<AppRemovalReview*>(view->reviewSheet()->panel());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->lines().contains(QStringLiteral("Alder")));
    panel->confirmButton()->click();
    m.world.run();
    EXPECT_EQ(m.engine->count("trashApp"), 1u);
    EXPECT_TRUE(m.model->appTrashMoved());
    EXPECT_FALSE(view->review());

    view->openReview(sampleAppReview(m.model->appInventory()->apps[0]));
    // The model becomes busy after the sheet is open, so the refusal has to come at the moment of
    // confirming. The count stays at the 1 left by the first removal.
    m.model->setBusy(true);
    qobject_cast<AppRemovalReview*>(view->reviewSheet()->panel())->confirmButton()->click();
    m.world.run();
    EXPECT_EQ(m.engine->count("trashApp"), 1u);
    EXPECT_EQ(m.model->errorMessage(), "Another operation is in progress.");
    // Busy is cleared before the Cancel case; otherwise the unchanged count there could be due to
    // the refusal and not to Cancel.
    m.model->setBusy(false);

    // Cancel moves nothing.
    view->openReview(sampleAppReview(m.model->appInventory()->apps[0]));
    qobject_cast<AppRemovalReview*>(view->reviewSheet()->panel())->cancelButton()->click();
    m.world.run();
    EXPECT_EQ(m.engine->count("trashApp"), 1u);
    EXPECT_FALSE(view->review());
}

} // namespace
} // namespace bw
