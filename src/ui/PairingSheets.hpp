#pragma once
// The two panels of pairing, each shown in a Sheet by the Fleet screen.
//
// AddComputerView: the pasted pairing code (masked) and an optional name; "Add
// computer" hands both, as typed, to AppModel::addPeer. There is no default
// button (Return adds nothing); Cancel and Escape close it, also during an
// attempt, which then runs on: its answer arrives on `context` (the Fleet
// screen), so `added` still runs after the panel is gone.
//
//     new AddComputerView(model, fleetScreen, [this] { setAddResult("Computer added."); }, [sheet] { sheet->finish();
//     });
//
// PairingCodeView: a code made for another computer, shown whole (wrapped
// anywhere, selectable) with Done and a concealed Copy.
//
//     new PairingCodeView(code, desktop, [sheet] { sheet->finish(); });
//
// A pairing code is a bearer secret: it lives only in the PairingCode the
// screen holds and in these panels, is never logged, stored or put into an
// accessible description, and clear() wipes it when the sheet closes.

#include "ui/Themed.hpp"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QTextEdit;

namespace bw {

class ActionButton;
class AppModel;
class CopyButton;
class DesktopActions;
class PanelLayout;
class StyledText;

// A code with an identity of its own: the same text made twice opens the
// sheet twice.
struct PairingCode {
    QString value;
    QUuid id = QUuid::createUuid();

    // Lets the text go, overwriting it when no other copy shares it.
    void wipe();
};

class AddComputerView final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 500;

    AddComputerView(AppModel& model, QObject* context, std::function<void()> added, std::function<void()> dismiss,
                    QWidget* parent = nullptr);

    // The buttons' actions.
    void add();
    void cancel();
    // Empties both fields (the sheet closed).
    void clear();

    bool busy() const { return busy_; }
    const std::optional<std::string>& problem() const { return problem_; }
    QLineEdit* codeField() const { return code_; }
    QLineEdit* nameField() const { return name_; }
    StyledText* status() const { return status_; }
    ActionButton* cancelButton() const { return cancel_; }
    ActionButton* addButton() const { return add_; }

private:
    void refresh();

    AppModel& model_;
    QObject* context_;
    std::function<void()> added_;
    std::function<void()> dismiss_;
    bool busy_ = false;
    std::optional<std::string> problem_;
    QLineEdit* code_;
    QLineEdit* name_;
    StyledText* status_;
    ActionButton* cancel_;
    ActionButton* add_;
};

class PairingCodeView final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 530;
    static constexpr int codeSize = 16;

    PairingCodeView(const PairingCode& code, DesktopActions& desktop, std::function<void()> done,
                    QWidget* parent = nullptr);

    // Wipes the shown code and the copy button's copy.
    void clear();

    QTextEdit* codeText() const { return code_; }
    ActionButton* doneButton() const { return done_; }
    CopyButton* copyButton() const { return copy_; }

protected:
    void appearanceChanged() override;

private:
    QTextEdit* code_;
    QWidget* codeBox_;
    ActionButton* done_;
    CopyButton* copy_;
};

} // namespace bw
