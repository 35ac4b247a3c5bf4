/*
 * Hands light or dark down the widget tree by recursion. applyAppearance stops at a themed widget,
 * whose setAppearance carries on to its own children, and passes through a plain container to its
 * direct children, so each branch is walked once.
 */
#include "ui/Themed.hpp"

#include <QPainter>

namespace bw {

void applyAppearance(QWidget* root, Appearance appearance) {
    if (auto* themed = dynamic_cast<Themed*>(root)) {
        themed->setAppearance(appearance);
    } else {
        applyAppearanceToChildren(root, appearance);
    }
}

void applyAppearanceToChildren(QWidget* parent, Appearance appearance) {
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        applyAppearance(child, appearance);
    }
}

void ThemedWidget::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    appearanceChanged();
    update();
    applyAppearanceToChildren(this, appearance);
}

void FilledWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(fill_));
}

} // namespace bw
