// The Updates screen over the sample machine and over a live-looking model:
// what stands on it and what its buttons ask of the desktop and the model.

#include "ui/UpdateInventoryView.hpp"

#include "../app/ModelWorld.hpp"
#include "../app/ScriptedEngine.hpp"
#include "RecordingDesktopActions.hpp"
#include "ServiceFakes.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/TextStyles.hpp"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace bw {
namespace {

using World = test::BasicModelWorld<test::WidgetTestApp>;

// The widgets of one kind inside `root` (our widgets carry no meta-object of their own).
template <class T>
std::vector<T*> updatesWidgets(QWidget& root, Qt::FindChildOptions options = Qt::FindChildrenRecursively) {
    // The cast also accepts subclasses of T. With direct children only, widgets nested inside a
    // card are left out of the count.
    std::vector<T*> out;
    for (QWidget* w : root.findChildren<QWidget*>(QString(), options))
        if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
    return out;
}

// Returns the first button with exactly this title, or null if there is none, which lets a test
// check that a button is absent. A title must therefore be unique on the screen for a test to know
// which row it clicks.
ActionButton* updatesButton(QWidget& root, const QString& title) {
    for (auto* b : updatesWidgets<ActionButton>(root))
        if (b->text() == title) return b;
    return nullptr;
}

// Takes the whole text, not the shown one, which can be cut in the middle or set in upper case.
// Texts in a closed disclosure are left out, since they would stay hidden even if the root were
// shown.
QStringList updatesTexts(QWidget& root) {
    QStringList out;
    for (auto* t : updatesWidgets<StyledText>(root))
        if (t->isVisibleTo(&root)) out.append(t->text());
    return out;
}

// The sample data is for looking at: the buttons that would start a check or open an application
// are there but disabled, while the disclosure, which changes only the view, still works.
TEST(UpdateInventoryView, SampleMachineShowsItsGroupsWithTheSystemActionsLocked) {
    World world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    test::RecordingDesktopActions desktop;
    UpdateInventoryView view(*model, desktop);
    view.resize(929, 870);
    view.show();
    world.run();

    EXPECT_EQ(view.checkButton()->text(), QStringLiteral("Check now"));
    EXPECT_FALSE(view.checkButton()->isEnabled()); // preview data
    EXPECT_TRUE(view.checkedLine()->isVisible());
    const QStringList shown = updatesTexts(view);
    for (const char* expected : {"Available updates", "Check details", "Field Studio", "Harbor Console", "Homebrew",
                                 "npm", "Not checked: disabled in settings"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(shown.contains(QStringLiteral("Quillpad"))); // behind the closed disclosure

    // One card per update in view, one card of details with a divider above
    // every row but the first.
    EXPECT_EQ(updatesWidgets<Card>(*view.body(), Qt::FindDirectChildrenOnly).size(), 2u);
    // Two dividers stand for three rows of details.
    EXPECT_EQ(updatesWidgets<Divider>(*view.body()).size(), 2u);

    ASSERT_NE(updatesButton(view, QStringLiteral("Open app to update")), nullptr);
    EXPECT_FALSE(updatesButton(view, QStringLiteral("Open app to update"))->isEnabled());

    DisclosureButton* more = view.noFeedDisclosure();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), QStringLiteral("2 apps have no update feed Brimwell can read"));
    EXPECT_EQ(more->accessibleValue(), QStringLiteral("Collapsed"));
    more->click();
    EXPECT_EQ(more->accessibleValue(), QStringLiteral("Expanded"));
    EXPECT_TRUE(updatesTexts(view).contains(QStringLiteral("Quillpad")));
    // Opening the disclosure asks nothing of the desktop.
    EXPECT_TRUE(desktop.calls.empty());
}

// Walks one view through a whole life: no report, a report with three kinds of rows, the same
// report with a system update, a running check and a report without updates. The steps build on
// each other, as the recorded desktop calls add up and the report is changed in place.
TEST(UpdateInventoryView, ButtonsAskTheDesktopAndTheModelAndCopyingIsNeverLocked) {
    World world;
    auto engine = std::make_shared<test::ScriptedEngine>();
    AppModel model(engine, std::make_shared<test::CountingFleet>(), nullptr, world.executor());
    test::RecordingDesktopActions desktop;
    UpdateInventoryView view(model, desktop);
    view.resize(929, 870);
    view.show();
    EXPECT_TRUE(updatesTexts(view).contains(QStringLiteral("No results yet.")));
    EXPECT_TRUE(view.checkButton()->isEnabled());

    UpdateReport report;
    report.checkedAt = Date::fromEpoch(1'800'000'000);
    report.rows.emplace_back("Linux", "Linux", UpdateState::upToDate);
    UpdateRow wget("Homebrew", "wget", UpdateState::available);
    // The command is what both copy buttons of this row hand to the desktop.
    wget.command = "brew upgrade wget";
    report.rows.push_back(wget);
    UpdateRow app("Apps", "Larkspur Notes", UpdateState::available);
    app.appPath = "/opt/Larkspur Notes";
    // The key records which application was checked, and is compared again before the application
    // is opened.
    app.appKey = AppInventoryKey{*app.appPath, std::nullopt, std::nullopt, std::nullopt, 1};
    report.rows.push_back(app);
    model.setUpdateReport(report);
    world.run();

    // The system row is up to date: nothing to show for it.
    EXPECT_EQ(updatesButton(view, QStringLiteral("Open Software Updates")), nullptr);
    updatesButton(view, QStringLiteral("Copy"))->click();
    updatesButton(view, QStringLiteral("Copy and open Terminal"))->click();
    // Copying and opening the terminal is a single request that carries the command, so no second
    // "copy" comes before it.
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"copy brew upgrade wget", "openTerminal brew upgrade wget"}));

    // An application that is no longer the one checked is not opened.
    updatesButton(view, QStringLiteral("Open app to update"))->click();
    // The identity check gives its answer only once the queued work has run; before that there is
    // no message to read.
    world.run();
    EXPECT_EQ(model.errorMessage(), std::optional<std::string>("This app changed. Check again."));
    // Still the two calls from the copy buttons, so the refused application never reached the
    // desktop.
    EXPECT_EQ(desktop.calls.size(), 2u);

    // The front row is the system row, which was up to date until now and so had no button.
    report.rows.front().state = UpdateState::available;
    report.rows.front().available = "2 packages";
    model.setUpdateReport(report);
    // No world.run() stands in between: the view has to follow a new report at once, or this
    // button would not exist yet.
    updatesButton(view, QStringLiteral("Open Software Updates"))->click();
    EXPECT_EQ(desktop.calls.back(), "openSoftwareUpdates");

    // A running check keeps the report on screen and changes only the header.
    QWidget* body = view.body();
    model.setCheckingUpdates(true);
    // The same pointer means the body was not rebuilt, so its rows are still the same widgets.
    EXPECT_EQ(view.body(), body);
    EXPECT_EQ(view.checkButton()->text(), QStringLiteral("Checking..."));
    EXPECT_FALSE(view.checkButton()->isEnabled());
    EXPECT_FALSE(view.checkedLine()->isVisible());
    // The new report arrives while the check still counts as running, and the flag is cleared
    // after it. Its one row has nothing to offer, so the screen shows a sentence in place of
    // cards.
    model.setUpdateReport(UpdateReport{report.checkedAt, {UpdateRow("npm", "npm", UpdateState::noOutdated)}});
    model.setCheckingUpdates(false);
    world.run();
    EXPECT_TRUE(updatesTexts(view).contains(QStringLiteral("No updates found.")));
}

// A long report makes its rows as they come near the view, in order.
TEST(UpdateInventoryView, MakesTheRowsOfALongReportAsTheyScrollIntoView) {
    World world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    UpdateReport report;
    for (int i = 0; i < 40; ++i) {
        UpdateRow row("Apps", "App " + std::to_string(i), UpdateState::available);
        row.available = "8.12.47";
        report.rows.push_back(row);
    }
    model->setUpdateReport(report);
    test::RecordingDesktopActions desktop;
    UpdateInventoryView view(*model, desktop);
    view.resize(719, 620);
    view.show();
    world.run();
    // Counts the cards made so far, whether or not they are in view.
    const auto made = [&] { return updatesWidgets<Card>(*view.body()).size(); };
    const std::size_t first = made();
    // The first fill makes at least one batch but not all 40 rows; making all of them at once
    // would fail the next line.
    EXPECT_GE(first, UpdateInventoryView::rowBatch);
    EXPECT_LT(first, 40u);
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    // New rows make the content longer, so the maximum is read afresh on each turn. The limit of
    // ten turns ends the loop even if scrolling makes no more rows, and the count below then
    // fails.
    for (int i = 0; i < 10 && made() < 40; ++i) {
        bar->setValue(bar->maximum());
        world.run();
    }
    EXPECT_EQ(made(), 40u);
    const QStringList shown = updatesTexts(view);
    // Later batches have to be added after the earlier ones, which shows in the order of the
    // texts.
    EXPECT_LT(shown.indexOf(QStringLiteral("App 29")), shown.indexOf(QStringLiteral("App 30")));
    EXPECT_TRUE(shown.contains(QStringLiteral("App 39")));
}

} // namespace
} // namespace bw
