#pragma once
// Measuring, wrapping and drawing text in a theme font. For a font with
// tabular digits (Theme::number) every ASCII digit stands centred in a cell
// as wide as the font's widest digit, and lines wrap by that measure, so
// "111" and "888" take the same room and figures do not jiggle as they change.

#include "ui/Theme.hpp"

#include <QRectF>
#include <QSizeF>
#include <QStringList>

class QPainter;

namespace bw::ThemeText {

// The width of `text` set on one line.
double width(const TextFont& font, const QString& text);

// `text` broken into lines no wider than `maxWidth`: at white space where
// possible (a line keeps the blanks inside it and drops those it ends on),
// between characters inside a word wider than a line, and at every line
// break of the text. A `maxWidth` of 0 or less breaks only at line breaks.
QStringList lines(const TextFont& font, const QString& text, double maxWidth);

// The widest line and the height of all lines.
QSizeF size(const TextFont& font, const QString& text, double maxWidth);

// Draws the lines of `text` wrapped to the rectangle's width, each aligned
// left, right or centred in it, the block aligned top, bottom or centred.
// Each line paints only within its own height (marks stacked on a letter
// are cut there), never over the lines above or below. Pen and opacity are
// the painter's.
void draw(QPainter& painter, const TextFont& font, const QRectF& rect, Qt::Alignment alignment, const QString& text);

} // namespace bw::ThemeText
