/*
 * Runs a table of texts through LabelText and checks the word count, the shown text and the font
 * that follow from it. The last checks pin the letter spacing of the label style itself.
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

TEST(LabelText, AtMostTwoWordsAreAnUpperCaseKickerElseACaption) {
    test::WidgetTestApp app;
    struct Row {
        const char* text;
        int words;
        const char* shown;
    };
    const std::vector<Row> rows = {
        {"free space", 2, "FREE SPACE"},
        {"  free\t\tspace ", 2, "  FREE\t\tSPACE "}, // the blanks stay as they are
        {"", 0, ""},
        {"disk", 1, "DISK"},
        {"Three words here", 3, "Three words here"}, // a caption, unchanged
        {"a\nb c", 3, "a\nb c"},
    };
    for (const Row& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        EXPECT_EQ(LabelText::wordCount(text), row.words) << row.text;
        const LabelText label(text);
        EXPECT_EQ(label.shownText(), QString::fromUtf8(row.shown)) << row.text;
        // Zero words also count as a kicker, so the empty text gets the monospaced family. Tabular
        // digits are asked for only in the caption's font.
        const bool kicker = row.words <= 2;
        EXPECT_EQ(label.style().font.font.family(), kicker ? Theme::monoFamily : Theme::family) << row.text;
        EXPECT_EQ(label.style().font.tabularDigits, !kicker) << row.text;
    }
    // The nearest step to 0.88 is 56/64 = 0.875, which is 0.005 off and within the tolerance of
    // about 0.0156.
    EXPECT_NEAR(TextStyle::label().font.font.letterSpacing(), 0.88, 1.0 / 64); // Qt keeps 1/64 steps
    EXPECT_EQ(TextStyle::label().font.font.letterSpacingType(), QFont::AbsoluteSpacing);
}

} // namespace
} // namespace bw
