/*
 * Hosts one panel in a window-modal dialog and takes over three things from QDialog: which button
 * Return clicks, whether a request to close is granted, and where the sheet opens. Escape and the
 * window's close button both pass through reject(), where the host's callback can refuse, while
 * finish() goes round it. The sheet deletes itself once closed, so holders must not keep a bare
 * pointer to it.
 */
#include "ui/Sheet.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {

Sheet::Sheet(QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Makes the sheet resize itself when setPanel swaps in a panel of another size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setAppearance(appearance_);
}

void Sheet::setPanel(QWidget* panel) {
    if (panel_) {
        layout()->removeWidget(panel_);
        // Hidden at once because deleteLater waits for the event loop; the delay also lets a
        // button in the old panel call setPanel from its own click.
        panel_->hide();
        panel_->deleteLater();
    }
    // The old button may live on until that deletion, so it is dropped here; call setDefaultButton
    // after setPanel, not before.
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
    // Push buttons inside a dialog are autoDefault unless told otherwise, and QDialog would pick
    // one for Return.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void Sheet::showEvent(QShowEvent* event) {
    // Done again to catch buttons added since setPanel.
    clearAutoDefaults();
    QDialog::showEvent(event);
}

void Sheet::setVisible(bool visible) {
    if (visible && !isVisible() && parentWidget()) {
        // Placed here, so that the dialog's own placement (which a window
        // manager or a scaled screen may turn into the screen's corner) is
        // not used.
        adjustSize();
        const QWidget* host = parentWidget()->window();
        const QRect over = host->frameGeometry();
        QPoint at(over.center().x() - width() / 2, over.center().y() - height() / 2);
        if (const QScreen* screen = host->screen()) {
            const QRect room = screen->availableGeometry();
            // right() is the last pixel inside, hence the + 1: on a screen 1920 wide a 600 wide
            // sheet goes no further than x = 1320. The inner max keeps clamp's upper bound from
            // falling below its lower one when the sheet is wider than the screen.
            at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - width())));
            at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - height())));
        }
        move(at);
    }
    QDialog::setVisible(visible);
}

void Sheet::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter on the number pad carries KeypadModifier, which must not count as a modifier; a
        // held key clicks only once.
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
