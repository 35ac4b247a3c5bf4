#pragma once
// The Fleet screen: the paired computers this one reads (a card with a full
// FleetRow each, kept per computer across updates), "Check now" and "Add a
// computer", the sharing switch of this computer with its pairing code and
// the readers that may see it. Everything lasting is the model's; the screen
// holds only open sheets, pending confirmations and one-line results, which
// die with it.
//
//     auto* fleet = new FleetView(model, desktop);   // desktop: the concealed copy of a code
//
// Buttons call the public methods below, which tests call too. Remove and
// Revoke ask first; the confirmation keeps the computer (and its name) as it
// was when it opened. Texts from other computers are cleaned and cut
// (FleetDisplay::remoteText) and shown as plain text. Interface thread only.

#include "fleet/FleetKeyStore.hpp"
#include "model/FleetSummary.hpp"
#include "ui/PairingSheets.hpp"
#include "ui/Themed.hpp"

#include <QPointer>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class QMessageBox;
class QVBoxLayout;

namespace bw {

class ActionButton;
class AppModel;
class Card;
class CaptionText;
class DesktopActions;
class FleetRow;
class IssueLabel;
class Sheet;
class StyledText;
class SwitchButton;

class FleetView final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 1320; // inside the page's padding

    FleetView(AppModel& model, DesktopActions& desktop, QWidget* parent = nullptr);
    ~FleetView() override;

    // --- actions ---
    void checkNow();
    void addComputer();
    void setSharing(bool on);
    void showPairingCode();
    void askToRemove(const FleetPeerStatus& peer);
    void askToRevoke(const FleetReader& reader);

    // --- state ---
    const std::optional<std::string>& addResult() const { return addResult_; }
    const std::optional<std::string>& pairingResult() const { return pairingResult_; }
    bool creatingCode() const { return creatingCode_; }
    const std::optional<std::string>& removing() const { return removing_; }
    struct RemoveResult {
        std::string id;
        std::string message;
    };
    const std::optional<RemoveResult>& removeResult() const { return removeResult_; }

    // --- what tests and screen readers reach ---
    ActionButton* checkButton() const { return check_; }
    ActionButton* addButton() const { return add_; }
    SwitchButton* sharingSwitch() const { return switch_; }
    ActionButton* pairingButton() const { return pairingButton_; }
    StyledText* pairingLine() const { return pairingLine_; }
    StyledText* sharingMessage() const { return sharingMessage_; }
    QWidget* sharingDetails() const { return sharingDetails_; }
    IssueLabel* fleetError() const { return fleetError_; }
    QWidget* readersSection() const { return readersSection_; }
    StyledText* removalLine() const { return removalLine_; }
    QWidget* emptyCard() const;
    // The row of the computer with this id, or null.
    FleetRow* row(const std::string& id) const;
    // The reader rows' Revoke buttons, by reader id.
    ActionButton* revokeButton(const std::string& readerID) const;
    QStringList readerTexts() const;
    // The open sheet's panels and the open confirmation, when any.
    Sheet* sheet() const;
    AddComputerView* addView() const;
    PairingCodeView* pairingView() const;
    QMessageBox* confirmation() const;

private:
    void refreshHeader();
    void refreshSharing();
    void refreshReaders();
    void refreshRows();
    void refreshRemoval();
    void settingsChanged();
    void confirmedRemove(const FleetPeerStatus& peer, const std::string& label);
    void openSheet(QWidget* panel);
    void sheetClosed();

    AppModel& model_;
    DesktopActions& desktop_;

    std::optional<std::string> addResult_;
    std::optional<PairingCode> pairing_;
    bool creatingCode_ = false;
    std::optional<std::string> pairingResult_;
    std::optional<std::string> removing_;
    std::optional<RemoveResult> removeResult_;
    bool lastSharing_;
    std::int64_t lastPort_;

    ActionButton* check_;
    ActionButton* add_;
    CaptionText* addLine_;
    SwitchButton* switch_;
    StyledText* sharingMessage_;
    QWidget* sharingDetails_;
    StyledText* shownAs_;
    ActionButton* pairingButton_;
    StyledText* pairingLine_;
    IssueLabel* fleetError_ = nullptr;
    QVBoxLayout* shareColumn_;
    StyledText* removalLine_;
    Card* empty_;
    QVBoxLayout* rowsColumn_;
    std::map<std::string, std::pair<Card*, FleetRow*>> rows_;
    QWidget* readersSection_;
    Card* readersCard_;
    QPointer<Sheet> sheet_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace bw
