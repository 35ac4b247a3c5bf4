// The pieces every screen is built from: the scan button and its presenter,
// the page header, the panel frame and the cleanup item list.

#include "WidgetTestApp.hpp"
#include "app/ModelWorld.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "ui/ActionButton.hpp"
#include "ui/CleanupItems.hpp"
#include "ui/PageHeader.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ScanButton.hpp"
#include "ui/Spinner.hpp"
#include "ui/TextStyles.hpp"

#include <QAccessible>
#include <QListView>

#include <gtest/gtest.h>

namespace bw {
namespace {

using PiecesWorld = test::BasicModelWorld<test::WidgetTestApp>;

// Compares whole presentations, so a change in one output field fails the row even when the title
// is still right.
TEST(ScanButtonPresenter, TitleLookAndProgressFollowTheModel) {
    struct Row {
        ScanButtonInputs in;
        ScanButtonPresentation out;
    };
    // The second and sixth rows carry the same detail text: idle it is ignored, while scanning it
    // becomes the progress line. The third row differs from the first only in its last input,
    // which turns off the third output and leaves the title alone.
    const std::vector<Row> rows = {
        {{false, std::nullopt, 31, false, true}, {"Scan", false, true, true, std::nullopt}},
        {{false, "Loading npm cache (1 of 31)", 31, false, true}, {"Scan", false, true, true, std::nullopt}},
        {{false, std::nullopt, 31, false, false}, {"Scan", false, false, true, std::nullopt}},
        {{true, std::nullopt, 31, false, true}, {"Cancel scan", true, false, true, "Scanning 31 locations..."}},
        {{true, std::nullopt, 0, false, true}, {"Cancel scan", true, false, true, "Scanning locations..."}},
        {{true, "Loading npm cache (1 of 31)", 0, false, true},
         {"Cancel scan", true, false, true, "Loading npm cache (1 of 31)"}},
        {{true, std::nullopt, 31, true, true}, {"Cancel scan", true, false, false, "Scanning 31 locations..."}},
        {{false, std::nullopt, 31, true, true}, {"Scan", false, true, false, std::nullopt}},
    };
    for (const Row& r : rows) EXPECT_EQ(presentScanButton(r.in), r.out) << r.out.title << " busy " << r.in.busy;
}

// The same button must call scan when idle and cancelScan while scanning, so what a click does has
// to follow the model's state at that moment.
TEST(ScanButton, PressesScanOrCancelAsShownAndRedrawsOnModelChanges) {
    PiecesWorld world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    std::vector<std::string> calls;
    AppActions actions;
    actions.scan = [&] { calls.push_back("scan"); };
    actions.cancelScan = [&] { calls.push_back("cancel"); };
    ScanButton button(*model, actions);
    button.show();
    EXPECT_EQ(button.button()->text(), QStringLiteral("Scan"));
    EXPECT_TRUE(button.button()->prominent());
    EXPECT_FALSE(button.spinner()->isVisible());
    button.button()->click();

    model->setScanning(true);
    model->setScanDetail(std::string("Loading Xcode DerivedData (8 of 31)"));
    EXPECT_EQ(button.button()->text(), QStringLiteral("Cancel scan"));
    EXPECT_FALSE(button.button()->prominent());
    EXPECT_TRUE(button.spinner()->isVisible());
    EXPECT_TRUE(button.spinner()->turning());
    EXPECT_EQ(button.progress()->text(), QStringLiteral("Loading Xcode DerivedData (8 of 31)"));
    button.button()->click();

    // Busy is set while the scan still runs, so the button is disabled in its cancel state. Ending
    // the scan afterwards must stop the spinner even though the model is still busy.
    model->setBusy(true);
    EXPECT_FALSE(button.button()->isEnabled());
    model->setScanning(false);
    EXPECT_FALSE(button.spinner()->isVisible());
    EXPECT_FALSE(button.spinner()->turning());
    EXPECT_EQ(calls, (std::vector<std::string>{"scan", "cancel"}));
}

// Runs once without and once with a subtitle, since the heading role and the edge position must
// hold in both layouts.
TEST(PageHeader, TitleIsAHeadingAndTheTrailingContentKeepsToTheRightEdge) {
    test::WidgetTestApp app;
    for (const auto& subtitle : {std::optional<QString>(), std::optional<QString>(QStringLiteral("Under the title"))}) {
        auto* trailing = new ActionButton(QStringLiteral("Scan"), true);
        PageHeader header(QStringLiteral("Fixes"), subtitle, trailing);
        header.resize(600, header.sizeHint().height());
        header.show();
        QCoreApplication::processEvents();
        QAccessibleInterface* title = QAccessible::queryAccessibleInterface(header.title());
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->role(), QAccessible::Heading);
        EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Fixes"));
        EXPECT_EQ(header.subtitle() != nullptr, subtitle.has_value());
        // QRect::right() is the last column inside the rectangle, so a button flush with a 600
        // pixel header ends at 599.
        EXPECT_EQ(trailing->geometry().right(), header.width() - 1);
        // The gap is measured from the title's natural width, because a layout may stretch the
        // label beyond its text.
        EXPECT_GE(trailing->x() - (header.title()->x() + header.title()->sizeHint().width()), PageHeader::minimumGap);
    }
}

// The kicker and caption widgets exist from the start and are merely hidden, which is why the test
// can ask them for their visibility before any text is set.
TEST(PanelLayout, ShowsKickerAndCaptionOnlyWhenGivenWithTheButtonsAtTheTrailingEdge) {
    test::WidgetTestApp app;
    auto* button = new ActionButton(QStringLiteral("Done"), true);
    PanelLayout panel({QStringLiteral("Moved to Trash")}, new QWidget, {button});
    panel.setFixedWidth(600);
    panel.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.kicker()->isVisible());
    EXPECT_FALSE(panel.buttonCaption()->isVisible());
    EXPECT_EQ(button->geometry().right(), 600 - PanelLayout::padding - 1);
    // With the kicker hidden the title sits directly at the padding, so the hidden label must not
    // reserve space.
    EXPECT_EQ(panel.title()->y(), PanelLayout::padding);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(panel.title())->role(), QAccessible::Heading);

    // Both texts are set on a panel already on show; events are processed again so that the layout
    // has moved the title down before positions are read.
    panel.setKicker(QStringLiteral("2 of 3"));
    panel.setButtonCaption(QStringLiteral("Read the list first."));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.kicker()->isVisible());
    EXPECT_EQ(panel.kicker()->text(), QStringLiteral("2 of 3"));
    EXPECT_TRUE(panel.buttonCaption()->isVisible());
    EXPECT_GT(panel.title()->y(), panel.kicker()->y());
}

// Id, name, path and size all derive from n, so a mixed-up row shows in a comparison: item 3 is
// "Item 3" with 3,000,000 bytes allocated.
ScanItem listItem(int n, std::optional<SpotClass> override = std::nullopt) {
    ScanItem item;
    item.id = "item-" + std::to_string(n);
    item.name = "Item " + std::to_string(n);
    item.displayPath = "/tmp/item-" + std::to_string(n);
    item.size.allocated = 1'000'000LL * n;
    item.spotClassOverride = override;
    return item;
}

// Numbering starts at 1 while the vector starts at 0, so items[1] is "item-2". A count of 0 gives
// a plan without items.
Plan listPlan(int count) {
    Plan plan;
    plan.id = "p";
    for (int i = 1; i <= count; ++i) plan.items.push_back(listItem(i));
    return plan;
}

// Separates two questions: whether the list scrolls, and whether it tells the reader so. The hint
// depends on the items exceeding the limit, not on scrolling alone.
TEST(CleanupItemsPresenter, HeightsAndHintFollowTheRowLimit) {
    struct Row {
        std::size_t items;
        int limit;
        bool resizable;
        bool scrolls;
        int shown;  // 0: the rows' own height
        const char* hint;
    };
    // A fixed list scrolls only past its limit, and then shows 290 whether the limit is 4 or 5. A
    // resizable one scrolls even with 3 items of 10, but without a hint. Its ideal height fits 62
    // per row: 3 rows give 186, raised to 200, and 40 rows are capped at 10, giving 620.
    const std::vector<Row> rows = {
        {5, 5, false, false, 0, nullptr},
        {6, 5, false, true, 290, "Scroll to review all 6 items"},
        {4, 4, false, false, 0, nullptr},
        {5, 4, false, true, 290, "Scroll to review all 5 items"},
        {3, 10, true, true, 200, nullptr},    // ideal 186, at least 200
        {40, 10, true, true, 620, "Scroll to review all 40 items"},
        {0, 5, false, false, 0, nullptr},
    };
    for (const Row& r : rows) {
        const CleanupListSizing s = cleanupListSizing(r.items, r.limit, r.resizable);
        SCOPED_TRACE(testing::Message() << r.items << " of " << r.limit);
        EXPECT_EQ(s.scrolls, r.scrolls);
        // A list that does not scroll takes its height from its rows, so the 0 in the table is not
        // compared.
        if (r.scrolls) EXPECT_EQ(s.shownHeight(), r.shown);
        EXPECT_EQ(s.hint, r.hint ? std::optional<std::string>(r.hint) : std::nullopt);
    }
    EXPECT_EQ(cleanupListSizing(3, 10, true).idealHeight, 186);
    EXPECT_EQ(cleanupListSizing(3, 10, true).minHeight, 200);
    // The fixed list may range from 260 to 320, and the 290 expected in the table lies between
    // them.
    const CleanupListSizing fixed = cleanupListSizing(6, 5, false);
    EXPECT_EQ(fixed.minHeight, 260);
    EXPECT_EQ(fixed.maxHeight, std::optional<int>(320));
}

// Covers the sources of a row's class in turn (the spot, the item's override, neither), then rows
// of a finished cleanup.
TEST(CleanupItemsPresenter, RowsNameSpotClassAndOutcome) {
    Plan plan = listPlan(3);
    plan.items[1].spotClassOverride = SpotClass::review;
    SpotInfo spot;
    spot.id = "npm.cache";
    spot.title = "npm";
    spot.spotClass = SpotClass::regenerable;
    // Only item-1 has a spot; the other two rows show what happens when the lookup finds nothing.
    const SpotsByItem spots{{"item-1", spot}};

    const CleanupRow known = presentCleanupRow(plan, 0, nullptr, &spots);
    // The expected title is not the spot's own "npm", so the presenter does not pass spot.title
    // through unchanged.
    EXPECT_EQ(known.spotTitle, std::optional<std::string>("npm cache"));
    EXPECT_EQ(known.badge, std::optional(SpotClass::regenerable));
    EXPECT_EQ(known.accessibleName(), "Item 1, " + Display::size(plan.items[0].size, false));
    EXPECT_TRUE(known.divider);

    // The override alone is enough for a badge: the location is unavailable, yet the class counts
    // as known.
    const CleanupRow overridden = presentCleanupRow(plan, 1, nullptr, &spots);
    EXPECT_EQ(overridden.spotTitle, std::optional<std::string>("Location unavailable"));
    EXPECT_EQ(overridden.badge, std::optional(SpotClass::review));
    EXPECT_FALSE(overridden.classUnknown);

    const CleanupRow unknown = presentCleanupRow(plan, 2, nullptr, &spots);
    EXPECT_EQ(unknown.spotTitle, std::optional<std::string>("Location unavailable"));
    EXPECT_FALSE(unknown.badge);
    EXPECT_TRUE(unknown.classUnknown);
    EXPECT_FALSE(unknown.divider);  // the last row

    // One outcome carries both a skip reason and an error code, to show that each gets its own
    // line, the reason first. It names item-1 only, which leaves item-2 without an outcome.
    PlanStatus status;
    ItemOutcome both;
    both.itemID = "item-1";
    both.result = ItemResult::failed;
    both.reason = SkipReason::inUse;
    both.errorCode = 13;
    status.outcomes = {both};
    const CleanupResult result(plan, status, {}, {});
    // Passing no spot map at all leaves the title out, unlike a map that lacks the item, which
    // gives "Location unavailable".
    const CleanupRow failed = presentCleanupRow(plan, 0, &result, nullptr);
    EXPECT_EQ(failed.outcome, std::optional<std::string>("Failed"));
    EXPECT_EQ(failed.outcomeLines, (std::vector<std::string>{"Skipped: in use", "System error 13"}));
    EXPECT_FALSE(failed.spotTitle);
    // An item the status does not mention is reported as "Unknown" rather than as a success or a
    // failure.
    const CleanupRow missing = presentCleanupRow(plan, 1, &result, nullptr);
    EXPECT_EQ(missing.outcome, std::optional<std::string>("Unknown"));
    EXPECT_TRUE(missing.outcomeLines.empty());
}

// Takes five and six items against a limit of 5, the two sides of the point where the list starts
// to scroll.
TEST(CleanupItems, ListsEveryRowByNameAndScrollsOnlyPastTheLimit) {
    test::WidgetTestApp app;
    CleanupItems five(listPlan(5), std::nullopt, std::nullopt, 5, false);
    five.setFixedWidth(552);
    five.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(five.hint(), nullptr);
    EXPECT_EQ(five.list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    int rows = 0;
    // The row heights are summed from the widget instead of written as a number, so the check
    // holds for whatever height the fonts give.
    for (std::size_t i = 0; i < 5; ++i) rows += five.rowHeight(i);
    EXPECT_EQ(five.list()->height(), rows);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(five.list());
    ASSERT_NE(list, nullptr);
    // Row index 2 is the third item, and its accessible text must match the name and formatted
    // size built here from the same listItem.
    EXPECT_EQ(five.list()->model()->index(2, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Item 3, ") + QString::fromStdString(Display::size(listItem(3).size, false)));

    CleanupItems six(listPlan(6), std::nullopt, std::nullopt, 5, false);
    six.setFixedWidth(552);
    six.show();
    QCoreApplication::processEvents();
    // The hint is a null pointer when there is nothing to say, as with five items, so this must
    // stop the test before the label is used.
    ASSERT_NE(six.hint(), nullptr);
    EXPECT_EQ(six.hint()->accessibleName(), QStringLiteral("Scroll to review all 6 items"));
    // Only the bounds of the fixed sizing are checked, since the layout may settle on a height
    // between 260 and 320.
    EXPECT_GE(six.list()->height(), 260);
    EXPECT_LE(six.list()->height(), 320);
}

} // namespace
} // namespace bw
