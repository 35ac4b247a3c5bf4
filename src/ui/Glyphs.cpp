/*
 * Draws small symbols from fractions of the shorter side of the given box, centred in it, so a box
 * that is not square does not stretch them. The drawing functions save and restore the painter, so
 * pen, brush and render hints do not leak to the caller. The check box is built first as a path to
 * fill, which can also be used without a painter.
 */
#include "ui/Glyphs.hpp"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>

namespace bw::Glyphs {

void circledMark(QPainter& painter, const QRectF& box, const QColor& color, bool exclamation) {
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // A side of 24 gives a line of 2; below 12 the line stays at 1 so that small marks remain
    // visible.
    const double line = std::max(1.0, s / 12);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, line));
    painter.setBrush(Qt::NoBrush);
    // The pen straddles the circle, so half its width is taken off the radius: with a side of 24,
    // 12 - 1 = 11, and the outer edge just touches the box.
    const double r = s / 2 - line / 2;
    painter.drawEllipse(c, r, r);
    painter.setPen(QPen(color, line * 1.3, Qt::SolidLine, Qt::RoundCap));
    // This is a radius, so the dot is 1.6 lines across, a little wider than the stroke of 1.3
    // lines.
    const double dot = line * 0.8;
    painter.setBrush(color);
    if (exclamation) {
        painter.drawLine(QPointF(c.x(), c.y() - s * 0.24), QPointF(c.x(), c.y() + s * 0.06));
        // The dot is filled without a pen, which would otherwise add its own width around it.
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(c.x(), c.y() + s * 0.22), dot, dot);
    } else {
        painter.drawLine(QPointF(c.x(), c.y() - s * 0.04), QPointF(c.x(), c.y() + s * 0.24));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(c.x(), c.y() - s * 0.21), dot, dot);
    }
    painter.restore();
}

// Returns an area to fill for each face, never a line to stroke, so one fillPath call serves them
// all. A side of 20 gives a square of 16 with corners of radius 3.2.
QPainterPath checkBoxPath(const QRectF& box, Box face) {
    const double s = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - s * 0.4, box.center().y() - s * 0.4, s * 0.8, s * 0.8);
    const double radius = s * 0.16;
    QPainterPath outer;
    outer.addRoundedRect(square, radius, radius);
    if (face == Box::empty) {
        QPainterPathStroker edge;
        edge.setWidth(std::max(1.0, s / 13));
        // Turns the outline into a ring-shaped area; filling the plain rounded square would make
        // an empty box look solid.
        return edge.createStroke(outer).simplified();
    }
    QPainterPath mark;
    const QPointF c = square.center();
    const double w = square.width();
    if (face == Box::checked) {
        mark.moveTo(c.x() - w * 0.27, c.y() + w * 0.01);
        mark.lineTo(c.x() - w * 0.08, c.y() + w * 0.2);
        mark.lineTo(c.x() + w * 0.27, c.y() - w * 0.2);
    } else {
        mark.moveTo(c.x() - w * 0.25, c.y());
        mark.lineTo(c.x() + w * 0.25, c.y());
    }
    QPainterPathStroker stroke;
    stroke.setWidth(w * 0.13);
    stroke.setCapStyle(Qt::RoundCap);
    stroke.setJoinStyle(Qt::RoundJoin);
    // The mark is widened to an area and cut out as a hole, so the background shows through it and
    // no second colour is needed.
    return outer.subtracted(stroke.createStroke(mark));
}

void checkBox(QPainter& painter, const QRectF& box, const QColor& color, Box face) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(checkBoxPath(box, face), color);
    painter.restore();
}

void arrowDown(QPainter& painter, const QRectF& box, const QColor& color) {
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, std::max(1.0, s / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // Shaft and head share this point. With a side of 20 it lies 7.6 below the centre, and the
    // arms run 6 sideways and 6 up from it, at 45 degrees.
    const QPointF tip(c.x(), c.y() + s * 0.38);
    painter.drawLine(QPointF(c.x(), c.y() - s * 0.38), tip);
    QPainterPath head;
    head.moveTo(c.x() - s * 0.3, tip.y() - s * 0.3);
    head.lineTo(tip);
    head.lineTo(c.x() + s * 0.3, tip.y() - s * 0.3);
    painter.drawPath(head);
    painter.restore();
}

} // namespace bw::Glyphs
