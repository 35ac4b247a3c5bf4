#include "ui/Sheet.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

Sheet::Sheet(QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setAppearance(appearance_);
}

void Sheet::setPanel(QWidget* panel) {
    if (panel_) {
        layout()->removeWidget(panel_);
        panel_->hide();
        panel_->deleteLater();
    }
    default_.clear();
    panel_ = panel;
    if (!panel) return;
    layout()->addWidget(panel);
    applyAppearance(panel, appearance_);
    clearAutoDefaults();
}

void Sheet::setDefaultButton(QAbstractButton* button) { default_ = button; }

void Sheet::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::background.in(appearance));
    setPalette(p);
    setAutoFillBackground(true);
    applyAppearanceToChildren(this, appearance);
}

void Sheet::clearAutoDefaults() {
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void Sheet::showEvent(QShowEvent* event) {
    clearAutoDefaults();
    QDialog::showEvent(event);
}

void Sheet::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const auto mods = event->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier && !event->isAutoRepeat() && default_ && default_->isEnabled() &&
            default_->isVisible())
            default_->click();
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        event->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Sheet::reject() {
    // Closing the window comes here too (QDialog::closeEvent rejects).
    if (closeRequest_ && !closeRequest_()) return;
    QDialog::reject();
}

} // namespace bw
