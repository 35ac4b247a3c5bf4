/*
 * Paints the switch from the checked, enabled and focus states that QAbstractButton keeps; only
 * the appearance is stored here. The accessible states read the same checked flag as the painting,
 * so the two agree.
 */
#include "ui/SwitchButton.hpp"

#include <QPainter>

namespace bw {

SwitchButton::SwitchButton(const QString& accessibleTitle, bool on, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setChecked(on);
    setAccessibleName(accessibleTitle);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(trackWidth, trackHeight);
}

void SwitchButton::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    update();
}

void SwitchButton::addAccessibleStates(QAccessible::State& state) const {
    state.checkable = true;
    state.checked = isChecked();
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    // The half-pixel inset keeps the one-pixel border inside the widget: 38 by 22 gives a track of
    // 37 by 21 with a radius of 10.5.
    const QRectF track(0.5, 0.5, width() - 1.0, height() - 1.0);
    const double radius = track.height() / 2;
    painter.setPen(QPen(Theme::line.in(appearance_), 1));
    painter.setBrush(isChecked() ? Theme::buttonFill.in(appearance_) : Theme::background.in(appearance_));
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 4;
    // A gap of 2 surrounds the knob. Its diameter is 21 - 4 = 17, so x is 2.5 when off and 37.5 -
    // 2 - 17 = 18.5 when on.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(Theme::line.in(appearance_), 1));
    painter.setBrush(Theme::raised.in(appearance_));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(Theme::buttonEdge.in(appearance_), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-0.25, -0.25, 0.25, 0.25), radius, radius);
    }
}

} // namespace bw
