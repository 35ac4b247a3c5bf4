#pragma once
// The theme's own symbols, drawn as paths so they scale with the text and
// take any colour: a circled "!" or "i" for inline issues, and the three
// faces of the selection check box, the downward arrow of scroll hints.

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace bw::Glyphs {

// A circle outline with "!" (when `exclamation`) or "i" inside, filling the
// square `box`.
void circledMark(QPainter& painter, const QRectF& box, const QColor& color, bool exclamation);

enum class Box { empty, checked, mixed };

// A rounded square inside `box`: an outline when empty, filled with a tick
// or a bar cut out of it when checked or mixed.
QPainterPath checkBoxPath(const QRectF& box, Box face);
void checkBox(QPainter& painter, const QRectF& box, const QColor& color, Box face);

// A downward arrow (shaft and open head) centred in `box`, stroked in `color`.
void arrowDown(QPainter& painter, const QRectF& box, const QColor& color);

} // namespace bw::Glyphs
