/*
 * Holds small text widgets, buttons, cards and class marks to tables of expected looks, either by
 * reading a computed style or by drawing the widget into an image and probing single pixels. The
 * drawing tests fix the appearance and size before they render over a known backdrop, so a
 * translucent or partly covered pixel can be compared with a blend of two palette colours. Tests
 * that build a widget first create a WidgetTestApp, which has to outlive it; the tables for
 * ButtonLook and hatchLines work on plain values and need none.
 */
#include "WidgetTestApp.hpp"

#include "app/Display.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/ClassBadge.hpp"
#include "ui/Hatch.hpp"
#include "ui/TextStyles.hpp"
#include "ui/ThemeText.hpp"

#include <QAccessible>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <vector>

namespace bw {
namespace {

// Words are runs between blanks of every kind: the doubled tabs count once, and the newline in
// "a\nb c" separates like a space, which makes three words and so a caption. Only the shown text
// turns to upper case, never the count.
TEST(LabelText, AtMostTwoWordsAreAnUpperCaseKickerElseACaption) {
    test::WidgetTestApp app;
    struct Row {
        const char* text;
        int words;
        const char* shown;
    };
    const std::vector<Row> rows = {
        {"free space", 2, "FREE SPACE"},
        {"  free\t\tspace ", 2, "  FREE\t\tSPACE "},  // the blanks stay as they are
        {"", 0, ""},
        {"disk", 1, "DISK"},
        {"Three words here", 3, "Three words here"},  // a caption, unchanged
        {"a\nb c", 3, "a\nb c"},
    };
    for (const Row& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        EXPECT_EQ(LabelText::wordCount(text), row.words) << row.text;
        const LabelText label(text);
        EXPECT_EQ(label.shownText(), QString::fromUtf8(row.shown)) << row.text;
        // An empty text has zero words and therefore falls on the kicker side of the limit too.
        const bool kicker = row.words <= 2;
        EXPECT_EQ(label.style().font.font.family(), kicker ? Theme::monoFamily : Theme::family) << row.text;
        // The caption asks for tabular digits; the kicker does not, being set in the mono family,
        // where digits share one width anyway.
        EXPECT_EQ(label.style().font.tabularDigits, !kicker) << row.text;
    }
    // 0.88 times 64 is 56.32, so the font may hold 56/64 = 0.875, which is 0.005 off and within
    // one step.
    EXPECT_NEAR(TextStyle::label().font.font.letterSpacing(), 0.88, 1.0 / 64);  // Qt keeps 1/64 steps
    EXPECT_EQ(TextStyle::label().font.font.letterSpacingType(), QFont::AbsoluteSpacing);
}

TEST(RowSize, WrapsInsideItsColumnWithLinesAtTheTrailingEdge) {
    test::WidgetTestApp app;
    RowSize size(QStringLiteral("At least 1,234.5 GB of 9,876.5 TB"));
    size.setAppearance(Appearance::dark);
    // The minimum is held to 130 only when the text would like more than that; a shorter text may
    // have another minimum.
    EXPECT_EQ(size.sizeHint().width() > 130 ? size.minimumWidth() : 130, 130);
    EXPECT_EQ(size.maximumWidth(), 130);  // never widens
    // The height must be asked for at the final width, or the image would cut off the wrapped
    // lines that are measured below.
    size.resize(130, size.heightForWidth(130));
    const QStringList lines = ThemeText::lines(size.style().font, size.text(), 130);
    ASSERT_GE(lines.size(), 2);

    const QImage image = test::render(size, 1, Theme::asphalt);
    const double lineHeight = QFontMetricsF(size.style().font.font).lineSpacing();
    for (int line = 0; line < lines.size(); ++line) {
        // The rightmost inked column of each line lies at the trailing edge.
        int rightmost = -1;
        for (int y = static_cast<int>(line * lineHeight); y < static_cast<int>((line + 1) * lineHeight); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!test::near(test::pixel(image, x, y), Theme::asphalt, 40)) rightmost = std::max(rightmost, x);
            }
        }
        // The last column is 129, which leaves three columns for the side bearing of the last
        // glyph and for edge pixels too faint to pass the tolerance of 40. A line without ink
        // keeps -1 and fails.
        EXPECT_GE(rightmost, 126) << "line " << line;
    }
}

TEST(ActionButton, LooksFollowProminenceEnabledAndPressed) {
    struct Row {
        bool prominent, enabled, pressed;
        AdaptiveColor fill, edge, text;
        QFont::Weight weight;
        double opacity;
    };
    // Text on the prominent fill keeps the same dark ink in both appearances, because that fill is
    // yellow in both, unlike the plain button's text, which turns light in the dark.
    const AdaptiveColor ink{Theme::ink, Theme::ink};
    const std::vector<Row> rows = {
        {true, true, false, Theme::buttonFill, Theme::buttonEdge, ink, QFont::DemiBold, 1.0},
        {true, true, true, Theme::buttonFill, Theme::buttonEdge, ink, QFont::DemiBold, 0.7},
        // A prominent button that cannot be pressed turns plain at full opacity.
        {true, false, false, Theme::raised, Theme::line, Theme::primary, QFont::Medium, 1.0},
        {false, true, false, Theme::raised, Theme::line, Theme::primary, QFont::Medium, 1.0},
        {false, true, true, Theme::raised, Theme::line, Theme::primary, QFont::Medium, 0.7},
        {false, false, false, Theme::raised, Theme::line, Theme::primary, QFont::Medium, 0.48},
    };
    for (const Row& r : rows) {
        const ButtonLook expected{r.fill, r.edge, r.text, r.weight, r.opacity};
        const ButtonLook look = ButtonLook::of(r.prominent, r.enabled, r.pressed);
        // An adaptive colour is equal only if both its halves are, so a look that is right in one
        // appearance alone fails here.
        EXPECT_TRUE(look.fill.light == expected.fill.light && look.fill.dark == expected.fill.dark &&
                    look.edge.light == expected.edge.light && look.edge.dark == expected.edge.dark &&
                    look.text.light == expected.text.light && look.text.dark == expected.text.dark &&
                    look.weight == expected.weight && look.opacity == expected.opacity)
            << r.prominent << r.enabled << r.pressed;
    }
}

TEST(ActionButton, DrawsItsLookAtItsOpacity) {
    test::WidgetTestApp app;
    struct Row {
        bool prominent, enabled;
        Appearance appearance;
        QColor fill;
        double opacity;
    };
    const std::vector<Row> rows = {
        {true, true, Appearance::light, Theme::lightFill, 1.0},
        {true, true, Appearance::dark, Theme::markingYellow, 1.0},
        {true, false, Appearance::dark, Theme::asphaltRaised, 1.0},
        {false, false, Appearance::light, Theme::concreteRaised, 0.48},
    };
    for (const Row& r : rows) {
        ActionButton button(QStringLiteral("Copy"), r.prominent);
        button.setEnabled(r.enabled);
        button.setAppearance(r.appearance);
        button.resize(button.sizeHint());
        // The opacity applies to the fill as well, so the expected pixel is a mix with the
        // backdrop. For the last row, white at 0.48 over #f1f0eb gives a red of 241 + 0.48 * 14,
        // about 248.
        const QColor backdrop = Theme::background.in(r.appearance);
        const QImage image = test::render(button, 2, backdrop);
        // A point inside the fill, clear of the text and the rounded corners.
        EXPECT_TRUE(test::near(test::pixel(image, 2 * 4, image.height() / 2), test::blend(r.fill, r.opacity, backdrop)))
            << r.prominent << r.enabled << " " << test::pixel(image, 8, image.height() / 2).name().toStdString();
    }
}

// The bottom ends run from minus the height up to and including the width. For a box 5 wide and 10
// high that is -10 to 5: the first line just reaches the top left corner and the last begins at
// the bottom right one. The lines therefore overrun the box on both sides, and whoever draws them
// has to clip.
TEST(Hatch, LinesStartOneHeightLeftAndStepFiveAlongTheWidth) {
    const std::vector<QLineF> lines = hatchLines(QRectF(20, 30, 5, 10));
    std::vector<double> starts;
    for (const QLineF& l : lines) {
        starts.push_back(l.p1().x() - 20);
        EXPECT_EQ(l.p1().y(), 40);  // from the bottom…
        EXPECT_EQ(l.p2().y(), 30);  // …up to the top at 45 degrees
        EXPECT_EQ(l.p2().x() - l.p1().x(), 10);
    }
    EXPECT_EQ(starts, (std::vector<double>{-10, -5, 0, 5}));
    // No height: zero-length segments every 5 that show nothing.
    const std::vector<QLineF> flat = hatchLines(QRectF(0, 0, 12, 0));
    // The starts are 0, 5 and 10; the next, 15, lies past the width of 12.
    ASSERT_EQ(flat.size(), 3u);
    for (const QLineF& l : flat) EXPECT_EQ(l.length(), 0);
}

TEST(Card, SpansTheWidthOfferedWithItsContentAtTheLeadingEdge) {
    test::WidgetTestApp app;
    Card card;
    card.setAppearance(Appearance::dark);
    auto* caption = new CaptionText(QStringLiteral("Home"));
    card.addContent(caption);
    EXPECT_EQ(caption->appearance(), Appearance::dark);  // content takes the card's appearance
    card.resize(400, 80);
    card.show();
    // Activating the layout places the content at once, without waiting for the event loop, so the
    // position can be read on the next line.
    card.layout()->activate();
    EXPECT_EQ(caption->x(), Card::padding);
    EXPECT_EQ(caption->y(), Card::padding);
    const QImage image = test::render(card, 1, Theme::asphalt);
    EXPECT_EQ(test::pixel(image, 200, 70), Theme::asphaltRaised);  // fill
    EXPECT_EQ(test::pixel(image, 200, 0), Theme::asphaltLine);     // border inside the edge
    EXPECT_EQ(test::pixel(image, 0, 0), Theme::asphalt);           // round corner
}

TEST(IssueLabel, IsOneElementNamedByItsMessage) {
    test::WidgetTestApp app;
    IssueLabel issue(QStringLiteral("Full Disk Access is off."), true);
    // Qt's accessibility cache owns the interface, so it is not deleted here.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&issue);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Full Disk Access is off."));
    EXPECT_EQ(a->role(), QAccessible::StaticText);
}

// The outline's centre line lies 0.75 inside the edge, so its width decides how much of the
// outermost pixel it covers. For the report mark, 0.75 of #8b8e95 over #16171a gives a red of 22 +
// 0.75 * 117, about 110.
TEST(ClassMark, DrawsInsideItsInsetWithThinnerReportOutline) {
    test::WidgetTestApp app;
    struct Row {
        SpotClass kind;
        Appearance appearance;
        QPoint at;          // on the outermost row or column (the outline lies 0.75 in)
        QColor edge;
        double coverage;    // of that pixel by the outline
    };
    const std::vector<Row> rows = {
        {SpotClass::regenerable, Appearance::light, {0, 6}, Theme::markingYellow, 1.0},  // 1.5 wide: 0…1.5
        {SpotClass::review, Appearance::dark, {2, 0}, Theme::markingYellow, 1.0},        // the first dash, 0.75…3.75
        {SpotClass::review, Appearance::dark, {4, 0}, Theme::markingYellow, 0.0},        // then a gap of 2
        {SpotClass::owner, Appearance::light, {0, 6}, Theme::lightMuted, 0.25},          // the fill starts at 0.75
        {SpotClass::report, Appearance::dark, {0, 6}, Theme::darkMuted, 0.75},           // 1 wide: 0.25…1.25
    };
    for (const Row& r : rows) {
        ClassMark mark(r.kind);
        mark.setAppearance(r.appearance);
        // At 13 by 13, row 6 is the middle one, so the probes on the left side stay clear of the
        // corners.
        mark.resize(13, 13);
        const QColor backdrop = Theme::background.in(r.appearance);
        const QImage image = test::render(mark, 1, backdrop);
        const QColor seen = test::pixel(image, r.at.x(), r.at.y());
        EXPECT_TRUE(test::near(seen, test::blend(r.edge, r.coverage, backdrop), 2))
            << static_cast<int>(r.kind) << " " << seen.name().toStdString();
    }
}

TEST(ClassBadge, IsOneElementNamedByTheClassName) {
    test::WidgetTestApp app;
    ClassBadge badge(SpotClass::review);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&badge);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), Display::spotClass(SpotClass::review));
    // Without children, the mark and the text inside the badge are not offered to a screen reader
    // as separate stops.
    EXPECT_EQ(a->childCount(), 0);
}

} // namespace
} // namespace bw
