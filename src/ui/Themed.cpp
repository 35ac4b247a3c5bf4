#include "ui/Themed.hpp"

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

} // namespace bw
