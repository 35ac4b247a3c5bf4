/*
 * Looks a key up, builds its outline as a path in grid units and strokes that path through a
 * transform that fits the grid into the caller's box. Since only outlines are stored, one pen in
 * symbol() gives all drawings the same line weight, and the painter's state is restored
 * afterwards. The list of known keys and the branches that build the paths are kept separately and
 * have to agree.
 */
#include "ui/SymbolGlyphs.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <array>

namespace bw::Glyphs {
namespace {

// Every drawing is made on a 16 × 16 grid and scaled into the box.
QPainterPath symbolPath(std::string_view key) {
    QPainterPath p;
    if (key == "internaldrive") {
        p.addRoundedRect(QRectF(1.5, 4.5, 13, 7), 2, 2);
        p.moveTo(3.5, 9);
        p.lineTo(8, 9);
        p.addEllipse(QPointF(12, 9), 0.6, 0.6);
    } else if (key == "tray") {
        p.moveTo(1.5, 8.5);
        p.lineTo(4, 3);
        p.lineTo(12, 3);
        p.lineTo(14.5, 8.5);
        p.lineTo(14.5, 13);
        p.lineTo(1.5, 13);
        p.closeSubpath();
        p.moveTo(1.5, 8.5);
        p.lineTo(5.5, 8.5);
        p.lineTo(6.5, 10.5);
        p.lineTo(9.5, 10.5);
        p.lineTo(10.5, 8.5);
        p.lineTo(14.5, 8.5);
    } else if (key == "waveform.path.ecg") {
        p.moveTo(1, 8.5);
        p.lineTo(4.5, 8.5);
        p.lineTo(6, 4);
        p.lineTo(8, 13);
        p.lineTo(10, 2.5);
        p.lineTo(11.5, 8.5);
        p.lineTo(15, 8.5);
    } else if (key == "wrench.and.screwdriver") {
        // The wrench from top left to bottom right, the screwdriver across it.
        p.addEllipse(QPointF(4, 4), 2.6, 2.6);
        p.moveTo(5.8, 5.8);
        p.lineTo(13.5, 13.5);
        p.moveTo(13, 2.5);
        p.lineTo(10.5, 5);
        p.moveTo(10.5, 5);
        p.lineTo(2.5, 13);
        p.moveTo(12, 1.5);
        p.lineTo(14.5, 4);
    } else if (key == "square.grid.2x2") {
        for (const QPointF& at : {QPointF(1.5, 1.5), QPointF(9, 1.5), QPointF(1.5, 9), QPointF(9, 9)})
            p.addRoundedRect(QRectF(at, QSizeF(5.5, 5.5)), 1.2, 1.2);
    } else if (key == "arrow.down.circle") {
        p.addEllipse(QPointF(8, 8), 6.5, 6.5);
        p.moveTo(8, 4);
        p.lineTo(8, 11.5);
        p.moveTo(5, 8.5);
        p.lineTo(8, 11.5);
        p.lineTo(11, 8.5);
    } else if (key == "desktopcomputer") {
        p.addRoundedRect(QRectF(1.5, 2, 13, 9), 1.5, 1.5);
        p.moveTo(8, 11);
        p.lineTo(8, 13.5);
        p.moveTo(5, 14);
        p.lineTo(11, 14);
    } else if (key == "clock.arrow.circlepath") {
        // Most of a circle, its open end an arrow turning back, and the hands.
        p.arcMoveTo(QRectF(1.5, 1.5, 13, 13), 200);
        // Qt counts these angles counterclockwise, so the negative sweep runs clockwise from 200
        // degrees and leaves a gap of 60 degrees. The path is first moved to the arc's start, as
        // arcTo() would otherwise join it with a straight line.
        p.arcTo(QRectF(1.5, 1.5, 13, 13), 200, -300);
        // The arrow sits where the arc starts, at about (1.9, 10.2). The sine is subtracted
        // because arc angles rise counterclockwise while y grows downwards.
        const QPointF end(8 + 6.5 * qCos(qDegreesToRadians(200.0)), 8 - 6.5 * qSin(qDegreesToRadians(200.0)));
        p.moveTo(end + QPointF(-2, -1.5));
        p.lineTo(end);
        p.lineTo(end + QPointF(1.8, -2));
        p.moveTo(8, 4.5);
        p.lineTo(8, 8);
        p.lineTo(10.5, 9.5);
    } else if (key == "gearshape") {
        constexpr int teeth = 8;
        for (int i = 0; i < teeth; ++i) {
            // The teeth stand 45 degrees apart, each a spoke from the body's radius of 5 out to 7;
            // the first runs from (13, 8) to (15, 8).
            const double angle = qDegreesToRadians(360.0 * i / teeth);
            p.moveTo(8 + 5 * qCos(angle), 8 + 5 * qSin(angle));
            p.lineTo(8 + 7 * qCos(angle), 8 + 7 * qSin(angle));
        }
        p.addEllipse(QPointF(8, 8), 5, 5);
        p.addEllipse(QPointF(8, 8), 2, 2);
    }
    return p;
}

// Has to list each key that symbolPath() handles: a branch missing here is never drawn, and a key
// without a branch would count as known yet give an empty path.
constexpr std::array<std::string_view, 9> symbolKeys = {
    "internaldrive",     "tray",
    "waveform.path.ecg", "wrench.and.screwdriver",
    "square.grid.2x2",   "arrow.down.circle",
    "desktopcomputer",   "clock.arrow.circlepath",
    "gearshape",
};

} // namespace

bool hasSymbol(std::string_view key) {
    for (const std::string_view known : symbolKeys) {
        if (known == key) return true;
    }
    return false;
}

void symbol(QPainter& painter, const QRectF& box, const QColor& color, std::string_view key) {
    if (!hasSymbol(key)) return;
    const QPainterPath path = symbolPath(key);
    const double scale = std::min(box.width(), box.height()) / 16.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Puts the grid's centre, (8, 8), on the box's centre. A box of 32 by 20 takes the shorter
    // side, so the scale is 1.25 and the drawing is 20 wide with 6 free on either side.
    painter.translate(box.center() - QPointF(8 * scale, 8 * scale));
    painter.scale(scale, scale);
    // The width is in grid units and scales with the drawing: 1.3 in a box of 16, 2.6 in one of
    // 32.
    QPen pen(color, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // Without this, a brush already set on the painter would fill the shapes, open ones included.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

} // namespace bw::Glyphs
