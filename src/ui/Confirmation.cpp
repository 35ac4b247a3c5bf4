/*
 * Builds the message box that asks before an action and finds its buttons again afterwards.
 * confirm() sets the texts, adds Cancel and then the accepting button, and opens the box without
 * waiting, so the caller has the pointer while the question is still on screen. The buttons are
 * marked with dynamic properties, which markedButton() and isDestructive() read back, so no
 * pointers to them need to be stored. The action itself runs from the finished signal, and only
 * when the accepting button was the one clicked.
 */
#include "ui/Confirmation.hpp"

#include "ui/Theme.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

namespace bw {
namespace {
const char* const confirmRole = "bwConfirm";
const char* const cancelRole = "bwCancel";
const char* const destructiveRole = "bwDestructive";

// The confirming button of a destructive action: white semibold text on the
// alert red, whatever the appearance.
class DestructiveButton final : public QPushButton {
public:
    explicit DestructiveButton(const QString& title) : QPushButton(title) {
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        setFont(bold);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Disabled is tested before pressed. The opacity holds for everything drawn below: the
        // fill, the focus ring and the title.
        painter.setOpacity(!isEnabled() ? 0.48 : isDown() ? 0.7 : 1.0);
        // Insets add up: in a 100 by 30 button the fill is 97 by 27, and the focus ring, 2 further
        // in, is 93 by 23.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::alertRed);
        painter.drawRoundedRect(box, 6, 6);
        if (hasFocus()) {
            painter.setPen(QPen(QColor(Qt::white), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), 4, 4);
        }
        painter.setPen(QColor(Qt::white));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

// A property that was never set reads as an invalid QVariant, which toBool() turns into false, so
// unmarked buttons are passed over. Null when no button carries the mark.
QAbstractButton* markedButton(QMessageBox& box, const char* mark) {
    for (QAbstractButton* button : box.buttons())
        if (button->property(mark).toBool()) return button;
    return nullptr;
}
} // namespace

QMessageBox* confirm(QWidget* parent, const Confirmation& confirmation, std::function<void()> confirmed) {
    auto* box = new QMessageBox(parent);
    // Closing deletes the box through the event loop, not on the spot, so handlers of finished can
    // still ask it which button was clicked. A plain pointer kept beyond that dangles.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(confirmation.title);
    box->setText(confirmation.title);
    box->setInformativeText(confirmation.message);
    // The box's format reaches only its main text.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    // Cancel rejects and the confirming button accepts: the theme's button
    // layout puts the accepting button last.
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setProperty(cancelRole, true);
    QPushButton* accept = nullptr;
    if (confirmation.destructive) {
        accept = new DestructiveButton(confirmation.confirmTitle);
        // The button was made without a parent; the box takes ownership here.
        box->addButton(accept, QMessageBox::AcceptRole);
        accept->setProperty(destructiveRole, true);
        accept->setAccessibleDescription(QStringLiteral("Destructive"));
    } else {
        accept = box->addButton(confirmation.confirmTitle, QMessageBox::AcceptRole);
    }
    accept->setProperty(confirmRole, true);
    // Push buttons in a dialog are auto-default: one that gets the focus would become the default
    // and take Enter. Turning that off leaves Enter with Cancel.
    accept->setAutoDefault(false);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // finished comes after the box has closed: the action starts with the
    // box gone.
    QObject::connect(box, &QDialog::finished, box, [box, accept, confirmed = std::move(confirmed)](int) {
        // finished also comes after Cancel or Escape, so the clicked button decides, not the
        // result code. An empty function is skipped, as calling it would throw.
        if (box->clickedButton() == accept && confirmed) confirmed();
    });
    box->open();
    return box;
}

QAbstractButton* confirmButton(QMessageBox& box) { return markedButton(box, confirmRole); }
QAbstractButton* cancelButton(QMessageBox& box) { return markedButton(box, cancelRole); }
bool isDestructive(const QAbstractButton& button) { return button.property(destructiveRole).toBool(); }

} // namespace bw
