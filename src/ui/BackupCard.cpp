/*
 * Draws the backup status as one row, texts on the left and buttons on the right, and replaces the
 * whole row when its content changes. Seven model signals lead to refresh, which has
 * presentBackupCard turn the model's values into a presentation and stops if that equals the one
 * drawn. The start button calls the model, the settings button the desktop.
 */
#include "ui/BackupCard.hpp"

#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/ScreenRules.hpp"
#include "ui/ShownFacilities.hpp"
#include "ui/TextStyles.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace bw {

// Both references are kept and used by later presses, so the model and the desktop must outlive
// the card.
BackupCard::BackupCard(AppModel& model, DesktopActions& desktop, QWidget* parent)
    : Card(parent), model_(model), desktop_(desktop) {
    for (auto signal : {&AppModel::backupChanged, &AppModel::startingBackupChanged, &AppModel::backupStartedChanged,
                        &AppModel::backupStartUnavailableChanged, &AppModel::settingsChanged, &AppModel::diskChanged,
                        &AppModel::facilitiesChanged})
        connect(&model_, signal, this, &BackupCard::refresh);
    refresh();
}

void BackupCard::refresh() {
    const ShownFacilities shown = shownFacilities(model_.isPreview(), model_.facilities());
    const BackupCardPresentation next =
        presentBackupCard({model_.backup(), model_.now(), model_.settings().backupWarningDays(),
                           model_.startingBackup(), model_.backupStarted(), model_.backupStartUnavailable(),
                           locked(model_.isPreview()), shown.backupToolForm, shown.backupWindow});
    // Spares a rebuild when a signal changes nothing visible. drawn_ covers the first call: a
    // presentation equal to the default one would otherwise leave the card without a row.
    if (drawn_ && next == shown_) return;
    drawn_ = true;
    shown_ = next;
    // deleteLater acts once control is back in the event loop; hiding the row first keeps it from
    // showing beside the new one until then.
    if (row_) {
        // A button of the old row may be the one whose press led here.
        row_->hide();
        row_->deleteLater();
    }
    row_ = new QWidget(this);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto* left = new QVBoxLayout;
    left->setSpacing(7);
    left->addWidget(new LabelText(QStringLiteral("Backup"), row_));
    const AdaptiveColor ink = shown_.overdue ? AdaptiveColor{Theme::alertRed, Theme::alertRed} : Theme::primary;
    const TextStyle statusStyle = shown_.statusIsHeading ? TextStyle{TextFont(Theme::heading(20), true), ink, false}
                                                         : TextStyle::of(Theme::callout(), ink);
    // The label belongs to the row, so a pointer from status() is good until the next redraw; the
    // same goes for the buttons.
    status_ = new StyledText(QString::fromStdString(shown_.status), statusStyle, row_);
    left->addWidget(status_);
    if (shown_.date) left->addWidget(new CaptionText(QString::fromStdString(*shown_.date), row_));
    if (shown_.destination) {
        auto* destination = new QHBoxLayout;
        destination->setSpacing(10);
        destination->addWidget(new StyledText(QString::fromStdString(*shown_.destination),
                                              TextStyle::of(Theme::caption(), Theme::muted), row_));
        // Drawn beside the destination, so without a destination this text does not appear even
        // when set.
        if (shown_.connected)
            destination->addWidget(new StyledText(QString::fromStdString(*shown_.connected),
                                                  TextStyle::of(Theme::caption(), Theme::muted), row_));
        destination->addStretch(1);
        left->addLayout(destination);
    }
    row->addLayout(left, 1);
    row->addSpacing(10);

    auto* right = new QVBoxLayout;
    right->setSpacing(5);
    right->setAlignment(Qt::AlignTop | Qt::AlignRight);
    // Both may still point into the old row. Clearing them makes the accessors return null when
    // the new presentation has no such button.
    start_ = nullptr;
    settings_ = nullptr;
    if (shown_.startTitle) {
        start_ = new ActionButton(QString::fromStdString(*shown_.startTitle), false, row_);
        start_->setEnabled(shown_.startEnabled);
        connect(start_, &ActionButton::clicked, this, [this] { model_.startBackup(); });
        right->addWidget(start_, 0, Qt::AlignRight);
    }
    if (shown_.startLine) {
        auto* line = new StyledText(QString::fromStdString(*shown_.startLine), TextStyle::of(Theme::caption()), row_);
        line->setAlignment(Qt::AlignRight | Qt::AlignTop);
        right->addWidget(line, 0, Qt::AlignRight);
    }
    if (shown_.settingsButton) {
        settings_ = new ActionButton(QString::fromUtf8(openBackupsTitle), false, row_);
        settings_->setEnabled(shown_.settingsEnabled);
        connect(settings_, &ActionButton::clicked, this, [this] { desktop_.openTimeMachineSettings(); });
        right->addWidget(settings_, 0, Qt::AlignRight);
    }
    row->addLayout(right);
    addContent(row_);
}

} // namespace bw
