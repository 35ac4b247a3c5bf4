/*
 * Paints the mark of a spot's class, alone in ClassMark or beside the class's name in ClassBadge.
 * Both widgets go through drawClassMark, which also serves painters that draw whole rows without a
 * widget per mark. The badge's sizeHint and paintEvent share the same mark size, gap, font and
 * name, so a change to the layout of one must be made in the other.
 */
#include "ui/ClassBadge.hpp"

#include "app/Display.hpp"
#include "ui/Hatch.hpp"
#include "ui/ThemeText.hpp"

#include <QPainter>

#include <cmath>

namespace bw {

void drawClassMark(QPainter& painter, const QRectF& frame, SpotClass kind, Appearance appearance) {
    // Half of the 1.5 pen falls outside the rectangle it follows, so this inset keeps the stroke
    // within the frame: a 13-pixel frame leaves an 11.5 square.
    const QRectF r = frame.adjusted(0.75, 0.75, -0.75, -0.75);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    switch (kind) {
    case SpotClass::regenerable:
        // The hatch goes first so that the outline lies over the ends of its lines.
        drawHatch(painter, r, Theme::markingYellow);
        painter.setPen(QPen(Theme::markingYellow, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawRect(r);
        break;
    case SpotClass::review: {
        QPen pen(Theme::markingYellow, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths are in units of the pen's width: 3 on, 2 off.
        pen.setDashPattern({3 / 1.5, 2 / 1.5});
        pen.setDashOffset(0);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawRect(r);
        break;
    }
    case SpotClass::owner:
        // No outline here: the fill alone covers the inset square.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::muted.in(appearance));
        painter.drawRect(r);
        break;
    case SpotClass::report:
        painter.setPen(QPen(Theme::muted.in(appearance), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawRect(r);
        break;
    }
    // Callers get their own pen, brush and render hints back.
    painter.restore();
}

ClassMark::ClassMark(SpotClass kind, QWidget* parent) : ThemedWidget(parent), kind_(kind) {}

void ClassMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawClassMark(painter, rect(), kind_, appearance());
}

ClassBadge::ClassBadge(SpotClass kind, QWidget* parent) : ThemedWidget(parent), kind_(kind) {
    setAccessibleName(name());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ClassBadge::name() const { return QString::fromStdString(Display::spotClass(kind_)); }

QFont ClassBadge::font() { return Theme::systemFont(12, QFont::DemiBold); }

QSize ClassBadge::sizeHint() const {
    const QSizeF text = ThemeText::size(font(), name(), 0);
    // Rounded up, since a fraction of a pixel cut off could clip the name.
    return {markSize + gap + static_cast<int>(std::ceil(text.width())),
            std::max(markSize, static_cast<int>(std::ceil(text.height())))};
}

void ClassBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double middle = height() / 2.0;
    // The mark's top is rounded to a whole pixel: at height 16, 8 - 6.5 = 1.5 becomes 2.
    drawClassMark(painter, QRectF(0, std::round(middle - markSize / 2.0), markSize, markSize), kind_, appearance());
    painter.setPen(color(kind_ == SpotClass::report ? Theme::muted : Theme::primary));
    ThemeText::draw(painter, font(), QRectF(markSize + gap, 0, width() - markSize - gap, height()),
                    Qt::AlignLeft | Qt::AlignVCenter, name());
}

} // namespace bw
