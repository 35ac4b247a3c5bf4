/*
 * Computes slanted lines that cover a rectangle, then joins them into one path and strokes it
 * under a clip.
 */
#include "ui/Hatch.hpp"

#include <QPainter>
#include <QPainterPath>

namespace bw {

// For a rectangle 20 wide and 10 high from the origin, x runs from -10 to 20 in steps of 5, giving
// seven lines.
std::vector<QLineF> hatchLines(const QRectF& rect) {
    std::vector<QLineF> lines;
    const double h = rect.height();
    const double start = rect.left() - h;
    // Each x from the start, never by adding up steps, so no drift.
    for (long k = 0;; ++k) {
        const double x = start + hatchSpacing * static_cast<double>(k);
        if (x > rect.right()) break;
        lines.emplace_back(QPointF(x, rect.bottom()), QPointF(x + h, rect.top()));
    }
    return lines;
}

void drawHatch(QPainter& painter, const QRectF& rect, const QColor& paint) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The lines overhang on both sides by up to the height; intersecting keeps a clip the caller
    // has already set.
    painter.setClipRect(rect, Qt::IntersectClip);
    QPainterPath path;
    for (const QLineF& line : hatchLines(rect)) {
        path.moveTo(line.p1());
        path.lineTo(line.p2());
    }
    painter.strokePath(path, QPen(paint, hatchWidth, Qt::SolidLine, Qt::FlatCap));
    painter.restore();
}

} // namespace bw
