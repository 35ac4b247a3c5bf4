/*
 * Builds the history screen over a model and checks its two parts: the table of Trash moves with
 * its Put back buttons, and the maintenance group that opens with a toggle. Entries and events are
 * set on the model, before or after the view exists, and the view has to follow. Some tests read
 * widgets and item data, while others read the texts or pixels actually painted, which also
 * catches what a delegate draws by itself. The maintenance group starts closed, so it has to be
 * opened before its lines can be checked.
 */
#include "ui/HistoryView.hpp"

#include "CardTableChecks.hpp"
#include "HistoryEntries.hpp"
#include "LongText.hpp"
#include "OutsideNames.hpp"
#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/AppNavigation.hpp"
#include "app/Display.hpp"
#include "app/ModelWorld.hpp"
#include "app/PreviewFleetModel.hpp"
#include "preview/PreviewEngine.hpp"
#include "ui/MainWindow.hpp"
#include "ui/PlainText.hpp"
#include "ui/TextStyles.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::entry;

TEST(HistoryView, BusyTurnsOffEveryPutBackAndAMessageShowsWithoutAButton) {
    test::BasicModelWorld<test::WidgetTestApp> world;
    AppModel model(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
    model.setHistory({entry("a", CleanAction::trash, ItemResult::moved, {}, true),
                      entry("b", CleanAction::trash, ItemResult::moved, {}, true),
                      entry("c", CleanAction::trash, ItemResult::moved, {}, false)});
    HistoryView view(model);
    view.resize(930, 700);
    // The view isn't shown yet, so isVisible() would be false for everything; isVisibleTo() tells
    // whether the widget would show along with the view.
    EXPECT_FALSE(view.emptyText()->isVisibleTo(&view));
    EXPECT_EQ(view.maintenanceToggle(), nullptr); // no events, no group
    for (int row : {0, 1}) EXPECT_TRUE(view.putBackButton(row)->isEnabled());
    // The third entry can't be put back, so it has no button at all, not a disabled one.
    EXPECT_EQ(view.putBackButton(2), nullptr);

    model.setBusy(true);
    for (int row : {0, 1}) EXPECT_FALSE(view.putBackButton(row)->isEnabled()) << row;
    model.setBusy(false);
    // The result is matched to its row by entry id: "c" is the third entry, hence row 2. The row
    // gains a message and still no button.
    model.setPutBackResult(AppModel::PutBackResult{"c", "Put back."});
    ASSERT_NE(view.putBackMessage(2), nullptr);
    EXPECT_EQ(view.putBackMessage(2)->text(), QStringLiteral("Put back."));
    EXPECT_EQ(view.putBackButton(2), nullptr);
    // The path column takes its width from the card around the table, not from the window.
    EXPECT_EQ(view.table()->columnWidth(1), historyPathWidth(view.table()->parentWidget()->width()));
    // The header bar spans the card, inside its rounded corners.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.table()->width(), view.table()->parentWidget()->width() - 2);
    for (const Appearance a : {Appearance::light, Appearance::dark}) {
        view.setAppearance(a);
        test::expectHeaderSpansCard(*view.table(), a);
    }

    // The tooltip is the path as recorded, shown literally.
    model.setHistory({entry("<b>x</b>", CleanAction::trash, ItemResult::moved)});
    // The id becomes part of the path, so the tooltip holds a tag. Qt detects rich text in
    // tooltips, so the tag has to be escaped to show as typed.
    const QString tip = view.table()->model()->index(0, 1).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;"))) << tip.toStdString();

    // An entry deleted outright isn't listed, so the table counts as empty although the history
    // holds one item.
    model.setHistory({entry("d", CleanAction::delete_, ItemResult::deleted)});
    EXPECT_TRUE(view.emptyText()->isVisibleTo(&view));
    MaintenanceEvent event;
    event.action = "dns";
    model.setMaintenance({event});
    ASSERT_NE(view.maintenanceToggle(), nullptr);
    EXPECT_FALSE(view.maintenanceToggle()->isChecked());
    EXPECT_FALSE(view.maintenanceBox()->isVisibleTo(&view));
}

// Paths with line breaks, bidirectional and other format characters, and
// maintenance actions and force-quit targets recorded with them: each shows
// them as marks on its line, in its order, and so does the path's tooltip.
TEST(HistoryView, PathsFromOutsideShowAsTheyAreAndSafely) {
    test::BasicModelWorld<test::WidgetTestApp> world;
    AppModel model(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
    std::vector<JournalEntry> entries;
    // Each name becomes both the id and the end of the path. All are Trash moves, so none is
    // dropped and table rows match `entries` by index.
    for (const std::string& name : test::outsideNames())
        entries.push_back(entry(name, CleanAction::trash, ItemResult::moved, {}, true));
    model.setHistory(entries);
    std::vector<MaintenanceEvent> events;
    for (const std::string& name : test::outsideNames()) {
        MaintenanceEvent event;
        event.action = name;
        event.target = name;
        events.push_back(event);
    }
    model.setMaintenance(events);
    HistoryView view(model);
    view.resize(930, 700);
    view.show();
    // The group has to be open, or its lines wouldn't be painted and the check on the drawn texts
    // would miss them.
    view.maintenanceToggle()->click();
    const QAbstractItemModel& table = *view.table()->model();
    ASSERT_EQ(table.rowCount(), static_cast<int>(entries.size()));
    for (int row = 0; row < table.rowCount(); ++row) {
        const std::string& path = entries[static_cast<std::size_t>(row)].displayPath;
        SCOPED_TRACE(path);
        // The accessible text is checked beside the visible one, since a screen reader gets its
        // own copy of the path.
        for (const int role : {int(Qt::DisplayRole), int(Qt::AccessibleTextRole)})
            EXPECT_FALSE(test::breaksOrReorders(table.index(row, 1).data(role).toString()));
        EXPECT_EQ(table.index(row, 1).data(Qt::ToolTipRole).toString(),
                  plainTooltip(QString::fromStdString(Display::visible(path))));
    }
    const QStringList drawn = test::drawnTextsIn(&view);
    // Proves that the names were really painted, with U+202E written out as six plain characters.
    // Without it, the loop below would pass on an empty list.
    EXPECT_TRUE(drawn.contains(QStringLiteral("LTR-\\u202Eoverride")));
    for (const QString& text : drawn) EXPECT_FALSE(test::breaksOrReorders(text)) << text.toStdString();
}

// 60 marks stacked on the last letter of a path paint nothing above that
// letter's row: the header and the rows above look as they do with the bare
// letter, whether the path takes one line or wraps to a second.
TEST(HistoryView, MarksStackedOnALetterPaintNothingAboveItsRow) {
    test::BasicModelWorld<test::WidgetTestApp> world;
    AppModel model(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
    std::string marks;
    for (int i = 0; i < 60; ++i) marks += "\u0301";
    // The fourth of five rows, so there are rows above it that stray marks could reach.
    constexpr int marked = 3;
    for (const std::string& folder :
         {std::string("/home/tester/.cache/tool"), test::unbrokenPath("/home/tester/.cache", 80)}) {
        SCOPED_TRACE(folder);
        int rowTop = 0;
        // Builds a new view for each picture, so the two differ only in the path's last letter. It
        // also sets `rowTop`, which the comparison reads afterwards.
        auto drawn = [&](const std::string& last) {
            std::vector<JournalEntry> entries;
            for (const char* id : {"a", "b", "c", "d", "e"})
                entries.push_back(entry(id, CleanAction::trash, ItemResult::moved, {}, true));
            entries[marked].displayPath = folder + last;
            model.setHistory(entries);
            HistoryView view(model);
            view.resize(930, 600);
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.show();
            QCoreApplication::processEvents();
            const QTableView& table = *view.table();
            // visualRect() answers in the viewport's coordinates, but the picture covers the whole
            // view, so the point is translated before it is used as a pixel row.
            rowTop = table.viewport()->mapTo(&view, table.visualRect(table.model()->index(marked, 1)).topLeft()).y();
            return view.grab().toImage();
        };
        const QImage bare = drawn("a");
        const QImage stacked = drawn("a" + marks);
        ASSERT_EQ(bare.size(), stacked.size());
        // Makes sure there is a real area above the row to compare; near 0 the check would hold
        // for nearly any drawing.
        ASSERT_GT(rowTop, 200);
        int above = 0, inItsRow = 0;
        // Each differing pixel adds one to a count chosen by its height. The second count takes
        // everything from the row's top down, including the rows below it.
        for (int y = 0; y < bare.height(); ++y)
            for (int x = 0; x < bare.width(); ++x)
                (y < rowTop ? above : inItsRow) += bare.pixel(x, y) != stacked.pixel(x, y);
        EXPECT_EQ(above, 0);
        EXPECT_GT(inItsRow, 0); // the marks that fit are drawn
    }
}

// A force quit leaves its request and its result, one row each: the request
// reads "Requested" beside the result, not "Result not recorded".
TEST(HistoryView, ARequestReadsRequestedBesideItsRunsResult) {
    test::BasicModelWorld<test::WidgetTestApp> world;
    AppModel model(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
    // Both events get the same id, which is what makes them one run.
    const auto event = [](MaintenanceResult result) {
        return MaintenanceEvent{"0C6A3F0E-1111-4222-8333-944455556666", std::string(MaintenanceEvent::forceQuitAction),
                                "node", Date::fromReference(800'000'000), result};
    };
    // Newest first, as the model lists them: the result goes ahead of its request.
    model.setMaintenance({event(MaintenanceResult::done("App exit observed")), event(MaintenanceResult::requested())});
    HistoryView view(model);
    view.resize(930, 700);
    view.show();
    view.maintenanceToggle()->click();
    const QStringList drawn = test::drawnTextsIn(view.maintenanceBox()->widget());
    // The count matches whole strings, so "Requested" is not found inside a longer line, and 1
    // also rules out a line drawn twice.
    EXPECT_EQ(drawn.count(QStringLiteral("Done. App exit observed")), 1) << drawn.join(u'|').toStdString();
    EXPECT_EQ(drawn.count(QStringLiteral("Requested")), 1) << drawn.join(u'|').toStdString();
    EXPECT_FALSE(drawn.contains(QStringLiteral("Result not recorded")));
}

// Paths, messages and maintenance targets of a thousand characters without
// a break: at the window's minimum size the screen keeps its width, and every
// Put back and the maintenance toggle show.
TEST(HistoryView, LongPathsStayInsideTheWindow) {
    test::BasicModelWorld<test::WidgetTestApp> world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    model->setDidOnboard(true);
    AppNavigation navigation(AppScreen::history);
    test::RecordingDesktopActions desktop;
    MainWindow window(*model, navigation, {}, false, &desktop);
    window.resize(MainWindow::minimumContentSize);
    window.show();
    world.run();
    // The long texts arrive after the window is open at its smallest size, so this also catches a
    // window that grows when its content changes.
    std::vector<JournalEntry> entries;
    for (const std::string id : {"a", "b", "c"}) {
        JournalEntry e = entry(id, CleanAction::trash, ItemResult::moved, {}, true);
        // Only the path is replaced. The short id stays, because the put-back result below finds
        // its row by it.
        e.displayPath = test::unbrokenPath();
        entries.push_back(e);
    }
    // A skipped entry adds a row that shows a reason beside a long path, a different layout from
    // the three moved ones.
    entries.push_back(entry("d", CleanAction::trash, ItemResult::skipped, SkipReason::inUse));
    entries.back().displayPath = test::unbrokenPath();
    model->setHistory(entries);
    model->setPutBackResult(AppModel::PutBackResult{"c", test::unbrokenName()});
    MaintenanceEvent event;
    event.action = std::string(MaintenanceEvent::forceQuitAction);
    event.target = test::unbrokenName();
    model->setMaintenance({event, event});
    world.run();
    auto* view = window.findChild<HistoryView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->maintenanceToggle(), nullptr);
    // Opened before measuring, so that the long targets count towards the width the screen asks
    // for.
    view->maintenanceToggle()->click();
    ASSERT_NE(view->putBackButton(0), nullptr);
    ASSERT_NE(view->putBackMessage(2), nullptr);
    EXPECT_TRUE(test::fitsWithin(window, window.minimumSize()));
    EXPECT_TRUE(view->maintenanceBox()->isVisible());
    EXPECT_TRUE(view->putBackMessage(2)->isVisible());
}

} // namespace
} // namespace bw
