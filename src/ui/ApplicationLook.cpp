#include "ui/ApplicationLook.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <vector>

namespace bw::ApplicationLook {
namespace {

// The palette's muted ink: edges of unchecked boxes, radio rings and scroll
// bar handles, which must stand out from the surface under them.
QColor mutedInk(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

// How a check box or radio mark is inked. One that can be changed: the
// raised fill in a hairline of muted ink, or chosen, the accent edge and
// mark. One that cannot: no fill of its own, a hairline of the line colour,
// and a chosen mark in muted ink, so that it never passes for one that can.
struct MarkInks {
    QColor edge;
    QColor fill;
    QColor mark;
};

MarkInks markInks(const QStyleOption& option, bool on) {
    const QPalette& p = option.palette;
    if (!(option.state & QStyle::State_Enabled)) return {p.color(QPalette::Mid), Qt::transparent, mutedInk(p)};
    const bool accent = on || (option.state & QStyle::State_HasFocus);
    return {accent ? p.color(QPalette::Link) : mutedInk(p), p.color(QPalette::Base), p.color(QPalette::Link)};
}

// A check box; ticked or mixed, with its mark.
void drawCheckBox(const QStyleOption& option, QPainter& painter) {
    const bool on = option.state & (QStyle::State_On | QStyle::State_NoChange);
    const MarkInks inks = markInks(option, on);
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(inks.edge, 1));
    painter.setBrush(inks.fill);
    painter.drawRoundedRect(box, 2.5, 2.5);
    if (on) {
        QPen mark(inks.mark, 1.8);
        mark.setCapStyle(Qt::RoundCap);
        mark.setJoinStyle(Qt::RoundJoin);
        painter.setPen(mark);
        painter.setBrush(Qt::NoBrush);
        const QRectF r = box.adjusted(3, 3, -3, -3);
        if (option.state & QStyle::State_NoChange) {
            painter.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        } else {
            QPainterPath tick;
            tick.moveTo(r.left(), r.center().y());
            tick.lineTo(r.left() + r.width() * 0.4, r.bottom());
            tick.lineTo(r.right(), r.top());
            painter.drawPath(tick);
        }
    }
    painter.restore();
}

// A radio button: a ring; chosen, around a dot.
void drawRadioButton(const QStyleOption& option, QPainter& painter) {
    const bool on = option.state & QStyle::State_On;
    const MarkInks inks = markInks(option, on);
    const QRectF ring = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(inks.edge, 1));
    painter.setBrush(inks.fill);
    painter.drawEllipse(ring);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(inks.mark);
        const double inset = ring.width() * 0.28;
        painter.drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
    }
    painter.restore();
}

class ThemeStyle final : public QProxyStyle {
public:
    ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
        setObjectName(QStringLiteral("brimwell-fusion"));
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonLayout) return QDialogButtonBox::GnomeLayout;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (option && painter && element == PE_IndicatorCheckBox) return drawCheckBox(*option, *painter);
        if (option && painter && element == PE_IndicatorRadioButton) return drawRadioButton(*option, *painter);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            QStyleOptionToolButton shared = *button;
            shared.palette = sharedPalette(button->palette);
            return QProxyStyle::drawComplexControl(control, &shared, painter, widget);
        }
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar || !painter) return QProxyStyle::drawComplexControl(control, option, painter, widget);
        QStyleOptionSlider rest = *bar;
        rest.palette = sharedPalette(bar->palette);
        if (control != CC_ScrollBar || !(bar->subControls & SC_ScrollBarSlider))
            return QProxyStyle::drawComplexControl(control, &rest, painter, widget);
        // Fusion draws the groove and the arrows; the handle is ours, in
        // muted ink (the primary ink while dragged), which stands out from
        // whatever surface the bar stands on.
        rest.subControls &= ~SC_ScrollBarSlider;
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
        const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
        if (slider.isEmpty()) return;
        const bool dragged = (option->state & State_Sunken) && (option->activeSubControls & SC_ScrollBarSlider);
        const bool vertical = bar->orientation == Qt::Vertical;
        const QRectF handle =
            QRectF(slider).adjusted(vertical ? 3 : 1, vertical ? 1 : 3, vertical ? -3 : -1, vertical ? -1 : -3);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(dragged ? option->palette.color(QPalette::Text) : mutedInk(option->palette));
        const double radius = std::min(handle.width(), handle.height()) / 2;
        painter->drawRoundedRect(handle, radius, radius);
        painter->restore();
    }

private:
    // Fusion keeps the pixmaps of scroll bar arrows and tool buttons in the
    // pixmap cache under names made from the palette's cache key, and every
    // widget's palette has a key of its own, even with the application's
    // colours. Each new scroll bar thus added names no other widget would
    // look up, and the cache keeps its names: every screen built added a
    // few kB for good. Drawn with one palette per set of colours, the
    // widgets share their pixmaps.
    QPalette sharedPalette(const QPalette& palette) const {
        QPalette shared = palette;
        const auto known = std::find(palettes_.begin(), palettes_.end(), palette);
        if (known != palettes_.end()) shared = *known;
        else if (palettes_.size() < maxPalettes) palettes_.push_back(palette);
        shared.setCurrentColorGroup(palette.currentColorGroup());
        return shared;
    }

    // Light and dark, and the few widgets with colours of their own.
    static constexpr std::size_t maxPalettes = 16;
    mutable std::vector<QPalette> palettes_;
};

} // namespace

QPalette palette(Appearance a) {
    const QColor background = Theme::background.in(a);
    const QColor raised = Theme::raised.in(a);
    const QColor line = Theme::line.in(a);
    const QColor primary = Theme::primary.in(a);
    const QColor muted = Theme::muted.in(a);
    const QColor edge = Theme::buttonEdge.in(a);
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        const QColor text = off ? muted : primary;
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, raised);
        p.setColor(group, QPalette::AlternateBase, background);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Button, raised);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Theme::alertRed);
        p.setColor(group, QPalette::ToolTipBase, raised);
        p.setColor(group, QPalette::ToolTipText, primary);
        p.setColor(group, QPalette::Highlight, off ? line : Theme::buttonFill.in(a));
        p.setColor(group, QPalette::HighlightedText, off ? muted : Theme::ink);
        p.setColor(group, QPalette::Link, edge);
        p.setColor(group, QPalette::LinkVisited, edge);
        // The bevel shades Fusion derives its frames and grooves from.
        p.setColor(group, QPalette::Light, a == Appearance::dark ? line.lighter(130) : raised);
        p.setColor(group, QPalette::Midlight, line);
        p.setColor(group, QPalette::Mid, line);
        p.setColor(group, QPalette::Dark, a == Appearance::dark ? background.darker(120) : line.darker(120));
        p.setColor(group, QPalette::Shadow, a == Appearance::dark ? QColor(0, 0, 0) : line.darker(160));
    }
    return p;
}

QStyle* makeStyle() { return new ThemeStyle; }

void useStyle() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (QApplication::style()->objectName() != QStringLiteral("brimwell-fusion")) QApplication::setStyle(makeStyle());
}

void apply(Appearance appearance) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    useStyle();
    QApplication::setPalette(palette(appearance));
}

} // namespace bw::ApplicationLook
