/*
 * Checks how text is measured, wrapped and drawn: digits of equal width, lines that stay within a
 * given width without losing a character, and combining marks that do not spill over other lines.
 * Widths are compared with each other or with a limit, never with fixed numbers, so the tests do
 * not depend on exact glyph metrics.
 */
#include "ui/ThemeText.hpp"

#include "WidgetTestApp.hpp"
#include "support/TempDir.hpp"
#include "ui/Theme.hpp"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

TEST(ThemeText, NumberFontSetsEveryDigitInOneCell) {
    test::WidgetTestApp app;
    const TextFont number = Theme::number(13);
    // The same QFont without the tabular digits flag. It proves that the equal widths come from
    // the flag and not from the typeface.
    const TextFont plain(number.font);
    const QString ones = QStringLiteral("111"), eights = QStringLiteral("888");
    EXPECT_DOUBLE_EQ(ThemeText::width(number, ones), ThemeText::width(number, eights));
    EXPECT_NE(ThemeText::width(plain, ones), ThemeText::width(plain, eights));
    // Digits and letters mixed: only the digits change width.
    EXPECT_DOUBLE_EQ(ThemeText::width(number, QStringLiteral("1.1 GB")),
                     ThemeText::width(number, QStringLiteral("8.8 GB")));
}

TEST(ThemeText, WrapsAtBlanksAndBreaksWordsWiderThanALine) {
    test::WidgetTestApp app;
    const TextFont font = Theme::number(13);
    const QString text = QStringLiteral("At least 1,234.5 GB of 9,999.9 TB");
    const double maxWidth = 130;
    const QStringList lines = ThemeText::lines(font, text, maxWidth);
    ASSERT_GT(lines.size(), 1);
    for (const QString& line : lines) EXPECT_LE(ThemeText::width(font, line), maxWidth) << line.toStdString();
    // The blank at a break belongs to neither line, so joining with one space restores the text; a
    // word broken inside has lost nothing and is joined below without any.
    EXPECT_EQ(lines.join(u' '), text);

    const QString word(40, QLatin1Char('8'));
    const QStringList pieces = ThemeText::lines(font, word, maxWidth);
    ASSERT_GT(pieces.size(), 1);
    for (const QString& piece : pieces) EXPECT_LE(ThemeText::width(font, piece), maxWidth);
    EXPECT_EQ(pieces.join(QString()), word);

    // Line breaks of the text are kept; no width means no wrapping.
    EXPECT_EQ(ThemeText::lines(font, QStringLiteral("a b\nc"), 0),
              (QStringList{QStringLiteral("a b"), QStringLiteral("c")}));
    // An empty text is one empty line, not an empty list.
    EXPECT_EQ(ThemeText::lines(font, QString(), 100), QStringList{QString()});
}

// Marks stacked on a letter are cut at its line: on the second line they
// leave the first line, and all above it, as the bare letter does.
TEST(ThemeText, MarksStackedOnALetterStayOnItsLine) {
    test::WidgetTestApp app;
    const TextFont font = Theme::body();
    const QFontMetricsF metrics(font.font);
    // The top at 150 leaves plenty of white above the text, where marks that escape their line
    // would show.
    const QRectF rect(10, 150, 280, 140);
    auto drawn = [&](const QString& text) {
        QImage image(300, 300, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        ThemeText::draw(painter, font, rect, Qt::AlignLeft | Qt::AlignTop, text);
        return image;
    };
    const QImage bare = drawn(QStringLiteral("First line\nMark"));
    // U+0301 is a combining accent: all 120 stack on the "a" and take no width, so the other
    // letters stay where the bare text has them.
    const QImage marks = drawn(QStringLiteral("First line\nMa") + QString(120, QChar(0x0301)) + QStringLiteral("rk"));
    const int secondLine = static_cast<int>(rect.top() + metrics.lineSpacing());
    int changed = 0, onItsLine = 0;
    for (int y = 0; y < bare.height(); ++y)
        for (int x = 0; x < bare.width(); ++x)
            (y < secondLine ? changed : onItsLine) += bare.pixel(x, y) != marks.pixel(x, y);
    EXPECT_EQ(changed, 0);
    EXPECT_GT(onItsLine, 0); // the marks that fit are drawn
}

} // namespace
} // namespace bw
