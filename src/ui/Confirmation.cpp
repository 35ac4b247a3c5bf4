#include "ui/Confirmation.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace bw {
namespace {
const char* const confirmRole = "bwConfirm";
const char* const cancelRole = "bwCancel";

QAbstractButton* markedButton(QMessageBox& box, const char* mark) {
    for (QAbstractButton* button : box.buttons())
        if (button->property(mark).toBool()) return button;
    return nullptr;
}
} // namespace

QMessageBox* confirm(QWidget* parent, const Confirmation& confirmation, std::function<void()> confirmed) {
    auto* box = new QMessageBox(parent);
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
    QPushButton* accept = box->addButton(confirmation.confirmTitle, QMessageBox::AcceptRole);
    accept->setProperty(confirmRole, true);
    accept->setAutoDefault(false);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // finished comes after the box has closed: the action starts with the
    // box gone.
    QObject::connect(box, &QDialog::finished, box, [box, accept, confirmed = std::move(confirmed)](int) {
        if (box->clickedButton() == accept && confirmed) confirmed();
    });
    box->open();
    return box;
}

QAbstractButton* confirmButton(QMessageBox& box) { return markedButton(box, confirmRole); }
QAbstractButton* cancelButton(QMessageBox& box) { return markedButton(box, cancelRole); }

} // namespace bw
