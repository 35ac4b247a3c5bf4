// The Fleet and Alerts panes of the settings window.
#include "app/AlertCenter.hpp"
#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ApprovalNotificationsButton.hpp"
#include "ui/Card.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/SettingsParts.hpp"
#include "ui/SettingsRules.hpp"
#include "ui/SettingsView.hpp"
#include "ui/TextStyles.hpp"

#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace bw {
namespace {

// Whether this machine has a backup tool whose overdue backups can be alerted
// on: always on the preview's sample machine.
bool offersBackupAlert(const AppModel& model) {
    // Facilities can change while the pane is open, so alerts() asks again on each
    // facilitiesChanged.
    return model.isPreview() || model.facilities().has(Facility::backupTool);
}

} // namespace

// Model values reach the widgets through the `sync` closure and go back through the click and edit
// handlers, which call updateSettings. The port row is apart from both: settingsNumberRow gives it
// its own reading, writing and refreshing. The pane is returned without a parent, and makePane
// puts it in a card.
QWidget* SettingsView::fleet() {
    AppModel& model = in_.model;
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Card::spacing);
    auto* sharing = new SettingsToggle(QStringLiteral("Share this computer's status with my other computers"));
    auto* message = new CaptionText(QString());
    auto* name = new QLineEdit;
    name->setPlaceholderText(QStringLiteral("This computer"));
    name->setAccessibleName(QStringLiteral("Name of this computer"));
    name->setFixedWidth(210);
    // The row works in doubles, so the port is widened for display and rounded back for storage:
    // 8080 becomes 8080.0 and then 8080 again. The range starts at 1, which leaves out port 0.
    auto* port = settingsNumberRow(
        model, {QStringLiteral("Port (advanced)"), NumberRow::Kind::integer, 1, 65535, {}},
        [](const BWSettings& s) { return double(s.fleetPort()); },
        [](BWSettings& s, double v) { s.setFleetPort(wholeNumber(v)); });
    // Holds one issue label or none. The fixed container keeps the error's place at the end of the
    // column while the label inside is rebuilt.
    auto* error = new QWidget;
    auto* errorColumn = new QVBoxLayout(error);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    for (QWidget* part : {static_cast<QWidget*>(sharing), static_cast<QWidget*>(message),
                          static_cast<QWidget*>(mutedText(
                              QStringLiteral("Only paired computers on Tailscale can read this computer's status."))),
                          static_cast<QWidget*>(new Divider),
                          settingsRow({bodyText(QStringLiteral("Name of this computer")), nullptr, name}),
                          static_cast<QWidget*>(port), error})
        column->addWidget(part);

    // The widget pointers are copied because the closure outlives this call; `model` refers to the
    // AppModel itself, not to the local name.
    auto sync = [=, this, &model] {
        {
            // Holds back the toggled signal of a change made by the program. The handler that
            // saves listens to clicked, which setChecked does not emit, so a refresh is not
            // written back as a user's choice.
            const QSignalBlocker quiet(sharing);
            sharing->setChecked(model.settings().fleetSharing());
        }
        message->setText(QString::fromStdString(model.sharingMessage()));
        const QString label = QString::fromStdString(model.settings().fleetLabel());
        // Setting the text moves the cursor to the end. When typing in the middle of the name
        // leads back here through settingsChanged, the field already matches the stored label and
        // is left alone.
        if (name->text() != label) {
            const QSignalBlocker quiet(name);
            name->setText(label);
        }
        // takeAt hands over the layout item, so both the item and its widget have to be deleted
        // here. It returns null once the layout is empty, which ends the loop.
        while (QLayoutItem* item = errorColumn->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (model.fleetError()) {
            auto* label = new IssueLabel(QString::fromStdString(*model.fleetError()), true);
            errorColumn->addWidget(label);
            // A label made on a later sync misses the colouring the view gave the pane when it was
            // opened, so it gets the appearance here.
            applyAppearance(label, appearance());
        }
        error->setVisible(model.fleetError().has_value());
    };
    sync();
    // With `pane` as the context object, these connections end when the pane is deleted on a tab
    // change, and `sync` no longer runs on its widgets.
    connect(&model, &AppModel::settingsChanged, pane, sync);
    connect(&model, &AppModel::sharingStatusChanged, pane, sync);
    connect(&model, &AppModel::fleetErrorChanged, pane, sync);
    connect(sharing, &QCheckBox::clicked, pane, [&model](bool on) {
        model.updateSettings([on](BWSettings& s) { s.setFleetSharing(on); }, UnreadableStore::setAside);
    });
    // Every edit is written as typed: no trimming, no limit.
    connect(name, &QLineEdit::textEdited, pane, [&model](const QString& text) {
        // The change function refers to this local and moves from it, so it has to run before the
        // slot returns, and only once.
        std::string label = text.toStdString();
        model.updateSettings([&label](BWSettings& s) { s.setFleetLabel(std::move(label)); }, UnreadableStore::setAside);
    });
    return pane;
}

// The number rows refresh themselves, so `sync` here covers just the three switches and the
// visibility of the backup part. The notification button follows neither: its state is set once
// below and again after each answer.
QWidget* SettingsView::alerts() {
    AppModel& model = in_.model;
    // Zero is a valid entry for both space limits because it is their off value; they have no
    // switch of their own.
    auto* size = settingsNumberRow(
        model, {QStringLiteral("Size"), NumberRow::Kind::decimal, 0, 1'000'000, QStringLiteral("GB")},
        [](const BWSettings& s) { return s.alertLowSpaceGB(); },
        [](BWSettings& s, double v) { s.setAlertLowSpaceGB(v); });
    auto* share = settingsNumberRow(
        model, {QStringLiteral("Share of disk"), NumberRow::Kind::decimal, 0, 100, QStringLiteral("%")},
        [](const BWSettings& s) { return s.alertLowSpacePercent(); },
        [](BWSettings& s, double v) { s.setAlertLowSpacePercent(v); });
    auto* runaway = new SettingsToggle(QStringLiteral("Runaway processes"));
    auto* longRunning = new SettingsToggle(QStringLiteral("Long-running processes"));
    // The upper bound is one week: 7 × 24 × 60 = 10,080 minutes.
    auto* offline = settingsNumberRow(
        model,
        {QStringLiteral("A paired computer is offline for"), NumberRow::Kind::integer, 0, 10'080,
         QStringLiteral("minutes")},
        [](const BWSettings& s) { return double(s.alertPeerOfflineMinutes()); },
        [](BWSettings& s, double v) { s.setAlertPeerOfflineMinutes(wholeNumber(v)); });
    auto* backup = new SettingsToggle(QStringLiteral("Backup overdue"));
    // Starts at 1, unlike the limits above, since the switch over it turns this alert off.
    auto* days = settingsNumberRow(
        model, {QStringLiteral("No backup for"), NumberRow::Kind::integer, 1, 3650, QStringLiteral("days")},
        [](const BWSettings& s) { return double(s.backupWarningDays()); },
        [](BWSettings& s, double v) { s.setBackupAlertDays(wholeNumber(v)); });
    // Kept in a variable so that `sync` can hide it with the two backup rows; otherwise a line
    // with nothing under it would stay.
    auto* backupDivider = new Divider;
    auto* limits = new Card;
    for (QWidget* part :
         {static_cast<QWidget*>(paneHeading(QStringLiteral("Alert when available space is below"))),
          static_cast<QWidget*>(size), static_cast<QWidget*>(share),
          static_cast<QWidget*>(
              mutedText(QStringLiteral("Either limit can trigger an alert. A limit of zero turns it off."))),
          static_cast<QWidget*>(new Divider), static_cast<QWidget*>(runaway), static_cast<QWidget*>(longRunning),
          static_cast<QWidget*>(offline),
          static_cast<QWidget*>(mutedText(QStringLiteral("Set minutes to zero to turn off offline alerts."))),
          static_cast<QWidget*>(backupDivider), static_cast<QWidget*>(backup), static_cast<QWidget*>(days)})
        limits->addContent(part);

    auto* allow = new ActionButton(QStringLiteral("Allow notifications"));
    auto* notifications = new Card;
    notifications->addContent(
        bodyText(QStringLiteral("Brimwell sends local notifications at most once every six hours per condition.")));
    // Added through the layout to pass an alignment, which keeps the button at its own width on
    // the left. It then takes the card's appearance explicitly.
    notifications->contentLayout()->addWidget(allow, 0, Qt::AlignLeft);
    allow->setAppearance(notifications->appearance());

    auto sync = [=, &model] {
        const QSignalBlocker a(runaway), b(longRunning), c(backup);
        runaway->setChecked(model.settings().alertRunaway());
        longRunning->setChecked(model.settings().alertLongRunning());
        // Without a stored choice the switch follows the backup status, which is why backupChanged
        // also runs `sync`: a backup found to be configured turns it on. A stored choice wins over
        // that status.
        backup->setChecked(SettingsRules::backupAlertShown(model.settings(), model.backup()));
        const bool offered = offersBackupAlert(model);
        for (QWidget* part :
             {static_cast<QWidget*>(backupDivider), static_cast<QWidget*>(backup), static_cast<QWidget*>(days)})
            part->setVisible(offered);
    };
    sync();
    connect(&model, &AppModel::settingsChanged, limits, sync);
    connect(&model, &AppModel::backupChanged, limits, sync);
    connect(&model, &AppModel::facilitiesChanged, limits, sync);
    connect(runaway, &QCheckBox::clicked, limits, [&model](bool on) {
        model.updateSettings([on](BWSettings& s) { s.setAlertRunaway(on); }, UnreadableStore::setAside);
    });
    connect(longRunning, &QCheckBox::clicked, limits, [&model](bool on) {
        model.updateSettings([on](BWSettings& s) { s.setAlertLongRunning(on); }, UnreadableStore::setAside);
    });
    connect(backup, &QCheckBox::clicked, limits, [&model](bool on) {
        model.updateSettings([on](BWSettings& s) { s.setBackupAlertEnabled(on); }, UnreadableStore::setAside);
    });
    // Nothing is left to allow once notifications are allowed: the button
    // goes, also from a pane opened after the answer, which starts from the
    // last answer known and says it in the status line.
    const std::string allowed(notificationAccessText(NotificationAccess::allowed));
    const std::optional<std::string> known = NotificationPermission::of(model).known();
    // This message survives the opening of the pane because setTab clears the status line before
    // it calls makePane, not after.
    if (known) setStatus(QString::fromStdString(*known));
    // An empty optional is unequal to any string, so the button also shows while no answer is
    // known.
    allow->setVisible(known != allowed);
    // The answer may arrive after the tab has changed or the window has closed. The click
    // connection ends with the card, but the callback given to the model does not, so it checks
    // these pointers, which turn null when their widgets are deleted.
    QPointer<SettingsView> self(this);
    QPointer<ActionButton> button(allow);
    connect(allow, &ActionButton::clicked, notifications, [self, button, allowed, &model] {
        model.allowNotifications([self, button, allowed, &model] {
            // The callback has no argument; the answer is read from the model's notice. With no
            // notice the text is empty, and setStatus hides the line.
            const std::string answer = model.notice().value_or(std::string());
            if (self) self->setStatus(QString::fromStdString(answer));
            if (button) button->setVisible(answer != allowed);
        });
    });

    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(limits);
    column->addWidget(notifications);
    return pane;
}

} // namespace bw
