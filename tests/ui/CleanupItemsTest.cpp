// The cleanup item list: every row by name, scrolling only past the row limit.

#include "ui/CleanupItems.hpp"

#include "CleanupItemSamples.hpp"
#include "CleanupPanelSamples.hpp"
#include "LongText.hpp"
#include "OutsideNames.hpp"
#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
#include "support/HandTimer.hpp"
#include "ui/ApprovalPanel.hpp"
#include "ui/ApprovalView.hpp"
#include "ui/CleanupResultView.hpp"
#include "ui/CleanupReview.hpp"
#include "ui/PathText.hpp"
#include "ui/Sheet.hpp"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::listItem;
using test::listPlan;

// Five items sit exactly at the limit of 5 and six are one past it, so the pair pins the point
// where scrolling and the hint begin.
TEST(CleanupItems, ListsEveryRowByNameAndScrollsOnlyPastTheLimit) {
    test::WidgetTestApp app;
    CleanupItems five(listPlan(5), std::nullopt, std::nullopt, 5, false);
    five.setFixedWidth(552);
    five.show();
    // The events are processed so that the list is laid out at the fixed width before its heights
    // are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(five.hint(), nullptr);
    EXPECT_EQ(five.list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    int rows = 0;
    for (std::size_t i = 0; i < 5; ++i) rows += five.rowHeight(i);
    // Without scrolling, the list must be as tall as its rows together; if it were shorter, the
    // last rows would be cut off with no scroll bar to reach them.
    EXPECT_EQ(five.list()->height(), rows);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(five.list());
    ASSERT_NE(list, nullptr);
    // Model rows count from 0 and the samples from 1, so row 2 is Item 3.
    EXPECT_EQ(five.list()->model()->index(2, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Item 3, ") + QString::fromStdString(Display::size(listItem(3).size, false)));

    CleanupItems six(listPlan(6), std::nullopt, std::nullopt, 5, false);
    six.setFixedWidth(552);
    six.show();
    QCoreApplication::processEvents();
    ASSERT_NE(six.hint(), nullptr);
    EXPECT_EQ(six.hint()->accessibleName(), QStringLiteral("Scroll to review all 6 items"));
    // These bounds are the minimum and maximum the sizing gives a fixed list of six items with a
    // limit of 5.
    EXPECT_GE(six.list()->height(), 260);
    EXPECT_LE(six.list()->height(), 320);
}

// Rows of unbroken names and paths, 1,000 characters unless said.
Plan longPlan(int count, std::size_t length = 1000) {
    Plan plan = test::listPlan(count);
    for (ScanItem& item : plan.items) {
        item.name = test::unbrokenName(length);
        // The item's id goes into the path passed here, and the id itself stays short, so outcomes
        // and spots can still be matched by it.
        item.displayPath = test::unbrokenPath("/tmp/" + item.id, length);
    }
    return plan;
}

// The PathText of each row made so far, by row.
std::map<int, PathText*> rowPaths(const CleanupItems& items) {
    std::map<int, PathText*> out;
    // A row without a widget yields null from indexWidget, and the cast keeps null as null, so
    // such rows are left out of the map. The map is ordered, so its first entry is the lowest row
    // made.
    for (int i = 0; i < items.list()->model()->rowCount(); ++i)
        if (auto* path = dynamic_cast<PathText*>(items.list()->indexWidget(items.list()->model()->index(i, 0))))
            out[i] = path;
    return out;
}

// Every row's path is text the user can select and copy, wrapped inside its
// row; a scrolling list makes the paths of the rows it shows, and more as
// they scroll into view.
TEST(CleanupItems, PathsAreSelectableTextInsideTheirRows) {
    test::WidgetTestApp app;
    // Three items fit under the limit of 5 and twelve do not, which covers a list that makes all
    // its paths at once and one that makes them as they are shown.
    for (const int count : {3, 12}) {
        SCOPED_TRACE(count);
        CleanupItems items(longPlan(count), std::nullopt, std::nullopt, 5, false);
        items.setFixedWidth(552);
        items.show();
        QCoreApplication::processEvents();
        QListView* list = items.list();
        std::map<int, PathText*> paths = rowPaths(items);
        ASSERT_FALSE(paths.empty());
        // Both sides are compared as truth values: with 3 items the sizes must match, and with 12
        // they must differ, so a scrolling list that made all its paths at the start would fail.
        EXPECT_EQ(paths.size() == static_cast<std::size_t>(count), count == 3);
        for (const auto& [i, path] : paths) {
            SCOPED_TRACE(i);
            const QString expected = QString::fromStdString(items.row(static_cast<std::size_t>(i)).path);
            EXPECT_EQ(path->text(), expected);
            EXPECT_FALSE(path->isElided());
            // visualRect is in viewport coordinates and index widgets are children of the
            // viewport, so the two rectangles can be compared directly.
            const QRect row = list->visualRect(list->model()->index(i, 0));
            EXPECT_TRUE(row.contains(path->geometry())) << row.height() << " " << path->height();
            // A path at its full height for its width has no wrapped line cut off.
            EXPECT_EQ(path->height(), path->heightForWidth(path->width()));
            EXPECT_LE(path->geometry().right(), list->viewport()->width());
        }
        paths.begin()->second->selectAll();
        paths.begin()->second->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  QString::fromStdString(items.row(static_cast<std::size_t>(paths.begin()->first)).path));
        if (count > 3) {
            // Scrolling to the end brings the last row, 11 of 0 to 11, into view. Its path is
            // looked for after the events have run, since it may not exist as soon as the scroll
            // bar moves.
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            EXPECT_EQ(rowPaths(items).count(count - 1), 1u);
        }
    }
}

// The review, the result and the approval panel with 1,000-character names
// and paths, few and many: each keeps its width and shows its buttons.
TEST(CleanupItems, LongNamesStayInsideTheReviewResultAndApprovalPanels) {
    test::WidgetTestApp app;
    test::RecordingDesktopActions desktop;
    for (const int count : {2, 12}) {
        SCOPED_TRACE(count);
        const Plan plan = longPlan(count);
        CleanupReview review(
            {plan, false, false, test::backupAgo(3600), test::panelNow, false}, [] {}, [] {});
        EXPECT_TRUE(test::fitsWithin(review, {CleanupReview::width, 700}));

        PlanStatus status;
        status.planID = plan.id;
        status.state = PlanState::done;
        // Both a reason and an error code are set, so the result's rows have outcome text to fit
        // as well as the long name and path.
        for (const ScanItem& item : plan.items) {
            ItemOutcome outcome;
            outcome.itemID = item.id;
            outcome.reason = SkipReason::inUse;
            outcome.errorCode = 16;
            status.outcomes.push_back(outcome);
        }
        CleanupResultView result(CleanupResult(plan, status, {}, {}), false, desktop, [] {});
        EXPECT_TRUE(test::fitsWithin(result, {CleanupResultView::width, 760}));

        test::HandTimer::Clock clock;
        ApprovalPanel panel(std::make_unique<test::HandTimer>(clock));
        SpotsByItem spots;
        SpotInfo spot;
        spot.title = test::unbrokenName();
        // The first item alone gets a spot, so the panel holds a row with a very long spot title
        // beside at least one row without a spot.
        spots[plan.items.front().id] = spot;
        Plan requested = plan;
        requested.requestedBy = test::unbrokenName();
        // The view is built with panel.state(), so the panel has to exist before its content does.
        panel.setContent(new ApprovalView(
            {requested, false, spots, test::backupAgo(3600), test::panelNow, false}, panel.state(), [] {}, [] {}));
        EXPECT_TRUE(test::fitsWithin(panel, ApprovalView::minimumSize));
    }
}

// Names with line breaks and bidirectional controls in the review, the result
// and the approval panel: every row's name and path show them as marks on
// their line, in their order, and the path still copies as it is.
TEST(CleanupItems, NamesFromOutsideShowAsTheyAreAndSafely) {
    test::WidgetTestApp app;
    test::RecordingDesktopActions desktop;
    Plan plan;
    plan.id = "p";
    for (const std::string& name : test::outsideNames()) {
        // The number is the current size plus one, so ids run from item-1 without repeats even
        // though the names are replaced below.
        ScanItem item = listItem(static_cast<int>(plan.items.size()) + 1);
        item.name = name;
        item.displayPath = "/tmp/" + name;
        plan.items.push_back(item);
    }
    // No outcomes are added, so the result view has to list these items without one.
    PlanStatus status;
    status.planID = plan.id;
    status.state = PlanState::done;
    Plan requested = plan;
    requested.requestedBy = test::outsideNames().front();
    test::HandTimer::Clock clock;
    ApprovalPanel panel(std::make_unique<test::HandTimer>(clock));
    panel.setContent(new ApprovalView(
        {requested, false, {}, test::backupAgo(3600), test::panelNow, false}, panel.state(), [] {}, [] {}));
    CleanupReview review(
        {plan, false, false, test::backupAgo(3600), test::panelNow, false}, [] {}, [] {});
    CleanupResultView result(CleanupResult(plan, status, {}, {}), false, desktop, [] {});
    for (QWidget* shown : std::initializer_list<QWidget*>{&review, &result, &panel}) {
        // The height of 2000 leaves room for several rows, because a row out of view may have no
        // path widget to check.
        shown->resize(900, 2000);
        shown->show();
        // This covers the text drawn anywhere in the panel, including the requester's name, and
        // not just the item rows.
        for (const QString& text : test::drawnTextsIn(shown))
            EXPECT_FALSE(test::breaksOrReorders(text)) << text.toStdString();
        auto* items = shown->findChild<CleanupItems*>();
        ASSERT_NE(items, nullptr);
        const std::map<int, PathText*> paths = rowPaths(*items);
        for (std::size_t i = 0; i < plan.items.size(); ++i) {
            SCOPED_TRACE(plan.items[i].name);
            const CleanupRow row = items->row(i);
            EXPECT_FALSE(test::breaksOrReorders(QString::fromStdString(row.name))) << row.name;
            EXPECT_FALSE(test::breaksOrReorders(QString::fromStdString(row.accessibleName())));
            const auto found = paths.find(static_cast<int>(i));
            // A row whose path has not been made is passed over here; the count after the loop
            // keeps the test from succeeding with hardly any paths checked.
            if (found == paths.end()) continue;
            EXPECT_FALSE(test::breaksOrReorders(found->second->shownText()));
            found->second->selectAll();
            found->second->copy();
            // The shown text has marks in place of the breaks and controls, while the copied text
            // must equal the plan's own path, or pasting it would name another file.
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), plan.items[i].displayPath);
        }
        EXPECT_GE(paths.size(), 3u);
    }
}

// A review whose rows wrap long names opens centred over its window: the
// sheet measures the list at its own width before
// the list has been laid out, and is placed at the height it keeps.
TEST(CleanupItems, AReviewOfLongNamesOpensCentredOverItsWindow) {
    test::WidgetTestApp app;
    QWidget window;
    window.setGeometry(40, 40, 720, 540);
    window.show();
    QPointer<Sheet> sheet = new Sheet(&window);
    // One item with 210 characters is long enough to wrap yet leaves the sheet shorter than the
    // 540-high window, which the centring check needs.
    sheet->setPanel(new CleanupReview(
        {longPlan(1, 210), false, false, test::backupAgo(3600), test::panelNow, false}, [] {}, [] {}));
    sheet->open();
    QCoreApplication::processEvents();
    // The height is taken after the first round of events and compared again after the drain. If
    // the list grew in between, the sheet would have been placed for the wrong height and sit off
    // centre.
    const int placedHeight = sheet->height();
    test::WidgetTestApp::drain();
    EXPECT_EQ(sheet->height(), placedHeight);
    ASSERT_LT(sheet->height(), window.height());
    // Centres are whole pixels, so an odd and an even height can differ slightly; 2 pixels are
    // allowed.
    EXPECT_LE(std::abs(sheet->geometry().center().y() - window.frameGeometry().center().y()), 2)
        << sheet->y() << " " << sheet->height();
    // The sheet is deleted while its window still exists, and if it has already gone the pointer
    // is null and the delete does nothing.
    delete sheet.data();
}

} // namespace
} // namespace bw
