#pragma once
// The backup card of the Overview: when the last backup ran (red once it is
// overdue), where backups go, and "Back up now" and "Open Backups" as the
// backup status allows. It reads the model's backup status and start flags
// and redraws on their changes (and on the disk refreshes that come with the
// advancing clock); "Back up now" calls AppModel::startBackup, "Open Backups"
// the desktop. The texts and buttons come from presentBackupCard.
//
//     new BackupCard(model, desktop);
//
// Whether the card is shown at all is the host's (ShownFacilities).

#include "ui/BackupCardPresenter.hpp"
#include "ui/Card.hpp"

namespace bw {

class ActionButton;
class AppModel;
class DesktopActions;
class StyledText;

class BackupCard final : public Card {
    Q_OBJECT
public:
    BackupCard(AppModel& model, DesktopActions& desktop, QWidget* parent = nullptr);

    const BackupCardPresentation& presentation() const { return shown_; }
    StyledText* status() const { return status_; }
    ActionButton* startButton() const { return start_; }
    ActionButton* settingsButton() const { return settings_; }

private:
    void refresh();

    AppModel& model_;
    DesktopActions& desktop_;
    BackupCardPresentation shown_;
    bool drawn_ = false;
    QWidget* row_ = nullptr;
    StyledText* status_ = nullptr;
    ActionButton* start_ = nullptr;
    ActionButton* settings_ = nullptr;
};

} // namespace bw
