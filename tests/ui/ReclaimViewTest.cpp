/*
 * Runs the Clean up screen against a sample model and presses its real buttons and checkboxes. A
 * press goes to the model, the model publishes its new state, and the view redraws from that, so
 * the tests run the world's pending work after most presses before they look again. Widgets are
 * found by their visible text or accessible name, as a user would find them. The last tests put
 * the view in the main window, at its minimum size, to check wrapping, scrolling and focus when
 * the cards are rebuilt.
 */
#include "ui/ReclaimView.hpp"

#include "LongSampleNames.hpp"
#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/AppNavigation.hpp"
#include "app/ModelWorld.hpp"
#include "ui/ActionButton.hpp"
#include "ui/MainWindow.hpp"
#include "ui/ScreenPage.hpp"
#include "ui/SelectionCheckbox.hpp"
#include "ui/TextStyles.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace bw {
namespace {

// The order of the members matters: the model takes its executor from the world, so the world must
// be built first and destroyed last. A view is a local of its test and goes before all of them.
struct ReclaimViewTest : ::testing::Test {
    test::BasicModelWorld<test::WidgetTestApp> world;
    std::unique_ptr<AppModel> model = AppModel::forRender(world.executor());
    test::RecordingDesktopActions desktop;
    int projectSettings = 0;

    // Runs pending work first so the view is built from a settled model; changes a test makes
    // beforehand are therefore in its first state. The view counts as shown to Qt but opens no
    // window on screen.
    std::unique_ptr<ReclaimView> show(std::set<std::string> expanded = {}) {
        world.run();
        AppActions actions;
        actions.projectSettings = [this] { ++projectSettings; };
        auto view = std::make_unique<ReclaimView>(*model, actions, desktop, std::move(expanded));
        view->resize(929, 1320);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        return view;
    }

    // Judges visibility relative to root, so a widget inside a closed card or a hidden section is
    // left out even though it still exists as a child.
    template <class W>
    static std::vector<W*> visible(QWidget& root) {
        std::vector<W*> out;
        for (W* w : root.findChildren<W*>())
            if (w->isVisibleTo(&root)) out.push_back(w);
        return out;
    }
    // Matches the whole text and returns null when nothing fits, which lets tests also check that
    // a button has gone or changed its label.
    static ActionButton* button(QWidget& root, const QString& text) {
        for (ActionButton* b : visible<ActionButton>(root))
            if (b->text() == text) return b;
        return nullptr;
    }
    static SelectionCheckbox* box(QWidget& root, const QString& title) {
        for (SelectionCheckbox* b : visible<SelectionCheckbox>(root))
            if (b->accessibleName() == title) return b;
        return nullptr;
    }
    // Adds the comparison as 0 or 1, counting the boxes whose name starts with the prefix.
    static std::size_t itemBoxes(QWidget& root, const QString& prefix) {
        std::size_t n = 0;
        for (SelectionCheckbox* b : visible<SelectionCheckbox>(root)) n += b->accessibleName().startsWith(prefix);
        return n;
    }
};

// Follows one selection from mixed to full, back to mixed and to full again, checking the item's
// box and the spot's box against each other.
TEST_F(ReclaimViewTest, OpenTickAndSelectTheRestOfAPartlySelectedSpot) {
    auto view = show();
    const QString spotBox = QStringLiteral("Select all items that rebuild themselves in Xcode DerivedData");
    // Two of its three items are selected in the sample: mixed.
    ASSERT_NE(box(*view, spotBox), nullptr);
    EXPECT_TRUE(box(*view, spotBox)->mixed());
    EXPECT_EQ(box(*view, QStringLiteral("ModuleCache.noindex")), nullptr); // closed card
    view->cardButton("xcode.deriveddata")->click();
    world.run();
    // This pointer is used after several later runs, so the test also relies on a selection change
    // updating the row in place and not replacing it.
    SelectionCheckbox* item = box(*view, QStringLiteral("ModuleCache.noindex"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isOn());
    // Pressing a mixed box selects what is missing and does not clear the rest: two of three
    // becomes three of three.
    box(*view, spotBox)->click();
    world.run();
    EXPECT_EQ(model->regenerableItemsBySpot().at("xcode.deriveddata").size(), 3u);
    for (const std::string& id : model->regenerableItemsBySpot().at("xcode.deriveddata"))
        EXPECT_TRUE(model->selectedIDs().count(id));
    EXPECT_TRUE(box(*view, spotBox)->isOn());
    EXPECT_TRUE(item->isOn());
    // An item press goes to the model; the box shows the model's answer.
    item->click();
    world.run();
    EXPECT_FALSE(item->isOn());
    EXPECT_TRUE(box(*view, spotBox)->mixed());
    item->click();
    world.run();
    EXPECT_TRUE(item->isOn());
    EXPECT_EQ(view->bottom().countLine, "3 items");
}

// The button follows the scanning and busy flags at once, with no run of the world in between.
// Either flag alone disables it.
TEST_F(ReclaimViewTest, MoveToTrashPublishesAReviewAndWaitsWhileScanningOrBusy) {
    auto view = show();
    ActionButton* move = view->moveButton();
    EXPECT_TRUE(move->isEnabled());
    EXPECT_TRUE(move->prominent());
    model->setScanning(true);
    EXPECT_FALSE(move->isEnabled());
    model->setScanning(false);
    model->setBusy(true);
    EXPECT_FALSE(move->isEnabled());
    model->setBusy(false);
    EXPECT_TRUE(move->isEnabled());
    move->click();
    // The review is prepared asynchronously, so the test waits for it before comparing its items
    // with the selection.
    ASSERT_TRUE(world.runUntil([&] { return model->review().has_value(); }));
    EXPECT_EQ(model->review()->items.size(), model->selection().items.size());
}

// Uses 201 items, one more than an open card lists at first, and installs them before the view is
// built.
TEST_F(ReclaimViewTest, ALongListShowsAllOnAskingAndStaysSo) {
    AppModel::ScanMap scans = model->scans();
    SpotScan& derived = scans.at("xcode.deriveddata");
    derived.items.clear();
    for (int i = 0; i < 201; ++i) {
        ScanItem item;
        item.id = "long-" + std::to_string(i);
        item.name = "long-" + std::to_string(i);
        item.displayPath = "/tmp/long-" + std::to_string(i);
        item.size = {1000 + i, 0, 1};
        item.selectable = true;
        derived.items.push_back(item);
    }
    model->installScans(scans);
    auto view = show({"xcode.deriveddata"});
    const QString prefix = QStringLiteral("long-");
    EXPECT_EQ(itemBoxes(*view, prefix), 200u);
    ActionButton* all = button(*view, QStringLiteral("Show all 201"));
    ASSERT_NE(all, nullptr);
    all->click();
    world.run();
    EXPECT_EQ(itemBoxes(*view, prefix), 201u);
    EXPECT_EQ(button(*view, QStringLiteral("Show all 201")), nullptr);
    // Closing the card hides every row, and opening it again must bring back all 201: the view
    // remembers by spot id that the full list was asked for.
    view->cardButton("xcode.deriveddata")->click();
    world.run();
    EXPECT_EQ(itemBoxes(*view, prefix), 0u);
    view->cardButton("xcode.deriveddata")->click();
    world.run();
    EXPECT_EQ(itemBoxes(*view, prefix), 201u);
    EXPECT_TRUE(view->fullLists().count("xcode.deriveddata"));
}

TEST_F(ReclaimViewTest, EmptySpotsShowAndHide) {
    auto view = show();
    ActionButton* showEmpty = button(*view, QStringLiteral("Show 3 empty locations"));
    ASSERT_NE(showEmpty, nullptr);
    // The toggle is one button before and after, so a higher count comes from the cards that
    // appear.
    const std::size_t cardsBefore = visible<QAbstractButton>(*view).size();
    showEmpty->click();
    world.run();
    ActionButton* hide = button(*view, QStringLiteral("Hide 3 empty locations"));
    ASSERT_NE(hide, nullptr);
    EXPECT_GT(visible<QAbstractButton>(*view).size(), cardsBefore);
    hide->click();
    world.run();
    EXPECT_NE(button(*view, QStringLiteral("Show 3 empty locations")), nullptr);
}

// The root "Projects" is not an absolute path, so the spot still asks for folders and offers the
// button.
TEST_F(ReclaimViewTest, ProjectFoldersLineStaysUntilTheRootsChange) {
    model->updateSettings([](BWSettings& s) { s.setProjectRoots({"Projects"}); });
    auto view = show();
    ActionButton* choose = button(*view, QStringLiteral("Choose project folders"));
    ASSERT_NE(choose, nullptr);
    choose->click();
    EXPECT_EQ(projectSettings, 1);
    EXPECT_EQ(view->projectSettingsSource(), "dev.worktrees");
    // The model publishes equal settings too: the line stays.
    model->updateSettings([](BWSettings&) {});
    world.run();
    EXPECT_EQ(view->projectSettingsSource(), "dev.worktrees");
    // The new root is not absolute either, so the line goes because the roots changed, not because
    // the spot has what it needs.
    model->updateSettings([](BWSettings& s) { s.setProjectRoots({"Projects", "Code"}); });
    world.run();
    EXPECT_EQ(view->projectSettingsSource(), std::nullopt);
    EXPECT_EQ(projectSettings, 1);
}

// "Projects settings opened." stands under the card last pressed only.
TEST_F(ReclaimViewTest, ProjectsOpenedShowsUnderThePressedCardOnly) {
    model->updateSettings([](BWSettings& s) { s.setProjectRoots({"Projects"}); });
    auto view = show();
    // Opens every group's empty spots. The search runs afresh each round, and a pressed button now
    // reads "Hide", so the loop ends when no "Show" button is left. The text without its plural
    // ending matches one location as well as several.
    while (ActionButton* more = [&]() -> ActionButton* {
        for (ActionButton* b : visible<ActionButton>(*view))
            if (b->text().startsWith(QStringLiteral("Show ")) && b->text().contains(QStringLiteral(" empty location")))
                return b;
        return nullptr;
    }()) {
        more->click();
        world.run();
    }
    std::vector<ActionButton*> choose;
    for (ActionButton* b : visible<ActionButton>(*view))
        if (b->text() == QStringLiteral("Choose project folders")) choose.push_back(b);
    ASSERT_GE(choose.size(), 2u);
    auto openedLines = [&] {
        std::size_t n = 0;
        for (QWidget* w : visible<QWidget>(*view))
            if (auto* t = dynamic_cast<StyledText*>(w)) n += t->text() == QStringLiteral("Projects settings opened.");
        return n;
    };
    // Two different cards are pressed in turn; a count of one after the second press means the
    // line has left the first card.
    choose[0]->click();
    EXPECT_EQ(openedLines(), 1u);
    choose[1]->click();
    EXPECT_EQ(openedLines(), 1u);
}

// Nothing jumps under the pointer: ticking the first item leaves the next
// row and the bottom bar where they were, and "Show N empty locations"
// leaves its button where it was pressed.
TEST_F(ReclaimViewTest, RowsAndButtonsStayUnderThePointer) {
    // Copies the ids first, because deselecting changes the set they come from.
    const std::vector<std::string> chosen(model->selectedIDs().begin(), model->selectedIDs().end());
    for (const std::string& id : chosen) model->setSelected(id, false);
    world.run();
    auto view = show({"xcode.deriveddata"});
    view->resize(929, 700);
    world.run();
    // Delivers waiting layout requests so that the positions read next are final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The first two items of the open card.
    const std::vector<ScanItem>& listed = model->sortedItems().at("xcode.deriveddata");
    ASSERT_GE(listed.size(), 2u);
    std::vector<SelectionCheckbox*> items{box(*view, QString::fromStdString(listed[0].name)),
                                          box(*view, QString::fromStdString(listed[1].name))};
    ASSERT_TRUE(items[0] && items[1]);
    auto y = [&](QWidget* w) { return w->mapTo(view.get(), QPoint()).y(); };
    const int second = y(items[1]);
    const int bar = y(view->moveButton());
    items[0]->click();
    world.run();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Makes sure the tick took effect; otherwise unmoved rows would prove nothing.
    ASSERT_FALSE(model->selection().items.empty());
    EXPECT_EQ(y(items[1]), second);
    EXPECT_EQ(y(view->moveButton()), bar);

    ActionButton* showEmpty = button(*view, QStringLiteral("Show 3 empty locations"));
    ASSERT_NE(showEmpty, nullptr);
    // Scrolls before measuring, since positions are taken relative to the view and change with the
    // scroll bar.
    view->page()->scrollArea()->ensureWidgetVisible(showEmpty);
    const int pressedAt = y(showEmpty);
    showEmpty->click();
    world.run();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ActionButton* hide = button(*view, QStringLiteral("Hide 3 empty locations"));
    ASSERT_NE(hide, nullptr);
    EXPECT_EQ(y(hide), pressedAt);
}

TEST_F(ReclaimViewTest, CopyAndOpenTerminalHandsOverTheCommandOnly) {
    // A listed spot whose owner offers a command.
    std::optional<SpotInfo> owned;
    for (const SpotInfo& spot : model->spots()) {
        const auto scan = model->scans().find(spot.id);
        // A measured-empty spot is skipped because its card would be hidden behind the empty
        // locations button.
        if (spot.ownerCommand && scan != model->scans().end() && !scan->second.isMeasuredEmpty()) {
            owned = spot;
            break;
        }
    }
    ASSERT_TRUE(owned);
    const std::string command = *owned->ownerCommand;
    auto view = show({owned->id});
    ActionButton* terminal = button(*view, QStringLiteral("Copy and open Terminal"));
    ASSERT_NE(terminal, nullptr);
    terminal->click();
    ActionButton* copy = button(*view, QStringLiteral("Copy"));
    ASSERT_NE(copy, nullptr);
    copy->click();
    // The exact list shows that the Terminal button makes a single call carrying the command, with
    // no separate copy call before it.
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"openTerminal " + command, "copy " + command}));
}

// Names and paths of a thousand characters without a break, as a rescan
// brings them in, wrap in their cards: at the window's minimum size with
// every card open, nothing is wider than the window and every button shows.
TEST_F(ReclaimViewTest, LongNamesStayInsideTheWindowWithEveryCardOpen) {
    world.run();
    model->setDidOnboard(true);
    AppNavigation navigation(AppScreen::reclaim);
    MainWindow window(*model, navigation, {}, false, &desktop);
    window.resize(MainWindow::minimumContentSize);
    window.show();
    world.run();
    // The long names arrive after the window is shown, so the cards go through a rebuild and not
    // just a first layout.
    test::giveLongNames(*model);
    world.run();
    auto* view = window.findChild<ReclaimView*>();
    ASSERT_NE(view, nullptr);
    // A spot without a card gives a null button and is passed over.
    for (const SpotInfo& spot : model->spots())
        if (QAbstractButton* head = view->cardButton(spot.id)) head->click();
    world.run();
    ASSERT_GE(view->expanded().size(), 5u);
    EXPECT_TRUE(test::fitsWithin(window, window.minimumSize()));
}

// A rescan rebuilds the cards while the card the user pressed has the focus:
// the page stays where it was (the focus used to run down the old cards as
// they went, the page scrolling after it to the last group), and the focus
// is on that card's head again.
TEST_F(ReclaimViewTest, ARescanLeavesThePageAndTheFocusWhereTheyWere) {
    world.run();
    model->setDidOnboard(true);
    AppNavigation navigation(AppScreen::reclaim);
    MainWindow window(*model, navigation, {}, false, &desktop);
    window.resize(MainWindow::minimumContentSize);
    window.show();
    window.activateWindow();
    world.run();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* view = window.findChild<ReclaimView*>();
    ASSERT_NE(view, nullptr);
    // The first card on the page, pressed open.
    std::string spotID;
    int highest = std::numeric_limits<int>::max();
    // The model's order need not be the page's order, so the topmost card is found by its
    // position.
    for (const SpotInfo& spot : model->spots())
        if (QAbstractButton* b = view->cardButton(spot.id); b && b->mapTo(view, QPoint()).y() < highest) {
            highest = b->mapTo(view, QPoint()).y();
            spotID = spot.id;
        }
    QAbstractButton* head = view->cardButton(spotID);
    ASSERT_NE(head, nullptr);
    // click() does not move the focus by itself, so the focus is set first as a mouse press would.
    head->setFocus(Qt::MouseFocusReason);
    head->click();
    world.run();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_EQ(QApplication::focusWidget(), head);
    QScrollBar* bar = view->page()->scrollArea()->verticalScrollBar();
    // A value other than zero, so that a page jumping back to the top is noticed as well as one
    // running down.
    bar->setValue(40);
    const int headAt = head->mapTo(view, QPoint()).y();

    test::giveLongNames(*model);
    world.run();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(bar->value(), 40);
    // Looks the head up again by spot id, because the rescan may have replaced the button held in
    // head.
    ASSERT_NE(view->cardButton(spotID), nullptr);
    EXPECT_EQ(view->cardButton(spotID)->mapTo(view, QPoint()).y(), headAt);
    EXPECT_EQ(QApplication::focusWidget(), view->cardButton(spotID));
}

} // namespace
} // namespace bw
