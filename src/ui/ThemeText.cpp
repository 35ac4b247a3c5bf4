/*
 * Measures, wraps and paints text by one rule for widths, so that a text takes the room it was
 * measured for. forEachRun cuts a text into runs, widthWith adds them up, and linesWith wraps each
 * paragraph by that sum; both size and draw start from its lines. Nothing is kept between calls:
 * the public functions build the metrics from the font and pass them down.
 */
#include "ui/ThemeText.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace bw::ThemeText {
namespace {

// ASCII only, to match the ten digits digitCell measures; QChar::isDigit would also accept digits
// of other scripts.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

double digitCell(const QFontMetricsF& metrics) {
    double cell = 0;
    for (char d = '0'; d <= '9'; ++d) cell = std::max(cell, metrics.horizontalAdvance(QLatin1Char(d)));
    return cell;
}

// Calls `run(start, length, digit)` for each stretch of non-digits and for
// each single digit of a tabular font (a plain font is one stretch).
template <class F>
void forEachRun(const TextFont& font, const QString& text, F run) {
    // A plain font keeps the text in one run, so that kerning and shaping work across all of it.
    if (!font.tabularDigits) {
        if (!text.isEmpty()) run(0, text.size(), false);
        return;
    }
    // `start` marks the first character not yet handed out: "v1.25" comes out as "v", "1", ".",
    // "2", "5".
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isDigit(text[i])) continue;
        if (i > start) run(start, i - start, false);
        run(i, 1, true);
        start = i + 1;
    }
    if (start < text.size()) run(start, text.size() - start, false);
}

double widthWith(const QFontMetricsF& metrics, const TextFont& font, const QString& text) {
    const double cell = font.tabularDigits ? digitCell(metrics) : 0;
    double total = 0;
    forEachRun(font, text, [&](qsizetype start, qsizetype length, bool digit) {
        // With a cell of 8 and a point 3 wide, "1.25" measures 3 * 8 + 3 = 27, the same as "8.88".
        total += digit ? cell : metrics.horizontalAdvance(text.mid(start, length));
    });
    return total;
}

QString trimmedRight(const QString& s) {
    qsizetype end = s.size();
    while (end > 0 && s[end - 1].isSpace()) --end;
    return s.left(end);
}

// Breaks a word wider than a line between grapheme clusters; every piece
// holds at least one cluster.
void breakWord(const QFontMetricsF& metrics, const TextFont& font, const QString& word, double maxWidth,
               QStringList& out, QString& current) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    qsizetype start = 0;
    while (graphemes.toNextBoundary() != -1) {
        const qsizetype end = graphemes.position();
        const QString piece = word.mid(start, end - start);
        // The check for an empty line lets a cluster wider than `maxWidth` stand alone instead of
        // putting an empty line before it. The last piece stays in `current`, so the next word can
        // follow on the same line.
        if (!current.isEmpty() && widthWith(metrics, font, current + piece) > maxWidth) {
            out << current;
            current.clear();
        }
        current += piece;
        start = end;
    }
}

// Greedy: each turn takes the next blanks and word and keeps them on the line if they fit. With
// room for eight equal characters, "ab cd  efgh" first builds "ab cd"; adding "  efgh" would make
// eleven, so "ab cd" is put out and "efgh" starts the next line.
void wrapParagraph(const QFontMetricsF& metrics, const TextFont& font, const QString& paragraph, double maxWidth,
                   QStringList& out) {
    QString current; // the line being built, leading blanks included
    qsizetype i = 0;
    while (i < paragraph.size()) {
        // The blanks before the next word, then the word.
        qsizetype wordStart = i;
        while (wordStart < paragraph.size() && paragraph[wordStart].isSpace()) ++wordStart;
        qsizetype wordEnd = wordStart;
        while (wordEnd < paragraph.size() && !paragraph[wordEnd].isSpace()) ++wordEnd;
        const QString blanks = paragraph.mid(i, wordStart - i);
        const QString word = paragraph.mid(wordStart, wordEnd - wordStart);
        i = wordEnd;
        if (word.isEmpty()) {
            current += blanks; // trailing blanks
            break;
        }
        // The joined line is measured afresh, since kerning can make it differ from the sum of its
        // parts.
        if (widthWith(metrics, font, current + blanks + word) <= maxWidth) {
            current += blanks + word;
            continue;
        }
        if (!trimmedRight(current).isEmpty()) {
            out << trimmedRight(current); // the blanks at a break are dropped
            current.clear();
        } else {
            current += blanks; // leading blanks stay with the first word
        }
        QString piece = current + word;
        // breakWord adds to `current`, which must be empty here because `piece` already holds what
        // was in it.
        current.clear();
        if (widthWith(metrics, font, piece) <= maxWidth) {
            current = piece;
        } else {
            breakWord(metrics, font, piece, maxWidth, out, current);
        }
    }
    // Added even when empty, so a blank line in the text keeps its height.
    out << current;
}

QStringList linesWith(const QFontMetricsF& metrics, const TextFont& font, const QString& text, double maxWidth) {
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    // The split gives at least one entry, even for an empty text, so callers can count on one line
    // or more.
    if (maxWidth <= 0) return paragraphs;
    QStringList out;
    for (const QString& paragraph : paragraphs) wrapParagraph(metrics, font, paragraph, maxWidth, out);
    return out;
}

} // namespace

double width(const TextFont& font, const QString& text) { return widthWith(QFontMetricsF(font.font), font, text); }

QStringList lines(const TextFont& font, const QString& text, double maxWidth) {
    return linesWith(QFontMetricsF(font.font), font, text, maxWidth);
}

QSizeF size(const TextFont& font, const QString& text, double maxWidth) {
    const QFontMetricsF metrics(font.font);
    const QStringList all = linesWith(metrics, font, text, maxWidth);
    double widest = 0;
    for (const QString& line : all) widest = std::max(widest, widthWith(metrics, font, line));
    // The first line counts with its full height and each further one with the line spacing: three
    // lines at height 16 and spacing 18 give 16 + 2 * 18 = 52.
    return {widest, metrics.height() + (all.size() - 1) * metrics.lineSpacing()};
}

void draw(QPainter& painter, const TextFont& font, const QRectF& rect, Qt::Alignment alignment, const QString& text) {
    painter.save();
    painter.setFont(font.font);
    // Taken from the font and not from the painter, as in size(), so the lines break where they
    // did when measured.
    const QFontMetricsF metrics(font.font);
    const QStringList all = linesWith(metrics, font, text, rect.width());
    const double height = metrics.height() + (all.size() - 1) * metrics.lineSpacing();
    double top = rect.top();
    if (alignment & Qt::AlignBottom) top = rect.bottom() - height;
    if (alignment & Qt::AlignVCenter) top = rect.top() + (rect.height() - height) / 2;
    const double cell = font.tabularDigits ? digitCell(metrics) : 0;
    double baseline = top + metrics.ascent();
    // Each line paints inside its own band, so marks stacked on a letter
    // stay on its line and never cover the lines (or rows) around it.
    const double band = std::max(metrics.height(), metrics.lineSpacing());
    const double overhang = 2 * metrics.height();
    for (const QString& line : all) {
        painter.save();
        // The band is widened sideways for glyphs that reach past their advance. Intersecting
        // keeps a clip the caller has set, such as the one around a version label.
        painter.setClipRect(
            QRectF(rect.left() - overhang, baseline - metrics.ascent(), rect.width() + 2 * overhang, band),
            Qt::IntersectClip);
        const double lineWidth = widthWith(metrics, font, line);
        double x = rect.left();
        if (alignment & Qt::AlignRight) x = rect.right() - lineWidth;
        if (alignment & Qt::AlignHCenter) x = rect.left() + (rect.width() - lineWidth) / 2;
        forEachRun(font, line, [&](qsizetype start, qsizetype length, bool digit) {
            const QString run = line.mid(start, length);
            const double advance = metrics.horizontalAdvance(run);
            // A digit 5 wide in a cell of 8 is shifted by 1.5; `x` then moves on by the whole
            // cell, as widthWith counted it.
            painter.drawText(QPointF(digit ? x + (cell - advance) / 2 : x, baseline), run);
            x += digit ? cell : advance;
        });
        painter.restore();
        baseline += metrics.lineSpacing();
    }
    painter.restore();
}

} // namespace bw::ThemeText
