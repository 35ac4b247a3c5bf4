#include "ui/ActionButton.hpp"

#include "ui/SymbolGlyphs.hpp"
#include "ui/ThemeText.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace bw {

ButtonLook ButtonLook::of(bool prominent, bool enabled, bool pressed) {
    const bool active = prominent && enabled;
    ButtonLook look;
    look.fill = active ? Theme::buttonFill : Theme::raised;
    look.edge = active ? Theme::buttonEdge : Theme::line;
    // A prominent button that cannot be pressed turns plain with muted text,
    // so it no longer reads as a button to press.
    look.text = active ? AdaptiveColor{Theme::ink, Theme::ink} : prominent ? Theme::muted : Theme::primary;
    look.weight = active ? QFont::DemiBold : QFont::Medium;
    if (enabled) {
        look.opacity = pressed ? 0.7 : 1.0;
    } else {
        look.opacity = prominent ? 1.0 : 0.48;
    }
    return look;
}

ActionButton::ActionButton(const QString& title, bool prominent, QWidget* parent)
    : QAbstractButton(parent), prominent_(prominent) {
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ActionButton::setProminent(bool prominent) {
    prominent_ = prominent;
    updateGeometry();
    update();
}

void ActionButton::setSymbol(std::string symbol) {
    symbol_ = std::move(symbol);
    updateGeometry();
    update();
}

namespace {
// A symbol stands as tall as the title's font, this far before it.
constexpr double symbolGap = 6;
} // namespace

void ActionButton::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    update();
}

QSize ActionButton::sizeHint() const {
    // A prominent button is as wide as its bolder, active title whether it
    // can be pressed or not: enabling it never makes the title wrap, and
    // disabling it never makes the button shrink under the pointer.
    const QFont::Weight weight = prominent_ ? ButtonLook::of(true, true, false).weight : look().weight;
    const QSizeF text = ThemeText::size(Theme::systemFont(fontSize, weight), this->text(), 0);
    const double symbol = symbol_.empty() ? 0 : fontSize + symbolGap;
    return {static_cast<int>(std::ceil(text.width() + symbol)) + 2 * paddingX,
            static_cast<int>(std::ceil(text.height())) + 2 * paddingY};
}

void ActionButton::paintEvent(QPaintEvent*) {
    const ButtonLook l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(l.opacity);
    painter.setPen(QPen(l.edge.in(appearance_), 1));
    painter.setBrush(l.fill.in(appearance_));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.setPen(l.text.in(appearance_));
    QRectF area = QRectF(rect()).adjusted(paddingX, 0, -paddingX, 0);
    if (!symbol_.empty()) {
        // The symbol and the title centred together.
        const QFont font = Theme::systemFont(fontSize, l.weight);
        const double textWidth = ThemeText::size(font, text(), 0).width();
        const double left = area.left() + std::max(0.0, (area.width() - textWidth - fontSize - symbolGap) / 2);
        Glyphs::symbol(painter, QRectF(left, area.center().y() - fontSize / 2.0, fontSize, fontSize),
                       l.text.in(appearance_), symbol_);
        area.setLeft(left + fontSize + symbolGap);
        area.setWidth(textWidth + 1);
    }
    // The title stays on one line, centred, even where the button is narrower.
    const double titleWidth = ThemeText::width(Theme::systemFont(fontSize, l.weight), text());
    if (titleWidth > area.width()) area.adjust(-(titleWidth - area.width()) / 2, 0, (titleWidth - area.width()) / 2, 0);
    ThemeText::draw(painter, Theme::systemFont(fontSize, l.weight), area, Qt::AlignCenter, text());
}

} // namespace bw
