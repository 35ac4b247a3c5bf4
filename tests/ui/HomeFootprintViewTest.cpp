/*
 * Checks the card that shows folders with their sizes: its texts, its painted colours, what it
 * tells assistive technologies, and how it follows changes of size and data. The card builds a map
 * from the overview's folders, the map places them as tiles and a strip, and the strip opens a
 * popup with the folded rest. The widget tests size and show the card and run pending events
 * before they read the map's geometry. A new overview replaces the map, so card.map() is asked for
 * again afterwards.
 */
#include "ui/HomeFootprintView.hpp"

#include "OutsideNames.hpp"
#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
#include "ui/HomeMapView.hpp"
#include "ui/PlainText.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

// An incomplete folder gets a partial coverage without skip reasons, so its size is a lower bound.
// Negative sizes pass through unchanged, which the text test uses.
HomeFootprint folder(std::string name, std::int64_t bytes, bool complete = true) {
    return {std::move(name), SizeTally{bytes, 0, 0}, complete ? Coverage::full() : Coverage{false, {}}};
}

// The folders of the nine-folder example, named by their position.
DiskOverview nineFolders() {
    DiskOverview overview;
    // The sizes add up to 100, so each number is a share in percent as well as billions of bytes.
    // The 64-bit type matters: 42 × 1,000,000,000 does not fit in 32 bits.
    const std::int64_t sizes[] = {42, 24, 12, 9, 5, 4, 3, 1, 0};
    for (int i = 0; i < 9; ++i) overview.homeFolders.push_back(folder(std::to_string(i), sizes[i] * 1'000'000'000));
    return overview;
}

TEST(HomeFootprintView, SummaryAndSizeTexts) {
    const std::string b = Display::bytes(719'000'000'000);
    struct Row {
        std::int64_t total;
        bool partial;
        std::int64_t unfinished;
        std::string summary;
    };
    // A partial total is a lower bound, so it reads "At least", and at 0 or below it becomes
    // unknown; a complete 0 is a real result. The count picks the second sentence: 1 is singular,
    // and 0 falls back to the skipped folders.
    const std::vector<Row> rows = {
        {719'000'000'000, false, 0, b + " measured"},
        {719'000'000'000, false, 3, b + " measured"}, // the count is not used when complete
        {719'000'000'000, true, 3, "At least " + b + " measured. 3 folders did not finish."},
        {719'000'000'000, true, 1, "At least " + b + " measured. 1 folder did not finish."},
        {1, true, 0, "At least " + Display::bytes(1) + " measured. Some folders were skipped."},
        {0, true, 2, "Measured size is unknown. 2 folders did not finish."},
        {-5, true, 0, "Measured size is unknown. Some folders were skipped."},
        {0, false, 0, Display::bytes(0) + " measured"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(HomeFootprintView::summary(r.total, r.partial, r.unfinished), r.summary);
    }
    EXPECT_EQ(HomeFootprintView::size(folder("Unknown", 0, false)), "Unknown (partial)");
    EXPECT_EQ(HomeFootprintView::size(folder("Empty", 0, true)), "0 B");
    EXPECT_EQ(HomeFootprintView::size(folder("Some", 5'000'000, false)), "At least " + Display::bytes(5'000'000));
    // A complete folder is formatted as it is, even below 0; "Unknown" needs a partial one.
    EXPECT_EQ(HomeFootprintView::size(folder("Odd", -3, true)), Display::bytes(-3));
}

TEST(HomeFootprintView, MapFillsAreTheTintAtTheirOpacities) {
    test::WidgetTestApp app;
    for (const Appearance a : {Appearance::light, Appearance::dark}) {
        HomeFootprintView card(nineFolders());
        card.setAppearance(a);
        // The padding of both sides is added so that the map itself gets 620, the width from which
        // the positions below follow.
        card.resize(620 + 2 * Card::padding, 400);
        card.show();
        QCoreApplication::processEvents();
        HomeMapView* map = card.map();
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(map->width(), 620);
        ASSERT_EQ(map->height(), 146);
        const auto& layout = map->layout();
        // Of 100 in all, 42 and 24 become main tiles, 12 and 9 side tiles, and the last five go
        // into the strip. The check also keeps main[0] below valid.
        ASSERT_EQ(layout.main.size(), 2u);
        ASSERT_EQ(layout.side.size(), 2u);
        ASSERT_EQ(layout.folded.size(), 5u);

        const QImage image = test::render(card, 1, Theme::background.in(a));
        const QColor tint = a == Appearance::dark ? Theme::lineWhite : Theme::ink;
        const QColor raised = Theme::raised.in(a);
        // The whole card is rendered, so map coordinates have to be shifted by the map's place in
        // the card.
        const QPoint origin = map->mapTo(&card, QPoint(0, 0));
        auto at = [&](int x, int y) { return test::pixel(image, origin.x() + x, origin.y() + y); };
        // The side column is 208.76 wide and starts at 411.24, so x is 421, well inside it. There
        // y 4 hits the upper side tile and y 142 the strip at the bottom.
        const int sideX = static_cast<int>(620 - layout.sideWidth) + 10;
        EXPECT_TRUE(test::near(at(20, 4), test::blend(tint, 0.2, raised))) << at(20, 4).name().toStdString();
        EXPECT_TRUE(test::near(at(sideX, 4), test::blend(tint, 0.13, raised))) << at(sideX, 4).name().toStdString();
        EXPECT_TRUE(test::near(at(sideX, 142), test::blend(tint, 0.08, raised))) << at(sideX, 142).name().toStdString();
        // The gaps between tiles show the card; the corner is clipped round.
        const int gapX = static_cast<int>(layout.main[0].length) + 1;
        // The first tile ends at 257.88, so pixel column 258 is the first to lie wholly in the
        // gap.
        EXPECT_TRUE(test::near(at(gapX, 4), raised)) << at(gapX, 4).name().toStdString();
        EXPECT_TRUE(test::near(at(0, 0), raised));
    }
}

TEST(HomeFootprintView, TilesAndStripReadToAssistiveTechnologies) {
    test::WidgetTestApp app;
    DiskOverview overview = nineFolders();
    overview.homeFolders[1] = folder("1", 24'000'000'000, false);
    HomeFootprintView card(overview);
    card.resize(656, 400);
    card.show();
    QCoreApplication::processEvents();
    std::vector<std::string> names;
    QAbstractButton* strip = nullptr;
    // The direct children are the tiles and the strip, and the strip is the one that is a button.
    for (QWidget* part : card.map()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* button = qobject_cast<QAbstractButton*>(part)) {
            strip = button;
            continue;
        }
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(part);
        names.push_back(a->text(QAccessible::Name).toStdString());
        EXPECT_EQ(part->toolTip(), plainTooltip(a->text(QAccessible::Name)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "0, " + Display::bytes(42'000'000'000), "1, At least " + Display::bytes(24'000'000'000),
                         "2, " + Display::bytes(12'000'000'000), "3, " + Display::bytes(9'000'000'000)}));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->text(), QStringLiteral("5 more folders"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(strip);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Collapsed"));

    strip->click();
    ASSERT_TRUE(card.map()->showsFolded());
    // The same interface is read again: its value must follow the popup both ways, also when the
    // popup closes without a click on the strip.
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Expanded"));
    QWidget* popup = card.map()->popup();
    EXPECT_TRUE(popup->windowFlags() & Qt::Popup);
    EXPECT_EQ(popup->size(), QSize(300, 130)); // five rows: 5 × 24 + 10
    popup->close();                            // as a click outside does
    QCoreApplication::processEvents();
    EXPECT_FALSE(card.map()->showsFolded());
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Collapsed"));

    // A new overview while the list is open takes the popup with the old map.
    strip->click();
    ASSERT_TRUE(card.map()->showsFolded());
    // The strip and its interface belong to the old map, so from here on the test reads only
    // card.map().
    card.setOverview(nineFolders());
    QCoreApplication::processEvents();
    EXPECT_FALSE(card.map()->showsFolded());
}

// Folders named with line breaks and format characters: the tooltips of the
// tiles and of the folded rows show them as marks.
TEST(HomeFootprintView, TooltipsShowNamesFromOutsideAsMarks) {
    test::WidgetTestApp app;
    DiskOverview overview = nineFolders();
    // If there are fewer names than folders, they are used again from the start.
    for (std::size_t i = 0; i < overview.homeFolders.size(); ++i)
        overview.homeFolders[i].name = test::outsideNames()[i % test::outsideNames().size()];
    HomeFootprintView card(overview);
    card.resize(656, 400);
    card.show();
    card.map()->toggleFolded();
    QCoreApplication::processEvents();
    int tips = 0;
    for (QWidget* part : card.map()->window()->findChildren<QWidget*>()) {
        if (part->toolTip().isEmpty()) continue;
        ++tips;
        EXPECT_FALSE(test::breaksOrReorders(part->toolTip())) << part->toolTip().toStdString();
    }
    // Four tiles and five folded rows. Without this minimum the loop would pass with no tooltips
    // at all.
    EXPECT_GE(tips, 9);
}

TEST(HomeFootprintView, PopupHeightsAndStripTitles) {
    struct Row {
        std::size_t folded;
        int height;
        const char* title;
    };
    // The height is 24 for each row plus 10: 7 rows give 178, while 8 would give 202 and are held
    // at 200, as are 1000.
    for (const Row& r : std::vector<Row>{{1, 34, "1 more folder"},
                                         {7, 178, "7 more folders"},
                                         {8, 200, "8 more folders"},
                                         {1000, 200, "1000 more folders"}}) {
        EXPECT_EQ(HomeMapView::popupHeight(r.folded), r.height) << r.folded;
        EXPECT_EQ(HomeMapView::foldedTitle(r.folded), QString::fromLatin1(r.title));
    }
}

TEST(HomeFootprintView, LaysOutAgainOnResizeAndShowsOnlyWhatIsThere) {
    test::WidgetTestApp app;
    HomeFootprintView card(nineFolders());
    card.resize(656, 400);
    card.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(card.map()->layout().main.size(), 2u);
    card.resize(200, 400); // too narrow for two main tiles
    QCoreApplication::processEvents();
    EXPECT_EQ(card.map()->width(), 200 - 2 * Card::padding);
    // The second tile would get 24 % of less than 200, so under 48, while a main tile needs at
    // least 64.
    EXPECT_LT(card.map()->layout().main.size(), 2u);

    // All 0 bytes: only the strip, as wide and high as the map.
    DiskOverview zero;
    for (const char* n : {"a", "b", "c"}) zero.homeFolders.push_back(folder(n, 0));
    card.setOverview(zero);
    card.resize(656, 400);
    QCoreApplication::processEvents();
    const auto parts = card.map()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->geometry(), card.map()->rect());

    // No folders: no map; the time and skip lines only when given.
    DiskOverview empty;
    card.setOverview(empty);
    EXPECT_EQ(card.map(), nullptr);
    EXPECT_EQ(card.contentLayout()->count(), 1); // the header alone
    empty.homeSampledAt = Date::now();
    empty.homeCoverage = Coverage{false, {SkipCount{SkipReason::accessDenied, 3}}};
    card.setOverview(empty);
    // The header, the time line and the skip line, in that order; index 2 below relies on it.
    // There is still no map among them.
    ASSERT_EQ(card.contentLayout()->count(), 3);
    auto* skip = card.contentLayout()->itemAt(2)->widget();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(skip)->text(QAccessible::Name).toStdString(),
              Display::reason(SkipReason::accessDenied) + " (3)");
}

} // namespace
} // namespace bw
