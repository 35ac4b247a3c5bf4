#pragma once
// The hatch of space that rebuilds itself: parallel lines at 45 degrees,
// rising to the right, 5 apart along the horizontal, covering the rectangle
// and cut at its edges. One path stroked once, whatever its line count.

#include <QColor>
#include <QLineF>
#include <QRectF>

#include <vector>

class QPainter;

namespace bw {

inline constexpr double hatchSpacing = 5;
inline constexpr double hatchWidth = 1.5;

// From (x, bottom) to (x + h, top) for x = left − h + 5k up to the right
// edge; the first line ends at the top-left corner.
std::vector<QLineF> hatchLines(const QRectF& rect);

// Strokes the lines in `paint`, clipped to `rect`; the painter is left as it
// was.
void drawHatch(QPainter& painter, const QRectF& rect, const QColor& paint);

} // namespace bw
