/*
 * Shows one settings pane at a time in a scrolling column, under a status line shared by all
 * panes. makePane builds a pane from scratch on each tab change, and setTab deletes the one before
 * it. Within a pane, a `sync` closure or a refresh call copies state from the model, the updater
 * or this view into the widgets, and user actions are written back to the same source, whose
 * signal brings the result round again. Login and command-line states are kept in the view,
 * because they come from the desktop and are read when the window is shown.
 */
#include "ui/SettingsView.hpp"

#include "app/AppModel.hpp"
#include "app/Updates.hpp"
#include "ui/AboutPanel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/Confirmation.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/ListEditors.hpp"
#include "ui/NumberRow.hpp"
#include "ui/PackageUpdatesSetting.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ScrollingPage.hpp"
#include "ui/SettingsParts.hpp"
#include "ui/TextStyles.hpp"

#include <QFrame>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace bw {
namespace {

// A column of widgets, `spacing` apart, that the pane switch shows as a pane.
QWidget* paneColumn(std::initializer_list<QWidget*> parts, int spacing = 12) {
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (QWidget* part : parts) column->addWidget(part);
    return pane;
}

Card* cardOf(std::initializer_list<QWidget*> parts) {
    auto* card = new Card;
    for (QWidget* part : parts) card->addContent(part);
    return card;
}

// The list is read from the settings at each call, not copied once, and an edit replaces the whole
// list. Both functions refer to the model, so it has to outlive the editor that holds them.
ListBinding neverTouchBinding(AppModel& model) {
    return {[&model] { return model.settings().neverTouch(); },
            [&model](std::vector<std::string> paths) {
                model.updateSettings([&paths](BWSettings& s) { s.setNeverTouch(std::move(paths)); },
                                     UnreadableStore::setAside);
            }};
}

ListBinding projectRootsBinding(AppModel& model) {
    return {[&model] { return model.settings().projectRoots(); },
            [&model](std::vector<std::string> paths) {
                model.updateSettings([&paths](BWSettings& s) { s.setProjectRoots(std::move(paths)); },
                                     UnreadableStore::setAside);
            }};
}

} // namespace

// The column has a fixed order: status line at index 0, pane at 1, stretch last. The status line
// has to exist before makePane runs, because alerts() may call setStatus while it builds.
SettingsView::SettingsView(SettingsInputs inputs, SettingsTab tab, QWidget* parent)
    : ThemedWidget(parent), in_(inputs), tab_(tab) {
    scroll_ = fillWithScrollArea(this);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    // Lets the background drawn by paintEvent show through the scrolled content.
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(spacing);
    statusLine_ = new StyledText(QString(), TextStyle::of(Theme::callout(), Theme::muted), content);
    statusLine_->hide();
    column_->addWidget(statusLine_);
    column_->addStretch(1);
    scroll_->setWidget(content);
    // A rendered window gets fixed states, so its picture does not depend on the machine. They are
    // set before makePane so that the pane's first sync already sees them.
    if (in_.rendering) {
        loginStatus_ = MacActions::LoginStatus::requiresApproval;
        cliState_ = MacActions::CLIState::installed();
    }
    pane_ = makePane(tab_);
    column_->insertWidget(1, pane_);
    applyAppearanceToChildren(this, appearance());
    // A change that was not saved says so here, where it was made; the next
    // save that works takes the sentence away.
    connect(&in_.model, &AppModel::settingsSaveErrorChanged, this, [this] {
        const auto& failure = in_.model.settingsSaveError();
        if (failure) {
            setStatus(QString::fromStdString(*failure));
        } else if (!shownSaveError_.isEmpty() && status_ == shownSaveError_) {
            setStatus(QString());
        }
        // Updated last, since the test above needs the sentence shown before this change.
        shownSaveError_ = failure ? QString::fromStdString(*failure) : QString();
    });
}

void SettingsView::setTab(SettingsTab tab) {
    if (tab == tab_ && pane_) return;
    tab_ = tab;
    // Comes before makePane: the Alerts pane may set a status of its own while it is built, and
    // clearing afterwards would erase it.
    setStatus(QString());
    QWidget* old = pane_;
    pane_ = makePane(tab_);
    // The new pane takes index 1 and pushes the old one to 2 until it is deleted, which also takes
    // it out of the layout.
    column_->insertWidget(1, pane_);
    applyAppearance(pane_, appearance());
    delete old; // tabs change from the toolbar or the shell, never from inside a pane
    scroll_->verticalScrollBar()->setValue(0);
}

void SettingsView::setStatus(QString status) {
    status_ = std::move(status);
    statusLine_->setText(status_);
    // An empty line is hidden, so it takes no height or spacing above the pane.
    statusLine_->setVisible(!status_.isEmpty());
}

void SettingsView::setLoginStatus(MacActions::LoginStatus status) {
    loginStatus_ = status;
    // Emitted even when the status is unchanged. The General pane relies on this to put its check
    // box back after a failed change.
    Q_EMIT loginStatusChanged();
}

void SettingsView::refreshLoginStatus() {
    // Tested before the preview case, so that a rendered preview still gets the approval state. A
    // preview that is not rendered keeps the status it has, and the desktop is not asked.
    if (in_.rendering) {
        setLoginStatus(MacActions::LoginStatus::requiresApproval);
        return;
    }
    if (in_.model.isPreview()) return;
    setLoginStatus(in_.desktop.loginStatus());
}

void SettingsView::setCliState(MacActions::CLIState state) {
    cliState_ = std::move(state);
    Q_EMIT cliStateChanged();
}

void SettingsView::probeCLI() { setCliState(in_.desktop.cliState()); }

QMessageBox* SettingsView::askInstall() {
    // install() is only handed over here as the action of the prompt; this function itself creates
    // no link.
    installPrompt_ = confirm(this,
                             {QStringLiteral("Install the command-line tool?"),
                              QStringLiteral("Brimwell adds one link, ~/.local/bin/brimwell, that points to this app. "
                                             "Nothing else changes."),
                              QStringLiteral("Install")},
                             [this] { install(); });
    return installPrompt_;
}

void SettingsView::install() {
    if (const std::optional<std::string> failure = in_.desktop.installCLI())
        setStatus(QString::fromStdString(*failure));
    // Runs after failure as well as success, so the state shown is what the desktop finds and not
    // what the install was meant to do.
    probeCLI();
}

// The login entry can be changed outside the app while another window is in front, so it is read
// again on return.
void SettingsView::applicationBecameActive() { refreshLoginStatus(); }

void SettingsView::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show made by the program reads the states again.
    if (event->spontaneous()) return;
    refreshLoginStatus();
    if (in_.rendering) setCliState(MacActions::CLIState::installed());
    else probeCLI();
}

void SettingsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(Theme::background));
}

// The panes have different outer shapes: fleet() returns a bare column and is wrapped in a card
// here, while general(), alerts(), watch() and updatesPane() bring their own cards. The caller has
// to insert the result into the column and delete it later.
QWidget* SettingsView::makePane(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general: return general();
    case SettingsTab::pins: return pathPane(false);
    case SettingsTab::projects: return pathPane(true);
    case SettingsTab::watch: return watch();
    case SettingsTab::alerts: return alerts();
    case SettingsTab::fleet: return cardOf({fleet()});
    case SettingsTab::agents: return agents();
    case SettingsTab::updates: return updatesPane();
    case SettingsTab::about: return new AboutPanel;
    }
    return general();
}

QWidget* SettingsView::general() {
    AppModel& model = in_.model;
    auto* showInPanel = new SettingsToggle(QStringLiteral("Show in panel"));
    auto* showSize = new SettingsToggle(QStringLiteral("Show available space in panel"));
    auto* login = new SettingsToggle(QStringLiteral("Launch at login"));
    auto* approval = mutedText(QStringLiteral("Needs approval in Startup Applications"));
    // Only a rendered window shows this row: an autostart entry needs no approval.
    auto* openStartup = new ActionButton(QStringLiteral("Open Startup Applications"));
    connect(openStartup, &ActionButton::clicked, this, [this] { in_.desktop.openStartupApplications(); });
    auto* approvalRow = settingsRow({approval, openStartup, nullptr});
    auto* card = cardOf({showInPanel, showSize, new Divider, login, approvalRow});
    auto sync = [=, this, &model] {
        // Quiets the three boxes while they are set from stored values. The handlers below use
        // clicked, so only a user's action saves anything.
        const QSignalBlocker a(showInPanel), b(showSize), c(login);
        showInPanel->setChecked(model.settings().showInMenuBar());
        showSize->setChecked(model.showMenuSize());
        // The size is part of the panel item, so the box is greyed while the item is off, but its
        // tick stays as stored.
        showSize->setEnabled(model.settings().showInMenuBar());
        login->setChecked(loginStatus_ == MacActions::LoginStatus::enabled);
        // A preview cannot change the login entry; a rendered one draws the box enabled all the
        // same.
        login->setEnabled(!model.isPreview() || in_.rendering);
        // The button opens the desktop's panel: no row where there is none.
        approvalRow->setVisible(loginStatus_ == MacActions::LoginStatus::requiresApproval &&
                                (model.isPreview() || model.facilities().has(Facility::loginItemsFix)));
    };
    sync();
    connect(&model, &AppModel::settingsChanged, card, sync);
    connect(&model, &AppModel::showMenuSizeChanged, card, sync);
    // The login status belongs to this view and not to the model, so it needs its own connection.
    // `card` as the context ends all four when the pane is deleted.
    connect(this, &SettingsView::loginStatusChanged, card, sync);
    connect(&model, &AppModel::facilitiesChanged, card, sync);
    connect(showInPanel, &QCheckBox::clicked, card, [&model](bool on) {
        model.updateSettings([on](BWSettings& s) { s.setShowInMenuBar(on); }, UnreadableStore::setAside);
    });
    connect(showSize, &QCheckBox::clicked, card,
            [&model](bool on) { model.setShowMenuSize(on, UnreadableStore::setAside); });
    connect(login, &QCheckBox::clicked, card, [this](bool on) {
        if (const std::optional<std::string> failure = in_.desktop.setLogin(on))
            setStatus(QString::fromStdString(*failure));
        // The click has already flipped the box. Reading the real status and announcing it makes
        // `sync` set the box to what the desktop reports, so after a failed change it goes back.
        setLoginStatus(in_.desktop.loginStatus());
    });
    return paneColumn({card});
}

// Serves two tabs. Never touch is the list alone; Projects adds two number rows under its list,
// each in its own card.
QWidget* SettingsView::pathPane(bool projects) {
    AppModel& model = in_.model;
    PathList* list =
        projects
            ? new PathList(QStringLiteral("Brimwell looks for build folders and Git worktrees under these folders."),
                           projectRootsBinding(model), true, in_.desktop)
            : new PathList(QStringLiteral("Brimwell skips these files and folders during cleanup."),
                           neverTouchBinding(model), false, in_.desktop);
    // The list is told to read its binding again on every settings change, so edits made elsewhere
    // appear while the pane is open.
    connect(&model, &AppModel::settingsChanged, list, [list] { list->refresh(); });
    if (!projects) return list;
    auto* age = settingsNumberRow(
        model, {QStringLiteral("Minimum build folder age"), NumberRow::Kind::integer, 1, 3650, QStringLiteral("days")},
        [](const BWSettings& s) { return double(s.buildFolderMinAgeDays()); },
        [](BWSettings& s, double v) { s.setBuildFolderMinAgeDays(wholeNumber(v)); });
    auto* sessions = settingsNumberRow(
        model,
        {QStringLiteral("List agent sessions older than"), NumberRow::Kind::integer, 1, 3650, QStringLiteral("days")},
        [](const BWSettings& s) { return double(s.sessionRetentionDays()); },
        [](BWSettings& s, double v) { s.setAgentSessionAgeDays(wholeNumber(v)); });
    return paneColumn({list, cardOf({age}), cardOf({sessions})}, spacing);
}

QWidget* SettingsView::watch() {
    AppModel& model = in_.model;
    // A decimal row, so parts of an hour are allowed: the minimum of 0.1 hours is 6 minutes.
    auto* hours = settingsNumberRow(
        model,
        {QStringLiteral("Flag long-running processes after"), NumberRow::Kind::decimal, 0.1, 8760,
         QStringLiteral("hours")},
        [](const BWSettings& s) { return s.longRunningHours(); },
        [](BWSettings& s, double v) { s.setLongRunningHours(v); });
    auto* percent = settingsNumberRow(
        model,
        {QStringLiteral("Flag runaway processes above"), NumberRow::Kind::decimal, 1, 10000, QStringLiteral("% CPU")},
        [](const BWSettings& s) { return s.runawayPercent(); },
        [](BWSettings& s, double v) { s.setRunawayPercent(v); });
    auto* minutes = settingsNumberRow(
        model, {QStringLiteral("Sustained CPU time"), NumberRow::Kind::integer, 1, 1440, QStringLiteral("minutes")},
        [](const BWSettings& s) { return double(s.runawayMinutes()); },
        [](BWSettings& s, double v) { s.setRunawayMinutes(wholeNumber(v)); });
    // The binding works like those of the path lists: a fresh read at each call, and a write that
    // replaces all names at once.
    auto* ignore =
        new IgnoreList({[&model] { return model.settings().processIgnoreList(); },
                        [&model](std::vector<std::string> names) {
                            model.updateSettings([&names](BWSettings& s) { s.setProcessIgnoreList(std::move(names)); },
                                                 UnreadableStore::setAside);
                        }});
    connect(&model, &AppModel::settingsChanged, ignore, [ignore] { ignore->refresh(); });
    return paneColumn(
        {cardOf({hours, percent, minutes}),
         cardOf({paneHeading(QStringLiteral("Ignored process names")),
                 mutedText(QStringLiteral("Watch skips these names when it flags processes.")), ignore})});
}

// The upper card reads from and writes to Updates, not the settings, so it listens to that
// object's signals. Package updates have their own widget and card, which this `sync` does not
// touch.
QWidget* SettingsView::updatesPane() {
    Updates& updates = in_.updates;
    auto* automatic = new SettingsToggle(QStringLiteral("Check for updates automatically"));
    auto* check = new ActionButton(QStringLiteral("Check now"));
    auto* unavailable = mutedText(QStringLiteral("Updates are unavailable in this build."));
    auto* result = new StyledText(QString(), TextStyle::of(Theme::caption()));
    auto* card = cardOf({paneHeading(QStringLiteral("Brimwell updates"), 17), automatic,
                         settingsRow({check, unavailable, result, nullptr})});
    auto sync = [=, &updates] {
        const QSignalBlocker quiet(automatic);
        automatic->setChecked(updates.automaticallyChecks());
        // Where updates are not enabled, both controls are greyed and the sentence beside the
        // button says why.
        automatic->setEnabled(updates.enabled());
        check->setEnabled(updates.enabled());
        unavailable->setVisible(!updates.enabled());
        // Before a check there is no result: the text is emptied and the label hidden, so it
        // leaves no gap in the row.
        result->setText(QString::fromStdString(updates.checkResult().value_or(std::string())));
        result->setVisible(updates.checkResult().has_value());
    };
    sync();
    connect(&updates, &Updates::checkResultChanged, card, sync);
    connect(&updates, &Updates::automaticallyChecksChanged, card, sync);
    connect(automatic, &QCheckBox::clicked, card, [&updates](bool on) { updates.setAutomaticallyChecks(on); });
    // Nothing is returned here; the outcome arrives through checkResultChanged, which runs `sync`.
    connect(check, &ActionButton::clicked, card, [&updates] { updates.check(); });
    auto* packages = new Card;
    packages->addContent(new PackageUpdatesSetting(in_.model));
    return paneColumn({card, packages}, spacing);
}

} // namespace bw
