#pragma once
// The one confirmation of every screen: a window-modal message box over the
// screen's window, its title naming the action (and its target), a
// one-sentence message, "Cancel" (the default and the Escape button) and the
// confirming button last. Confirming closes the box first and then runs the
// action, which starts the model's operation and does not wait for it.
//
//     confirm(this, {"Quit " + name + "?", "Unsaved changes may be lost.", "Quit"},
//             [&model, sample] { model.quit(sample); });
//
// A confirmation of something that cannot be taken back (Force Quit,
// removing a computer, revoking its access) marks its confirming button
// destructive: red with white text, for sight and for screen readers.
//
// Titles and messages are shown as plain text (they may hold names from
// files and processes). The box deletes itself when closed; the caller may
// keep the returned pointer in a QPointer (tests press its buttons).

#include <QString>

#include <functional>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace bw {

struct Confirmation {
    QString title;
    QString message;
    QString confirmTitle;
    bool destructive = false;
};

QMessageBox* confirm(QWidget* parent, const Confirmation& confirmation, std::function<void()> confirmed);

// The box's confirming and cancel buttons (for tests and screen readers).
QAbstractButton* confirmButton(QMessageBox& box);
QAbstractButton* cancelButton(QMessageBox& box);
// Whether `button` confirms a destructive action.
bool isDestructive(const QAbstractButton& button);

} // namespace bw
