#include "ui/SettingsView.hpp"

#include "../app/PrivateBus.hpp"
#include "SettingsFixture.hpp"
#include "ShownTexts.hpp"
#include "app/AlertCenter.hpp"
#include "app/AppModel.hpp"
#include "model/AppInfo.hpp"
#include "model/FileUserDefaults.hpp"
#include "support/TempDir.hpp"
#include "ui/AboutPanel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/AppDelegate.hpp"
#include "ui/ApprovalNotificationsButton.hpp"
#include "ui/FullDiskAccessButton.hpp"
#include "ui/ListEditors.hpp"
#include "ui/NumberRow.hpp"
#include "ui/OnboardingView.hpp"
#include "ui/PackageUpdatesSetting.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/SettingsRules.hpp"
#include "ui/SettingsWindow.hpp"
#include "ui/Sheet.hpp"
#include "ui/TextStyles.hpp"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace bw {
namespace {

using test::SettingsFixture;
using test::textsIn;

QAbstractButton* buttonIn(QWidget* root, const QString& title) {
    QCoreApplication::processEvents(); // widgets added to a shown parent show later
    // Visibility is judged relative to `root`, so this also works for a view that was never shown,
    // while buttons hidden inside it are passed over. The first exact match is returned, and null
    // when there is none.
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->text() == title && b->isVisibleTo(root)) return b;
    return nullptr;
}

// Redirects HOME to a temporary folder for as long as the object lives. The folder is declared
// first because the variable takes its path, and the reverse order of destruction ends the
// override before the folder object goes.
struct AgentsHome {
    test::TempDir home;
    test::ScopedEnv homeVar{"HOME", home.path().c_str()};
    std::string link() const { return home.path() + "/.local/bin/brimwell"; }
    void makeBin() const { std::filesystem::create_directories(home.path() + "/.local/bin"); }
};

TEST(SettingsView, TheLinkStatesInstallAndTheirTexts) {
    SettingsFixture f;
    AgentsHome h;
    SettingsView view(f.inputs(), SettingsTab::agents);
    view.show();
    // The new home has no .local/bin yet, so a missing folder has to read as not installed and not
    // as an error.
    EXPECT_EQ(view.cliState(), MacActions::CLIState::notInstalled());
    ASSERT_NE(buttonIn(view.pane(), QStringLiteral("Install command-line tool")), nullptr);

    // A regular file: reported, never replaced.
    h.makeBin();
    { std::ofstream(h.link()) << "mine"; }
    // The temporary stream has closed by now, so "mine" is on disk. The content is read again
    // after the attempt, because the state alone would not show that the file was left untouched.
    view.install();
    EXPECT_EQ(view.status(), QStringLiteral("A file already exists at ~/.local/bin/brimwell."));
    EXPECT_EQ(view.cliState(), MacActions::CLIState::otherFile());
    std::ifstream kept(h.link());
    std::string content((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(content, "mine");
    QCoreApplication::processEvents();
    EXPECT_TRUE(
        textsIn(view.pane())
            .contains(QStringLiteral("A different file is at ~/.local/bin/brimwell. Brimwell does not replace it.")));

    // A relative link: its text as stored; "Check again" reads it.
    std::filesystem::remove(h.link());
    // Nothing exists at the link's target. The state therefore has to come from the text stored in
    // the link; following it would find no file.
    std::filesystem::create_symlink("../elsewhere/brimwell", h.link());
    buttonIn(view.pane(), QStringLiteral("Check again"))->click();
    EXPECT_EQ(view.cliState(), MacActions::CLIState::otherCopy("../elsewhere/brimwell"));

    // A link to this executable is installed: badge and both terminal lines.
    std::filesystem::remove(h.link());
    std::filesystem::create_symlink(*MacActions::executablePath(), h.link());
    // The link was changed behind the view's back, so the view learns of it only through this new
    // probe. The events are then processed so that the pane's new widgets count as visible.
    view.probeCLI();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.cliState(), MacActions::CLIState::installed());
    const QStringList texts = textsIn(view.pane());
    EXPECT_TRUE(texts.contains(QStringLiteral("Installed")));
    EXPECT_TRUE(texts.contains(QStringLiteral("brimwell status")));
    EXPECT_TRUE(texts.contains(QString::fromStdString(f.desktop.pathFixCommand())));
    // In live mode the terminal button copies and opens the terminal.
    buttonIn(view.pane(), QStringLiteral("Copy and open Terminal"))->click();
    EXPECT_EQ(f.desktop.calls.back(), "openTerminal brimwell status");
}

TEST(SettingsView, TheInstallAlertAsksFirst) {
    SettingsFixture f;
    AgentsHome h;
    SettingsView view(f.inputs(), SettingsTab::agents);
    view.show();
    QMessageBox* box = view.askInstall();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Install the command-line tool?"));
    // Cancels through the button if the box has one and otherwise by rejecting it. The desktop
    // must have recorded no call after either.
    box->button(QMessageBox::Cancel) ? box->button(QMessageBox::Cancel)->click() : box->reject();
    EXPECT_TRUE(f.desktop.calls.empty());
    // Calls the install step directly, past the question. The folder .local/bin was not made
    // beforehand here, so the link read below also shows that installing creates it.
    view.install();
    EXPECT_EQ(f.desktop.calls.back(), "installCLI");
    EXPECT_EQ(view.cliState(), MacActions::CLIState::installed());
    EXPECT_TRUE(view.status().isEmpty());
    EXPECT_EQ(std::filesystem::read_symlink(h.link()).string(), *MacActions::executablePath());
}

TEST(SettingsView, AccessChoiceAndAHeldPermissionAnswer) {
    SettingsFixture f;
    SettingsView view(f.inputs(), SettingsTab::agents);
    QCheckBox* mayAsk = nullptr;
    for (QCheckBox* c : view.pane()->findChildren<QCheckBox*>())
        if (c->text() == QStringLiteral("Agents may ask to move items to Trash")) mayAsk = c;
    ASSERT_NE(mayAsk, nullptr);
    EXPECT_FALSE(mayAsk->isEnabled());
    // With access at its initial setting the pane has no approval button at all, which is why the
    // later notification tests raise the access before they look for one.
    EXPECT_EQ(view.pane()->findChild<ApprovalNotificationsButton*>(), nullptr);
    buttonIn(view.pane(), QStringLiteral("Status and plans"))->click();
    EXPECT_EQ(f.settings().agentAccess(), AgentAccess::statusAndPlans);
    // The pointer was taken before the access changed, so the pane has to update this check box in
    // place; rebuilding it would leave the pointer dangling.
    EXPECT_TRUE(mayAsk->isEnabled());
    // The tags are part of the expected text, so the message has to reach the pane exactly as
    // given.
    f.model->setAgentError(std::string("Brimwell could not start the agent socket. <b>busy</b>"));
    EXPECT_TRUE(
        textsIn(view.pane()).contains(QStringLiteral("Brimwell could not start the agent socket. <b>busy</b>")));

    // A held answer: the button waits; a status answer asked before the press is dropped.
    NotificationPermission::Answer held;
    NotificationPermission::StatusAnswer heldStatus;
    ApprovalNotificationsButton button({[&](NotificationPermission::Answer a) { held = std::move(a); },
                                        [&](NotificationPermission::StatusAnswer a) { heldStatus = std::move(a); }});
    // Both answers are only stored, so the test decides when each arrives. This request stays
    // open, with the button disabled, until `held` is called.
    button.press();
    EXPECT_TRUE(button.requesting());
    EXPECT_FALSE(button.button()->isEnabled());
    EXPECT_EQ(button.line()->text(), QStringLiteral("Waiting for notification permission..."));
    held("Allow Brimwell notifications in Settings.");
    EXPECT_EQ(button.result(), "Allow Brimwell notifications in Settings.");
    // Becoming active asks for the status, and the press after it starts a newer request. If the
    // late status were accepted, the button would stop waiting while its own request was still
    // unanswered.
    button.applicationBecameActive();
    ASSERT_TRUE(heldStatus);
    button.press(); // a new request before the status answer
    heldStatus(std::string("Notifications are allowed."));
    EXPECT_TRUE(button.requesting());
    held("Notifications are allowed.");
    EXPECT_EQ(button.result(), "Notifications are allowed.");
    // Nothing is left to allow: the button goes, and comes back once a status says otherwise.
    EXPECT_FALSE(button.button()->isVisibleTo(&button));
    EXPECT_TRUE(button.line()->isVisibleTo(&button));
    // This time no press comes between the question and its answer, so the status is taken and the
    // button returns.
    button.applicationBecameActive();
    heldStatus(std::string("Allow Brimwell notifications in Settings."));
    EXPECT_EQ(button.line()->text(), QStringLiteral("Allow Brimwell notifications in Settings."));
    EXPECT_TRUE(button.button()->isVisibleTo(&button));
}

// Settings and the banner say what the desktop's notification service does,
// on a bus of the test's own with stand-in services: one the bus cannot start
// or one that never answers is no service; only a running service that
// refuses leaves something to allow.
TEST(SettingsView, NotificationTextsFollowWhatTheServiceDoes) {
    SettingsFixture f;
    // Without this access the Agents pane would have no approval button, and the second half of
    // each round could not run.
    f.model->updateSettings([](BWSettings& s) { s.setAgentAccess(AgentAccess::statusAndPlans); });
    const std::string none = "No notification service is running on this desktop.";
    struct Row {
        const char* what;
        std::function<void(test::PrivateBus&, test::FakeNotifications&)> setup;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"a service whose program fails",
         [](test::PrivateBus& bus, test::FakeNotifications&) {
             // The bus knows the name and can try to start it, but the program exits at once with
             // a failure. This differs from a name the bus has never heard of, yet has to give the
             // same text.
             bus.addService("org.freedesktop.Notifications", "/bin/false");
         },
         none},
        {"a service that kills itself",
         [](test::PrivateBus& bus, test::FakeNotifications&) {
             bus.addService("org.freedesktop.Notifications", "/bin/sh -c 'kill -KILL $$'");
         },
         none},
        {"a service that never answers",
         [](test::PrivateBus& bus, test::FakeNotifications& standIn) {
             standIn.silent = true;
             ASSERT_TRUE(standIn.serve(bus, QStringLiteral("silent")));
         },
         none},
        {"a service that refuses",
         [](test::PrivateBus& bus, test::FakeNotifications& standIn) {
             // The service is running and replies, but with an error. That is what separates this
             // row from the silent one, where no reply comes before the timeout.
             standIn.refuseCapabilities = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
             ASSERT_TRUE(standIn.serve(bus, QStringLiteral("refusing")));
         },
         "Allow Brimwell notifications in Settings."},
        {"a service that answers",
         [](test::PrivateBus& bus, test::FakeNotifications& standIn) {
             ASSERT_TRUE(standIn.serve(bus, QStringLiteral("answering")));
         },
         "Notifications are allowed."},
    };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::PrivateBus bus;
        ASSERT_TRUE(bus.ready());
        test::FakeNotifications standIn;
        row.setup(bus, standIn);
        AlertCenter::Options options;
        // Qt keeps D-Bus connections in a process-wide table by name, so every round uses a new
        // one: settings-alerts-1 for the first row up to settings-alerts-5 for the last.
        const QString connection = QStringLiteral("settings-alerts-%1").arg(++round);
        options.bus = [&bus, connection] { return bus.connect(connection); };
        options.timeoutMilliseconds = 300; // the stand-in that never answers stays quick
        f.model->setNotifications(std::make_shared<AlertCenter>(f.store, options));

        SettingsView alerts(f.inputs(), SettingsTab::alerts);
        buttonIn(alerts.pane(), QStringLiteral("Allow notifications"))->click();
        // The answer arrives through the event loop. A new view's status line is empty, so the
        // first text in it marks the end of the request.
        ASSERT_TRUE(f.world.runUntil([&] { return !alerts.status().isEmpty(); }));
        EXPECT_EQ(alerts.status().toStdString(), row.text);
        EXPECT_EQ(f.model->notice(), row.text); // the banner's text

        // A second view over the same model has to reach the same sentence by its own path: here
        // the button keeps the answer in its own line, not in the view's status.
        SettingsView agents(f.inputs(), SettingsTab::agents);
        auto* approval = agents.pane()->findChild<ApprovalNotificationsButton*>();
        ASSERT_NE(approval, nullptr);
        approval->press();
        ASSERT_TRUE(f.world.runUntil([&] { return !approval->requesting(); }));
        EXPECT_EQ(approval->line()->text().toStdString(), row.text);
        // The button goes only when notifications are allowed. It stays for a refusal and also
        // when there is no service, so the user can try again.
        EXPECT_EQ(approval->button()->isVisibleTo(approval), row.text != "Notifications are allowed.");
    }
}

// Once the service answers, nothing is left to allow, whichever tab asked:
// Alerts says "Notifications are allowed." in the status line and Agents
// under its button's place, neither with an allow button, and so again each
// time a tab, or Settings itself, is opened again.
TEST(SettingsView, AllowButtonsStayGoneOnceNotificationsAreAllowed) {
    const std::string allowed = "Notifications are allowed.";
    for (const SettingsTab asking : {SettingsTab::alerts, SettingsTab::agents}) {
        SCOPED_TRACE(asking == SettingsTab::alerts ? "asked on Alerts" : "asked on Agents");
        SettingsFixture f;
        f.model->updateSettings([](BWSettings& s) { s.setAgentAccess(AgentAccess::statusAndPlans); });
        test::PrivateBus bus;
        ASSERT_TRUE(bus.ready());
        test::FakeNotifications standIn;
        // The enum value makes the connection names differ between the two rounds, since those
        // names are shared by the whole process.
        const QString round = QString::number(static_cast<int>(asking));
        ASSERT_TRUE(standIn.serve(bus, QStringLiteral("answering-") + round));
        AlertCenter::Options options;
        options.bus = [&bus, round] { return bus.connect(QStringLiteral("settings-allowed-") + round); };
        f.model->setNotifications(std::make_shared<AlertCenter>(f.store, options));

        SettingsWindow window(f.inputs(), asking);
        window.showAndRaise();
        // This reference is used again after the window has been closed and raised, so the window
        // has to keep the same view throughout.
        SettingsView& view = *window.view();
        if (asking == SettingsTab::alerts) {
            buttonIn(view.pane(), QStringLiteral("Allow notifications"))->click();
            ASSERT_TRUE(f.world.runUntil([&] { return !view.status().isEmpty(); }));
        } else {
            auto* approval = view.pane()->findChild<ApprovalNotificationsButton*>();
            ASSERT_NE(approval, nullptr);
            approval->button()->click();
            ASSERT_TRUE(f.world.runUntil([&] { return !approval->requesting(); }));
        }
        // Every tab other than Alerts is checked as if it were Agents, so call this only while one
        // of the two is selected. A failed ASSERT inside leaves just this lambda, and the test
        // goes on.
        auto expectAllowed = [&](const char* when) {
            SCOPED_TRACE(when);
            QCoreApplication::processEvents(); // widgets added to a shown pane show later
            if (view.tab() == SettingsTab::alerts) {
                EXPECT_EQ(view.status().toStdString(), allowed);
                EXPECT_EQ(buttonIn(view.pane(), QStringLiteral("Allow notifications")), nullptr);
            } else {
                auto* approval = view.pane()->findChild<ApprovalNotificationsButton*>();
                ASSERT_NE(approval, nullptr);
                EXPECT_EQ(approval->line()->text().toStdString(), allowed);
                EXPECT_TRUE(approval->line()->isVisibleTo(&view));
                EXPECT_EQ(buttonIn(view.pane(), QStringLiteral("Allow approval notifications")), nullptr);
            }
        };
        expectAllowed("answered");
        // Visits both tabs more than once, coming from each other and from tabs without an allow
        // button, so an answer remembered only by a pane's widgets would be lost on the way. The
        // last stop is Agents.
        for (const SettingsTab tab : {SettingsTab::general, SettingsTab::alerts, SettingsTab::agents,
                                      SettingsTab::alerts, SettingsTab::watch, SettingsTab::agents}) {
            window.select(tab);
            if (tab == SettingsTab::alerts || tab == SettingsTab::agents) expectAllowed("tab opened again");
        }
        window.close();
        window.showAndRaise();
        expectAllowed("Settings opened again");
        window.select(SettingsTab::alerts);
        expectAllowed("Alerts after Settings opened again");
    }
}

// A new user's road over a damaged settings file: the first change in Settings
// keeps the file beside and writes the record; a save that fails says so in
// the window until one works.
TEST(SettingsView, AChangeOverADamagedFileIsSavedAndAFailedSaveSaysSo) {
    test::TempDir dir;
    // The JSON breaks off inside a string, so the file exists and has content but cannot be
    // parsed. The same bytes are looked for later in the copy kept beside it.
    const std::string damaged = "{\"BWSettings.v1\":{\"agentAccess\":\"statu";
    const std::string path = dir.write("Brimwell/defaults.json", damaged);
    SettingsFixture f;
    f.model =
        std::make_unique<AppModel>(std::make_shared<test::ScriptedEngine>(), std::make_shared<PreviewFleetModel>(),
                                   std::make_shared<FileUserDefaults>(path), f.world.executor());
    SettingsView view(f.inputs(), SettingsTab::agents);
    // A second reader over the same path, so the expectations below look at what is stored on disk
    // and not at what the model holds in memory.
    FileUserDefaults file(path);
    f.model->setDidOnboard(true); // the damaged file takes no flag either
    EXPECT_EQ(f.model->errorMessage(), std::optional<std::string>(AppModel::settingsUnreadableNotSaved));

    // One press writes two things: the new access, and the onboarding flag that was refused a
    // moment ago. The model therefore has to hold the refused flag until a save succeeds.
    buttonIn(view.pane(), QStringLiteral("Status and plans"))->click();
    EXPECT_EQ(BWSettings::load(file).agentAccess(), AgentAccess::statusAndPlans);
    EXPECT_EQ(**file.value(AppModel::onboardedKey), "true");
    EXPECT_FALSE(f.model->errorMessage());
    EXPECT_FALSE(BWSettings::load(file).unreadablePolicy());
    std::ifstream kept(path + ".damaged");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);
    EXPECT_TRUE(view.status().isEmpty());

    // The file cannot be written (a folder took its place): the choice goes
    // back to the stored one beside the sentence.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    buttonIn(view.pane(), QStringLiteral("Status only"))->click();
    EXPECT_EQ(view.status(), QString::fromUtf8(AppModel::settingsNotSaved));
    EXPECT_EQ(f.settings().agentAccess(), AgentAccess::statusAndPlans);
    // The button pressed was "Status only", so the pane has to move the check mark back and not
    // merely leave the model unchanged.
    EXPECT_TRUE(buttonIn(view.pane(), QStringLiteral("Status and plans"))->isChecked());
    // With the folder gone the path is free again. The next choice creates the file anew, and that
    // successful save clears the sentence.
    std::filesystem::remove(path);
    buttonIn(view.pane(), QStringLiteral("Off"))->click();
    EXPECT_TRUE(view.status().isEmpty());
    EXPECT_EQ(BWSettings::load(file).agentAccess(), AgentAccess::off);
}

// The model over a settings file holding `bytes`, with the start's line about
// it in the banner as the shell puts it there.
struct DamagedSettings {
    static constexpr const char* bytes = "{\"BWSettings.v1\":{\"agentAccess\":\"statu";
    test::TempDir dir;
    // The order of these members matters, because each is initialised from earlier ones: the path
    // needs the folder and the bytes, the reader needs the path, and the line needs both. The line
    // also dereferences the reported problem, so the bytes must stay unreadable.
    const std::string path = dir.write("Brimwell/defaults.json", bytes);
    FileUserDefaults file{path};
    SettingsFixture f;
    const std::string line = AppDelegate::settingsProblemLine(path, *BWSettings::problem(file));

    DamagedSettings() {
        // Replaces the fixture's model, which sits on an in-memory store. Inputs taken from the
        // fixture before this point would refer to the destroyed model.
        f.model =
            std::make_unique<AppModel>(std::make_shared<test::ScriptedEngine>(), std::make_shared<PreviewFleetModel>(),
                                       std::make_shared<FileUserDefaults>(path), f.world.executor());
        f.model->setUnreadableSettingsLine(line);
        f.model->setErrorMessage(line);
    }
    // The damaged bytes kept beside, the whole record written and the line gone.
    void expectReplaced(const char* control) {
        // These checks do not stop the test on failure, so every control in a table is still
        // tried. The control's name is attached to tell the failures apart.
        std::ifstream kept(path + ".damaged");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), bytes) << control;
        EXPECT_FALSE(BWSettings::problem(file)) << control;
        EXPECT_FALSE(f.model->errorMessage()) << control;
        EXPECT_FALSE(f.model->settingsSaveError()) << control;
    }
};

// Matches the row's title and ignores visibility, unlike `buttonIn`, so a row is found even while
// its pane hides it. Gives null when no title matches.
NumberRow* numberRowIn(QWidget* root, const char* title) {
    for (NumberRow* row : root->findChildren<NumberRow*>())
        if (row->shape().title == QString::fromUtf8(title)) return row;
    return nullptr;
}

// Every control of the settings window that the user can change over a
// damaged settings file saves its change the same way: the file kept beside
// as defaults.json.damaged, the whole record written, the banner's line gone.
TEST(SettingsView, EveryControlSavesOverADamagedFileAndKeepsItBeside) {
    using Act = std::function<void(QWidget * pane, DamagedSettings&)>;
    using Saved = std::function<bool(const BWSettings&, FileUserDefaults&)>;
    // Builds an action for later use. Only the pointer to the title is captured, so it has to be a
    // literal or something equally long-lived. The enabled check matters because click() on a
    // disabled button silently does nothing, and the failure would then appear as a save that
    // never happened.
    const auto click = [](const char* title) -> Act {
        return [title](QWidget* pane, DamagedSettings&) {
            QAbstractButton* button = buttonIn(pane, QString::fromUtf8(title));
            ASSERT_NE(button, nullptr) << title;
            ASSERT_TRUE(button->isEnabled()) << title;
            button->click();
        };
    };
    // Hands the text to the row as a finished entry, with no keystrokes or focus change, so it
    // passes through the row's own parsing but not through its editor.
    const auto type = [](const char* title, const char* text) -> Act {
        return [title, text](QWidget* pane, DamagedSettings&) {
            NumberRow* row = numberRowIn(pane, title);
            ASSERT_NE(row, nullptr) << title;
            row->commit(QString::fromUtf8(text));
        };
    };
    const auto addPath = [](QWidget* pane, DamagedSettings& d) {
        // The folder is queued as the desktop's next choice before add() asks for one. findChild
        // searches descendants only, which is why the pane itself is tried first.
        d.f.desktop.chosen.push_back(d.dir.path());
        // The Never touch pane is the list itself.
        auto* list = qobject_cast<PathList*>(pane);
        list = list ? list : pane->findChild<PathList*>();
        ASSERT_NE(list, nullptr);
        list->add();
    };
    // Each entry names the tab to open, the change to make and a test of the stored result. The
    // values entered have to differ from the defaults, or the test would pass without a save: the
    // size goes from 20 to 40, for example, and the offline time from 30 to 45 minutes.
    struct Control {
        const char* name;
        SettingsTab tab;
        Act act;
        Saved saved;
    } controls[] = {
        {"Show in panel", SettingsTab::general, click("Show in panel"),
         [](const BWSettings& s, FileUserDefaults&) { return !s.showInMenuBar(); }},
        {"Show available space in panel", SettingsTab::general, click("Show available space in panel"),
         [](const BWSettings&, FileUserDefaults& file) {
             // This choice lives under a key of its own, outside the settings record, as the text
             // "true". The result is checked for success before it is dereferenced.
             return file.value(AppModel::menuSizeKey).ok() && *file.value(AppModel::menuSizeKey) == "true";
         }},
        {"Never touch: add", SettingsTab::pins, addPath,
         [](const BWSettings& s, FileUserDefaults&) { return s.neverTouch().size() == 1; }},
        {"Projects: add", SettingsTab::projects, addPath,
         [](const BWSettings& s, FileUserDefaults&) { return s.projectRoots().size() == 1; }},
        {"Minimum build folder age", SettingsTab::projects, type("Minimum build folder age", "45"),
         [](const BWSettings& s, FileUserDefaults&) { return s.buildFolderMinAgeDays() == 45; }},
        {"List agent sessions older than", SettingsTab::projects, type("List agent sessions older than", "12"),
         [](const BWSettings& s, FileUserDefaults&) { return s.agentSessionAgeDays() == 12; }},
        {"Flag long-running processes after", SettingsTab::watch, type("Flag long-running processes after", "6"),
         [](const BWSettings& s, FileUserDefaults&) { return s.longRunningHours() == 6; }},
        {"Flag runaway processes above", SettingsTab::watch, type("Flag runaway processes above", "150"),
         [](const BWSettings& s, FileUserDefaults&) { return s.runawayPercent() == 150; }},
        {"Sustained CPU time", SettingsTab::watch, type("Sustained CPU time", "20"),
         [](const BWSettings& s, FileUserDefaults&) { return s.runawayMinutes() == 20; }},
        {"Ignored process names: add", SettingsTab::watch,
         [](QWidget* pane, DamagedSettings&) {
             auto* list = pane->findChild<IgnoreList*>();
             list->nameField()->setText(QStringLiteral("backupd"));
             list->add();
         },
         [](const BWSettings& s, FileUserDefaults&) {
             return s.processIgnoreList() == std::vector<std::string>{"backupd"};
         }},
        {"Size", SettingsTab::alerts, type("Size", "40"),
         [](const BWSettings& s, FileUserDefaults&) { return s.alertLowSpaceGB() == 40; }},
        {"Share of disk", SettingsTab::alerts, type("Share of disk", "9"),
         [](const BWSettings& s, FileUserDefaults&) { return s.alertLowSpacePercent() == 9; }},
        {"Runaway processes", SettingsTab::alerts, click("Runaway processes"),
         [](const BWSettings& s, FileUserDefaults&) { return !s.alertRunaway(); }},
        {"Long-running processes", SettingsTab::alerts, click("Long-running processes"),
         [](const BWSettings& s, FileUserDefaults&) { return s.alertLongRunning(); }},
        {"A paired computer is offline for", SettingsTab::alerts, type("A paired computer is offline for", "45"),
         [](const BWSettings& s, FileUserDefaults&) { return s.alertPeerOfflineMinutes() == 45; }},
        {"Backup overdue", SettingsTab::alerts,
         [click](QWidget* pane, DamagedSettings& d) {
             // The check box is hidden until a backup tool is reported, and the click helper finds
             // visible buttons only. No backup is configured, so the box starts unchecked and one
             // click stores true.
             d.f.model->setFacilities(Facilities{{Facility::backupTool}});
             click("Backup overdue")(pane, d);
         },
         [](const BWSettings& s, FileUserDefaults&) { return s.backupAlertEnabled() == true; }},
        {"No backup for", SettingsTab::alerts, type("No backup for", "10"),
         [](const BWSettings& s, FileUserDefaults&) { return s.backupAlertDays() == 10; }},
        {"Share this computer's status", SettingsTab::fleet,
         click("Share this computer's status with my other computers"),
         [](const BWSettings& s, FileUserDefaults&) { return s.fleetSharing(); }},
        {"Name of this computer", SettingsTab::fleet,
         [](QWidget* pane, DamagedSettings&) {
             auto* name = pane->findChild<QLineEdit*>();
             // Everything is selected first so that the insertion replaces the default name
             // instead of adding to it.
             name->selectAll();
             name->insert(QStringLiteral("Desk"));
         },
         [](const BWSettings& s, FileUserDefaults&) { return s.fleetLabel() == "Desk"; }},
        {"Port (advanced)", SettingsTab::fleet, type("Port (advanced)", "47700"),
         [](const BWSettings& s, FileUserDefaults&) { return s.fleetPort() == 47700; }},
        {"Agent access", SettingsTab::agents, click("Status only"),
         [](const BWSettings& s, FileUserDefaults&) { return s.agentAccess() == AgentAccess::statusOnly; }},
        {"Check Homebrew and npm", SettingsTab::updates, click(PackageUpdatesSetting::title),
         [](const BWSettings& s, FileUserDefaults&) { return s.checkHomebrewAndNpm() == true; }},
    };
    for (const Control& control : controls) {
        // A new damaged file for every control, because the first successful save repairs it and
        // later controls would meet a readable file.
        DamagedSettings d;
        SettingsView view(d.f.inputs(), control.tab);
        view.show();
        control.act(view.pane(), d);
        d.expectReplaced(control.name);
        // The record is loaded from disk again, so a change that reached only the model does not
        // count as saved.
        EXPECT_TRUE(control.saved(BWSettings::load(d.file), d.file)) << control.name;
    }
}

// The welcome over a damaged file: its choices are held, the start's line
// stays and says so, and the first change in Settings writes them all.
TEST(SettingsView, TheWelcomeOverADamagedFileKeepsTheExplanation) {
    DamagedSettings d;
    EXPECT_NE(d.line.find(d.path), std::string::npos);
    EXPECT_NE(d.line.find("uses the defaults"), std::string::npos);
    EXPECT_NE(d.line.find("your choices are kept once you change a setting in Settings"), std::string::npos);
    OnboardingView welcome(*d.f.model, d.f.desktop);
    while (welcome.step() != welcome.steps().back()) welcome.primary();
    // The loop above stops on the last step without finishing it. The choice is made there, and
    // one more primary() completes the welcome.
    welcome.findChild<QCheckBox*>()->click(); // "Show Brimwell in the panel" off
    welcome.primary();
    EXPECT_TRUE(d.f.model->didOnboard());
    EXPECT_FALSE(d.f.model->settings().showInMenuBar());
    EXPECT_EQ(d.f.model->errorMessage(), std::optional<std::string>(d.line));
    // The model already holds both choices, yet the file must still have its damaged bytes: the
    // welcome alone may not replace them.
    std::ifstream unchanged(d.path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(unchanged), {}), DamagedSettings::bytes);

    SettingsView view(d.f.inputs(), SettingsTab::alerts);
    buttonIn(view.pane(), QStringLiteral("Runaway processes"))->click();
    d.expectReplaced("after the welcome");
    // Only the runaway alert was changed in Settings. The panel choice and the onboarding flag
    // date from the welcome, so finding them here shows that the held values were written along
    // with it.
    const BWSettings stored = BWSettings::load(d.file);
    EXPECT_FALSE(stored.alertRunaway());
    EXPECT_FALSE(stored.showInMenuBar());
    EXPECT_EQ(d.file.value(AppModel::onboardedKey).value(), std::optional<std::string>("true"));
}

TEST(SettingsView, DefaultsNameAndBackupToggle) {
    SettingsFixture f;
    SettingsView fleet(f.inputs(), SettingsTab::fleet);
    auto* name = fleet.pane()->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QString::fromStdString(BWSettings().fleetLabel()));
    EXPECT_TRUE(textsIn(fleet.pane()).contains(QStringLiteral("Sharing is off.")));
    name->selectAll();
    name->insert(QStringLiteral("  Desk  ")); // as typed, untrimmed
    EXPECT_EQ(f.settings().fleetLabel(), "  Desk  ");

    SettingsView alerts(f.inputs(), SettingsTab::alerts);
    QCheckBox* backup = nullptr;
    for (QCheckBox* c : alerts.pane()->findChildren<QCheckBox*>())
        if (c->text() == QStringLiteral("Backup overdue")) backup = c;
    ASSERT_NE(backup, nullptr);
    EXPECT_FALSE(backup->isVisibleTo(alerts.pane())); // no backup tool found
    BackupStatus status;
    status.configured = true;
    // Visibility and the check mark have separate sources: the facility decides whether the box is
    // shown, and the backup status decides the mark while nothing is stored. Configured true
    // therefore gives a checked box and false an unchecked one, until the click stores true and
    // the next false no longer changes it.
    f.model->setBackup(status);
    EXPECT_FALSE(backup->isVisibleTo(alerts.pane())); // a status alone is not the tool
    f.model->setFacilities(Facilities{{Facility::backupTool}});
    EXPECT_TRUE(backup->isVisibleTo(alerts.pane()));
    EXPECT_TRUE(backup->isChecked());
    status.configured = false;
    f.model->setBackup(status);
    EXPECT_FALSE(backup->isChecked());
    backup->click();
    EXPECT_EQ(f.settings().backupAlertEnabled(), std::optional<bool>(true));
    status.configured = false;
    f.model->setBackup(status);
    EXPECT_TRUE(backup->isChecked()); // written: no longer follows the backup
    const BWSettings defaults;
    EXPECT_EQ(defaults.alertLowSpaceGB(), 20);
    EXPECT_EQ(defaults.alertPeerOfflineMinutes(), 30);
}

TEST(SettingsView, RenderModelSharesAndPreviewNotificationsAreOff) {
    test::BasicModelWorld<test::WidgetTestApp> world;
    std::unique_ptr<AppModel> model = AppModel::forRender(world.executor());
    Updates updates{UpdateFeedSettings{}, false, {}};
    test::RecordingDesktopActions desktop;
    // Sharing starts asynchronously. Waiting for the first message to go means that the pane is
    // built when the address and port are known.
    ASSERT_TRUE(world.runUntil([&] { return model->sharingMessage() != "Starting sharing..."; }));
    SettingsView fleet({*model, updates, desktop, true}, SettingsTab::fleet);
    EXPECT_TRUE(textsIn(fleet.pane()).contains(QStringLiteral("Sharing on 100.64.0.8 port 47610")));

    // The model is still the render one, but this view is not in rendering mode, so its button
    // really asks and receives the preview's answer.
    SettingsView alerts({*model, updates, desktop, false}, SettingsTab::alerts);
    buttonIn(alerts.pane(), QStringLiteral("Allow notifications"))->click();
    ASSERT_TRUE(world.runUntil([&] { return !alerts.status().isEmpty(); }));
    EXPECT_EQ(alerts.status(), QStringLiteral("Notifications are disabled in preview."));

    SettingsView updatesPane({*model, updates, desktop, false}, SettingsTab::updates);
    EXPECT_TRUE(textsIn(updatesPane.pane()).contains(QStringLiteral("Updates are unavailable in this build.")));
    EXPECT_FALSE(buttonIn(updatesPane.pane(), QStringLiteral("Check now"))->isEnabled());
    QAbstractButton* automatic = buttonIn(updatesPane.pane(), QStringLiteral("Check for updates automatically"));
    ASSERT_NE(automatic, nullptr);
    EXPECT_FALSE(automatic->isEnabled());
    // A click on a disabled button has no effect in Qt, so neither the check mark nor the stored
    // preference may move.
    automatic->click();
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_FALSE(updates.automaticallyChecks());
}

} // namespace
} // namespace bw
