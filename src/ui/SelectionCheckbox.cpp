/*
 * Draws a three-state box from two flags the caller sets, and turns a press into the caller's
 * action without changing the flags itself. After construction they change only through setState;
 * painting and the accessible value and states read them when asked.
 */
#include "ui/SelectionCheckbox.hpp"

#include <QPainter>

namespace bw {

SelectionCheckbox::SelectionCheckbox(const QString& title, bool isOn, bool mixed, std::function<void()> action,
                                     QWidget* parent)
    : QAbstractButton(parent), isOn_(isOn), mixed_(mixed) {
    setAccessibleName(title);
    setFixedSize(side, side);
    setFocusPolicy(Qt::TabFocus);
    // The button is not made checkable, so Qt flips no state of its own on a press. An empty
    // action is allowed and does nothing.
    QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void SelectionCheckbox::setState(bool isOn, bool mixed) {
    isOn_ = isOn;
    mixed_ = mixed;
    update();
}

Glyphs::Box SelectionCheckbox::face(bool isOn, bool mixed) {
    if (mixed) return Glyphs::Box::mixed;
    return isOn ? Glyphs::Box::checked : Glyphs::Box::empty;
}

QString SelectionCheckbox::valueText(bool isOn, bool mixed) {
    if (mixed) return QStringLiteral("Mixed");
    return isOn ? QStringLiteral("On") : QStringLiteral("Off");
}

void SelectionCheckbox::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    update();
}

void SelectionCheckbox::addAccessibleStates(QAccessible::State& state) const {
    state.checkable = true;
    state.checked = isOn_;
    state.checkStateMixed = mixed_;
}

void SelectionCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1.0 : disabledOpacity);
    // The margin is (20 - 15) / 2 = 2.5 on each side; glyphSize being a double keeps the division
    // from being cut to 2.
    const QRectF box((side - glyphSize) / 2, (side - glyphSize) / 2, glyphSize, glyphSize);
    Glyphs::checkBox(painter, box, Theme::muted.in(appearance_), face(isOn_, mixed_));
}

} // namespace bw
