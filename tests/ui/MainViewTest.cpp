/*
 * Drives MainView with widget events over a sample machine and checks what its surroundings
 * notice: screen changes, settings and scan requests, spoken errors, sheets. MainShell joins a
 * model, a navigation object and recorders to one view; a click or key makes the view write to the
 * navigation or the model, and callbacks fill the lists and counters the tests read. Work is
 * queued on the world's executor, so tests call run() or runUntil() after an action before reading
 * its outcome. The last test wires its own parts around a scripted engine, which can hold an apply
 * half-way.
 */
#include "ui/MainView.hpp"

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
#include "ui/MainWindow.hpp"
#include "ui/ReclaimView.hpp"
#include "ui/SelectionCheckbox.hpp"
#include "ui/TextStyles.hpp"
#include "ui/UpdateInventoryView.hpp"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace bw {
namespace {

using World = test::BasicModelWorld<test::WidgetTestApp>;

// Keeps the announced texts in order and drops the widget they were announced for, so a test can
// compare the whole sequence, repeats included.
class AnnouncementLog final : public Announcer {
public:
    std::vector<std::string> spoken;
    void announce(QWidget*, const QString& text) override { spoken.push_back(text.toStdString()); }
};

// A main window over the sample machine with every shell action recorded.
struct MainShell {
    // The order matters: the executor is drained so the model's queued start-up work is done, then
    // didOnboard is set, and only then is the view built over that state. Passing onboarded as
    // false is what lets a test meet the first-run sheet.
    explicit MainShell(AppScreen start = AppScreen::overview, bool onboarded = true, MainViewOptions options = {}) {
        model = AppModel::forRender(world.executor());
        world.run();
        model->setDidOnboard(onboarded);
        navigation = std::make_unique<AppNavigation>(start);
        AppActions actions;
        actions.screenChanged = [this](AppScreen s) { changes.push_back(s); };
        actions.scan = [this] { ++scans; };
        actions.settings = [this] { ++settings; };
        view = new MainView(*model, *navigation, actions, desktop, options, &announcer);
        window.setCentralWidget(view);
        window.resize(1105, 810);
    }
    // Showing queues further work, such as the first screen report and the onboarding sheet, so
    // the executor is drained before the caller looks at anything.
    void show() {
        window.show();
        world.run();
    }

    World world;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<AppNavigation> navigation;
    test::RecordingDesktopActions desktop;
    AnnouncementLog announcer;
    // Declared after the model, navigation, desktop and announcer, so it is destroyed before them.
    // It owns the view as its central widget, and the view refers to those objects.
    QMainWindow window;
    MainView* view = nullptr;
    std::vector<AppScreen> changes;
    int scans = 0;
    int settings = 0;
};

// Sends press and release straight to the widget, so both are handled before this returns and no
// real pointer is involved. The release names the left button as its cause but lists no button as
// still held, as Qt reports a finished click.
void clickViewAt(QWidget* target, QPoint at) {
    const QPointF local(at), global(target->mapToGlobal(at));
    QMouseEvent pressKeyOn(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &pressKeyOn);
    QCoreApplication::sendEvent(target, &release);
}

// An item view takes mouse events on its viewport, and visualRect answers in viewport coordinates,
// so the click must be aimed there and not at the list itself.
void clickSidebarRow(QListView* list, int row) {
    clickViewAt(list->viewport(), list->visualRect(list->model()->index(row, 0)).center());
}

// Delivers the key to the given widget whether or not it has the focus, and returns after both
// events have been handled.
void pressKeyOn(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &down);
    QCoreApplication::sendEvent(target, &up);
}

TEST(MainView, ReportsEveryChangeOfScreenOnceAndNothingForAClickThatChangesNothing) {
    MainShell shell;
    MainView& view = *shell.view;
    // The sample machine offers all eight screens; preview data says so.
    ASSERT_EQ(view.sidebarScreens().size(), 8u);
    ASSERT_NE(view.previewCaption(), nullptr);
    EXPECT_EQ(view.previewCaption()->text(), QStringLiteral("Preview data"));
    // Building the view reports nothing; the starting screen is reported once it is shown, as the
    // check after show() confirms.
    EXPECT_TRUE(shell.changes.empty());

    shell.show();
    EXPECT_EQ(view.sidebar()->parentWidget()->width(), 180);
    EXPECT_EQ(shell.changes, std::vector<AppScreen>{AppScreen::overview});

    QListView* list = view.sidebar();
    clickSidebarRow(list, 1); // Clean up
    EXPECT_EQ(shell.navigation->screen(), AppScreen::reclaim);
    // Kept to prove by pointer that the two idle clicks below leave the same screen widget in
    // place.
    QWidget* built = view.currentScreen();
    clickSidebarRow(list, 1); // the current row again
    const QRect last = list->visualRect(list->model()->index(7, 0));
    // A point 40 pixels under the last row belongs to no row. A click there must neither clear the
    // selection nor change the screen.
    clickViewAt(list->viewport(), QPoint(last.center().x(), last.bottom() + 40)); // empty space
    EXPECT_EQ(shell.navigation->screen(), AppScreen::reclaim);
    EXPECT_EQ(view.currentScreen(), built); // not rebuilt either
    ASSERT_EQ(list->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedIndexes().front().row(), 1);

    // The shell (View menu) and any other writer of the navigation.
    shell.navigation->setScreen(AppScreen::updates);
    EXPECT_NE(qobject_cast<UpdateInventoryView*>(view.currentScreen()), nullptr);
    // Writing the screen that is already current must add no entry: the list checked below holds
    // updates once, although it was set twice.
    shell.navigation->setScreen(AppScreen::updates);
    shell.navigation->setScreen(AppScreen::history);
    EXPECT_NE(dynamic_cast<HistoryView*>(view.currentScreen()), nullptr);
    EXPECT_EQ(list->selectionModel()->selectedIndexes().front().row(), 7);
    EXPECT_EQ(shell.changes, (std::vector<AppScreen>{AppScreen::overview, AppScreen::reclaim, AppScreen::updates,
                                                     AppScreen::history}));

    view.settingsButton()->click();
    EXPECT_EQ(shell.settings, 1);

    // The Overview's "Choose what to clean up".
    shell.navigation->setScreen(AppScreen::overview);
    ActionButton* choose = nullptr;
    for (QWidget* w : view.currentScreen()->findChildren<QWidget*>())
        if (auto* b = dynamic_cast<ActionButton*>(w); b && b->text() == QStringLiteral("Choose what to clean up"))
            choose = b;
    ASSERT_NE(choose, nullptr);
    // Going back to the Overview added an entry of its own, so the list is emptied to leave just
    // what the button causes.
    shell.changes.clear();
    choose->click();
    EXPECT_EQ(shell.changes, std::vector<AppScreen>{AppScreen::reclaim});
}

TEST(MainView, ComingBackToAScreenBuildsItAfresh) {
    MainShell shell(AppScreen::updates);
    shell.show();
    auto* first = qobject_cast<UpdateInventoryView*>(shell.view->currentScreen());
    ASSERT_NE(first, nullptr);
    first->noFeedDisclosure()->click(); // view state: the no-feed list open
    shell.navigation->setScreen(AppScreen::overview);
    shell.navigation->setScreen(AppScreen::updates);
    // The view is looked up again because the first one may be gone after the screen change. Its
    // disclosure state is compared and not its address, since a new widget can be given the
    // address of a deleted one.
    auto* again = qobject_cast<UpdateInventoryView*>(shell.view->currentScreen());
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->noFeedDisclosure()->isChecked());
}

TEST(MainView, BannerShowsTheErrorFirstAndSpeaksOnlyANewError) {
    MainShell shell;
    shell.show();
    MainView& view = *shell.view;
    EXPECT_EQ(view.banner(), nullptr);

    shell.model->setNotice("Scan cancelled.");
    ASSERT_NE(view.bannerLabel(), nullptr);
    EXPECT_FALSE(view.bannerLabel()->isError());
    EXPECT_EQ(view.bannerLabel()->message(), QStringLiteral("Scan cancelled."));
    EXPECT_EQ(view.bannerLabel()->accessibleRole(), QAccessible::StaticText);
    // The text's line stands level with "Dismiss".
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Gives a widget's vertical middle in the banner's coordinates, so label and button can be
    // compared although their parents may differ. Halving whole heights can lose half a pixel,
    // hence the tolerance of 1.
    const auto middle = [&](QWidget* w) { return w->mapTo(view.banner(), QPoint(0, w->height() / 2)).y(); };
    EXPECT_LE(std::abs(middle(view.bannerLabel()) - middle(view.dismissButton())), 1)
        << middle(view.bannerLabel()) << " " << middle(view.dismissButton());
    // The label may be no taller than its wrapped text needs at its present width, give or take a
    // pixel; a stretched label could pass the check of the middles and still look wrong.
    EXPECT_LE(view.bannerLabel()->height(), view.bannerLabel()->heightForWidth(view.bannerLabel()->width()) + 1);

    // The notice is still set at this point, so this also shows that an error takes the banner
    // over from it.
    shell.model->setErrorMessage("Brimwell could not finish the scan. Try again.");
    EXPECT_TRUE(view.bannerLabel()->isError());
    EXPECT_EQ(view.bannerLabel()->message(), QStringLiteral("Brimwell could not finish the scan. Try again."));
    EXPECT_EQ(view.bannerLabel()->accessibleRole(), QAccessible::AlertMessage);
    shell.model->setErrorMessage("Brimwell could not finish the scan. Try again."); // the same text again
    shell.model->setErrorMessage("Another operation is in progress.");
    EXPECT_EQ(shell.announcer.spoken, (std::vector<std::string>{"Brimwell could not finish the scan. Try again.",
                                                                "Another operation is in progress."}));

    // Dismissing has to clear both texts. If it cleared the error alone, the notice underneath
    // would come back into the banner. Clearing is not spoken, so the count stays at 2.
    view.dismissButton()->click();
    EXPECT_FALSE(shell.model->errorMessage());
    EXPECT_FALSE(shell.model->notice());
    EXPECT_EQ(view.banner(), nullptr);
    EXPECT_EQ(shell.announcer.spoken.size(), 2u);
}

TEST(MainView, ReviewRendersSpeakNothingAndShowNoSheet) {
    // Onboarding is left undone on purpose: an ordinary shell in this state opens the sheet, so
    // its absence below comes from the review render option.
    MainShell render(AppScreen::overview, false, {.reviewRender = true, .titleBarInset = 28});
    render.show();
    render.model->setErrorMessage("Brimwell could not finish the scan. Try again.");
    EXPECT_NE(render.view->banner(), nullptr);
    EXPECT_TRUE(render.announcer.spoken.empty());
    EXPECT_EQ(render.view->onboardingSheet(), nullptr);
}

TEST(MainView, OnboardingRefusesEscapeAndItsEndShowsTheOverviewAndScansOnce) {
    MainShell shell(AppScreen::updates, false);
    shell.show();
    Sheet* sheet = shell.view->onboardingSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    pressKeyOn(sheet, Qt::Key_Escape);
    // Closing directly takes a different path from Escape, and both have to be refused while
    // onboarding is unfinished.
    sheet->close();
    shell.world.run();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(shell.model->didOnboard());

    // Return presses the primary button: the sample machine's three steps,
    // the last of which ends onboarding.
    for (int step = 0; step < 2; ++step) {
        pressKeyOn(sheet, Qt::Key_Return);
        shell.world.run();
        EXPECT_FALSE(shell.model->didOnboard());
    }
    // The third press finishes onboarding. The two before it left didOnboard false, so the single
    // scan counted below belongs to the end and not to a step.
    pressKeyOn(sheet, Qt::Key_Return);
    shell.world.run();
    EXPECT_TRUE(shell.model->didOnboard());
    EXPECT_EQ(shell.view->onboardingSheet(), nullptr);
    EXPECT_EQ(shell.navigation->screen(), AppScreen::overview);
    EXPECT_EQ(shell.scans, 1);
    // Updates was reported when the window was shown and Overview when onboarding ended; moving
    // between the steps reports nothing.
    EXPECT_EQ(shell.changes, (std::vector<AppScreen>{AppScreen::updates, AppScreen::overview}));
}

// Notes, when a sheet comes on screen, whether the window it is over was
// already there.
class SheetShowWatch final : public QObject {
public:
    // A filter on the application object sees an event before its target does, so the state of the
    // window is read at the very moment the sheet is being shown. The destructor removes the
    // filter again.
    explicit SheetShowWatch(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    ~SheetShowWatch() override { qApp->removeEventFilter(this); }
    int shown = 0;
    bool overShownWindow = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<Sheet*>(watched)) {
            ++shown;
            // Once false, this stays false, so a later good show cannot hide an early one.
            // windowHandle() is null until the native window exists and is therefore tested before
            // it is used.
            overShownWindow = overShownWindow && window_.windowHandle() && window_.windowHandle()->isVisible();
        }
        // Returning false lets the event go on to its target; the watch observes and must not
        // swallow the show it is watching.
        return false;
    }

private:
    QWidget& window_;
};

// Started as the shell starts it (shown, raised, activated): the first-run
// sheet comes on screen only after its window, as that window's modal child,
// and is the active window. Shown earlier, a window manager stacks it under
// the window it blocks and the user can do nothing.
TEST(MainView, TheFirstRunSheetOpensAfterItsWindowAndIsActive) {
    MainShell shell(AppScreen::overview, false);
    // Installed before the window is shown, otherwise a sheet that opened too early would go
    // unnoticed.
    SheetShowWatch watch(shell.window);
    shell.window.show();
    shell.window.raise();
    shell.window.activateWindow();
    shell.world.run();
    Sheet* sheet = shell.view->onboardingSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(watch.shown, 1);
    EXPECT_TRUE(watch.overShownWindow);
    ASSERT_NE(sheet->windowHandle(), nullptr);
    // The transient parent tells the window manager which window the sheet belongs to, and so
    // which one it must be stacked above.
    EXPECT_EQ(sheet->windowHandle()->transientParent(), shell.window.windowHandle());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(QApplication::activeWindow(), sheet);
}

// As a new user on the sample machine: onboarding, Clean up, a spot opened
// and one of its items ticked, "Move to Trash...", the review, Return (nothing), "Move to Trash", the result in the
// same sheet, "Done".
TEST(MainView, ANewUserMovesOneItemToTheTrashFromReviewToResult) {
    MainShell shell(AppScreen::overview, false);
    shell.show();
    for (int step = 0; step < 3; ++step) {
        // The sheet is fetched anew for each step and not held in a variable, since finishing the
        // last step removes it.
        pressKeyOn(shell.view->onboardingSheet(), Qt::Key_Return);
        shell.world.run();
    }
    ASSERT_EQ(shell.scans, 1);

    clickSidebarRow(shell.view->sidebar(), 1);
    ASSERT_EQ(shell.navigation->screen(), AppScreen::reclaim);
    auto* reclaim = dynamic_cast<ReclaimView*>(shell.view->currentScreen());
    ASSERT_NE(reclaim, nullptr);
    // Only the one item ticked below.
    for (const std::string& id : std::set<std::string>(shell.model->selectedIDs())) shell.model->setSelected(id, false);
    reclaim->cardButton("xcode.deriveddata")->click();
    shell.world.run();
    SelectionCheckbox* tick = nullptr;
    for (QWidget* w : reclaim->findChildren<QWidget*>())
        if (auto* box = dynamic_cast<SelectionCheckbox*>(w);
            box && box->accessibleName() == QStringLiteral("ModuleCache.noindex"))
            tick = box;
    ASSERT_NE(tick, nullptr);
    tick->click();
    shell.world.run();
    reclaim->moveButton()->click();
    // The review does not appear within the click; it is prepared through the executor, so the
    // test waits for the model to hold one.
    ASSERT_TRUE(shell.world.runUntil([&] { return shell.model->review().has_value(); }));
    shell.world.run();

    CleanupSheet* host = shell.view->cleanupSheet();
    CleanupReview* review = host->review();
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(host->sheet()->isVisible());
    EXPECT_EQ(shell.model->review()->items.size(), 1u);
    // With the focus on the confirm button, Return has its best chance of triggering it. The
    // review must still be open afterwards with no result, so that a stray Return moves nothing to
    // the Trash.
    review->confirmButton()->setFocus();
    pressKeyOn(review->confirmButton(), Qt::Key_Return);
    shell.world.run();
    EXPECT_TRUE(shell.model->review());
    EXPECT_FALSE(shell.model->result());

    // Remembered before confirming, so that the result can be shown to use the same sheet and not
    // a second one opened in its place.
    Sheet* sheet = host->sheet();
    review->confirmButton()->click();
    // Waits for both the result view and an idle model, as either may come first and "Done" is
    // pressed straight afterwards.
    ASSERT_TRUE(shell.world.runUntil([&] { return host->result() != nullptr && !shell.model->busy(); }));
    shell.world.run();
    EXPECT_EQ(host->sheet(), sheet); // the result replaces the review in place
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(shell.model->review());
    host->result()->doneButton()->click();
    ASSERT_TRUE(shell.world.runUntil([&] { return host->sheet() == nullptr; }));
    EXPECT_FALSE(shell.model->result());
}

// While the engine holds the apply, Escape and closing leave the review open.
TEST(MainView, TheReviewStaysWhileItsPlanIsApplied) {
    World world;
    auto engine = std::make_shared<test::ScriptedEngine>();
    // Reports the plan as done under the id it was asked for, so that once the engine stops
    // holding, the apply ends in a result and not in an error.
    engine->applyAnswer = [](const std::string& id) -> EngineResult<PlanStatus> {
        PlanStatus status;
        status.planID = id;
        status.state = PlanState::done;
        return status;
    };
    AppModel model(engine, std::make_shared<test::CountingFleet>(), nullptr, world.executor());
    model.setDidOnboard(true);
    AppNavigation navigation(AppScreen::reclaim);
    test::RecordingDesktopActions desktop;
    // Declared after the model, navigation and desktop, so the window and the view it owns are
    // destroyed while those still exist.
    QMainWindow window;
    auto* view = new MainView(model, navigation, {}, desktop);
    window.setCentralWidget(view);
    window.show();
    world.run();
    // A live machine without application folders has no Applications row.
    EXPECT_EQ(view->sidebarScreens().size(), 7u);
    // The view is already on screen here, so the eighth row has to appear because the model's
    // facilities changed, without the view being rebuilt.
    model.setFacilities(Facilities::all());
    EXPECT_EQ(view->sidebarScreens().size(), 8u);

    Plan plan;
    plan.id = "p1";
    plan.action = CleanAction::trash;
    // Places a plan in the model directly, which opens the review without any scan or selection.
    model.setReview(plan);
    CleanupReview* review = view->cleanupSheet()->review();
    ASSERT_NE(review, nullptr);
    // Set before the click so that the apply is caught. The wait for held() then proves that the
    // call has reached the engine and the model is truly in the middle of it.
    engine->holding = true;
    review->confirmButton()->click();
    ASSERT_TRUE(world.runUntil([&] { return engine->held() > 0; }));
    EXPECT_TRUE(model.busy());
    Sheet* sheet = view->cleanupSheet()->sheet();
    pressKeyOn(sheet, Qt::Key_Escape);
    sheet->close();
    world.run();
    EXPECT_TRUE(sheet->isVisible());
    // The same review object must still be there; a sheet that closed and opened again would fail
    // here even though it is visible.
    EXPECT_EQ(view->cleanupSheet()->review(), review);

    engine->holding = false;
    engine->release();
    ASSERT_TRUE(world.runUntil([&] { return view->cleanupSheet()->result() != nullptr && !model.busy(); }));
    world.run();
    EXPECT_EQ(view->cleanupSheet()->sheet(), sheet); // the result in the review's sheet
    EXPECT_TRUE(sheet->isVisible());
}

} // namespace
} // namespace bw
