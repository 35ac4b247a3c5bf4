#include "ui/SettingsWindow.hpp"

#include "SettingsFixture.hpp"
#include "support/TempDir.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ListEditors.hpp"
#include "ui/NumberRow.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolBar>

#include <cmath>
#include <limits>

namespace bw {
namespace {

using test::SettingsFixture;

NumberRow* rowTitled(QWidget* pane, const QString& title) {
    for (NumberRow* row : pane->findChildren<NumberRow*>())
        if (row->shape().title == title) return row;
    return nullptr;
}

QAbstractButton* buttonTitled(QWidget* root, const QString& title) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

TEST(SettingsWindow, OpensOnGeneralAndSelectsTabsByNameWithTheStatusRule) {
    SettingsFixture f;
    SettingsWindow window(f.inputs());
    EXPECT_EQ(window.tab(), SettingsTab::general);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("General"));
    EXPECT_TRUE(window.action(SettingsTab::general)->isChecked());
    EXPECT_EQ(window.toolbar()->objectName(), QStringLiteral("Brimwell.Settings"));
    EXPECT_FALSE(window.toolbar()->isMovable());
    EXPECT_EQ(window.toolbar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    ASSERT_EQ(window.toolbar()->actions().size(), 9);

    // The shown tab again: the status stays, the button and title are set again.
    window.view()->setStatus(QStringLiteral("A file already exists at ~/.local/bin/brimwell."));
    window.setWindowTitle(QStringLiteral("changed"));
    window.action(SettingsTab::pins)->setChecked(true);
    window.select(QStringLiteral("General"));
    EXPECT_EQ(window.view()->status(), QStringLiteral("A file already exists at ~/.local/bin/brimwell."));
    EXPECT_TRUE(window.action(SettingsTab::general)->isChecked());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("General"));

    // An unknown name, or a tab's id in the wrong case, does nothing.
    for (const char* name : {"general", "Pins", "", "Never Touch"}) {
        window.select(QString::fromUtf8(name));
        EXPECT_EQ(window.tab(), SettingsTab::general) << name;
    }

    // A click on another tab's button empties the status.
    window.action(SettingsTab::pins)->trigger();
    EXPECT_EQ(window.tab(), SettingsTab::pins);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Never touch"));
    EXPECT_TRUE(window.view()->status().isEmpty());
}

TEST(SettingsWindow, EveryTabKeepsTheFixedContentSizeAndClosingOnlyHides) {
    SettingsFixture f;
    SettingsWindow window(f.inputs());
    window.show();
    for (SettingsTab tab : allSettingsTabs) {
        window.select(tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.view()->size(), SettingsWindow::contentSize) << settingsTabName(tab);
        EXPECT_EQ(window.tab(), tab);
        EXPECT_TRUE(window.action(tab)->isChecked());
    }
    const QSize frame = window.size();
    window.select(SettingsTab::agents);
    EXPECT_EQ(window.size(), frame);
    window.close();
    EXPECT_FALSE(window.isVisible());
    window.show();
    EXPECT_EQ(window.tab(), SettingsTab::agents);
}

TEST(SettingsWindow, PreviewLoginStaysUnregisteredAndARenderNeedsApproval) {
    SettingsFixture f;
    f.desktop.login = MacActions::LoginStatus::enabled;
    {
        SettingsView live(f.inputs(), SettingsTab::general);
        live.show();
        EXPECT_EQ(live.loginStatus(), MacActions::LoginStatus::enabled);
        f.desktop.login = MacActions::LoginStatus::notRegistered;
        live.applicationBecameActive();
        EXPECT_EQ(live.loginStatus(), MacActions::LoginStatus::notRegistered);
    }
    test::BasicModelWorld<test::WidgetTestApp>& world = f.world;
    std::unique_ptr<AppModel> preview = AppModel::forRender(world.executor());
    f.desktop.login = MacActions::LoginStatus::enabled;
    SettingsView previewView({*preview, f.updates, f.desktop, false}, SettingsTab::general);
    previewView.show();
    EXPECT_EQ(previewView.loginStatus(), MacActions::LoginStatus::notRegistered);
    SettingsView rendered({*preview, f.updates, f.desktop, true}, SettingsTab::general);
    rendered.show();
    EXPECT_EQ(rendered.loginStatus(), MacActions::LoginStatus::requiresApproval);
    EXPECT_EQ(rendered.cliState(), MacActions::CLIState::installed());
    QAbstractButton* approval = buttonTitled(rendered.pane(), QStringLiteral("Open Startup Applications"));
    ASSERT_NE(approval, nullptr);
    EXPECT_TRUE(approval->isVisibleTo(&rendered));
}

TEST(SettingsWindow, LaunchAtLoginShowsWhatTheSystemDid) {
    SettingsFixture f;
    SettingsView view(f.inputs(), SettingsTab::general);
    view.show();
    auto toggles = view.pane()->findChildren<QCheckBox*>();
    QCheckBox* login = nullptr;
    for (QCheckBox* t : toggles)
        if (t->text() == QStringLiteral("Launch at login")) login = t;
    ASSERT_NE(login, nullptr);
    login->click();
    EXPECT_TRUE(login->isChecked());
    f.desktop.loginFailure = "Brimwell could not change its start at login: Permission denied.";
    login->click();
    EXPECT_TRUE(login->isChecked());  // the entry is still there
    EXPECT_EQ(view.status().toStdString(), *f.desktop.loginFailure);
}

// Through the rows of the panes: what is typed, what is stored.
TEST(NumberRow, CommittedValuesAreStoredWithinTheirRanges) {
    SettingsFixture f;
    struct Case {
        SettingsTab tab;
        const char* title;
        const char* typed;
        std::function<double(const BWSettings&)> stored;
        double expected;
    };
    auto buildAge = [](const BWSettings& s) { return double(s.buildFolderMinAgeDays()); };
    auto hours = [](const BWSettings& s) { return s.longRunningHours(); };
    auto percent = [](const BWSettings& s) { return s.runawayPercent(); };
    auto minutes = [](const BWSettings& s) { return double(s.runawayMinutes()); };
    auto port = [](const BWSettings& s) { return double(s.fleetPort()); };
    auto offline = [](const BWSettings& s) { return double(s.alertPeerOfflineMinutes()); };
    auto days = [](const BWSettings& s) { return double(s.backupAlertDays().value_or(-1)); };
    const std::vector<Case> cases{
        {SettingsTab::projects, "Minimum build folder age", "0", buildAge, 1},
        {SettingsTab::projects, "Minimum build folder age", "4000", buildAge, 3650},
        {SettingsTab::projects, "Minimum build folder age", "-5", buildAge, 1},
        {SettingsTab::projects, "Minimum build folder age", "abc", buildAge, 1},  // unchanged
        {SettingsTab::watch, "Flag long-running processes after", "0", hours, 0.1},
        {SettingsTab::watch, "Flag long-running processes after", "9000", hours, 8760},
        {SettingsTab::watch, "Flag long-running processes after", "inf", hours, 0.1},
        {SettingsTab::watch, "Flag long-running processes after", "2.5", hours, 2.5},
        {SettingsTab::watch, "Flag runaway processes above", "20000", percent, 10000},
        {SettingsTab::watch, "Sustained CPU time", "0", minutes, 1},
        {SettingsTab::watch, "Sustained CPU time", "2000", minutes, 1440},
        {SettingsTab::fleet, "Port (advanced)", "0", port, 1},
        {SettingsTab::fleet, "Port (advanced)", "70000", port, 65535},
        {SettingsTab::alerts, "A paired computer is offline for", "20000", offline, 10080},
        {SettingsTab::alerts, "No backup for", "0", days, 1},
    };
    for (const Case& c : cases) {
        SettingsView view(f.inputs(), c.tab);
        NumberRow* row = rowTitled(view.pane(), QString::fromUtf8(c.title));
        ASSERT_NE(row, nullptr) << c.title;
        row->commit(QString::fromUtf8(c.typed));
        EXPECT_DOUBLE_EQ(c.stored(f.settings()), c.expected) << c.title << " <- " << c.typed;
        EXPECT_DOUBLE_EQ(row->shown(), c.expected) << c.title << " <- " << c.typed;
        EXPECT_EQ(row->field()->text(), row->field()->text().trimmed());
    }
}

TEST(NumberRow, FollowsTheLocaleWithoutGroupSeparators) {
    SettingsFixture f;
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        SettingsView view(f.inputs(), SettingsTab::watch);
        NumberRow* hours = rowTitled(view.pane(), QStringLiteral("Flag long-running processes after"));
        ASSERT_NE(hours, nullptr);
        hours->commit(QStringLiteral("0,5"));
        EXPECT_DOUBLE_EQ(f.settings().longRunningHours(), 0.5);
        EXPECT_EQ(hours->field()->text(), QStringLiteral("0,5"));
        hours->commit(QStringLiteral("1.000"));  // a group separator: refused
        EXPECT_DOUBLE_EQ(f.settings().longRunningHours(), 0.5);
        EXPECT_EQ(hours->field()->text(), QStringLiteral("0,5"));
        hours->commit(QStringLiteral("8760"));
        EXPECT_EQ(hours->field()->text(), QStringLiteral("8760"));
        // The locale changes while shown: the same value in the new form.
        hours->commit(QStringLiteral("1,5"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(hours, &change);
        EXPECT_EQ(hours->field()->text(), QStringLiteral("1.5"));
    }
    QLocale::setDefault(before);
}

TEST(NumberRow, StoredValuesOutsideTheRangeShowUntilTheyChange) {
    SettingsFixture f;
    f.model->updateSettings([](BWSettings& s) { s.setBuildFolderMinAgeDays(0); });
    SettingsView view(f.inputs(), SettingsTab::projects);
    NumberRow* age = rowTitled(view.pane(), QStringLiteral("Minimum build folder age"));
    NumberRow* sessions = rowTitled(view.pane(), QStringLiteral("List agent sessions older than"));
    ASSERT_NE(age, nullptr);
    ASSERT_NE(sessions, nullptr);
    EXPECT_EQ(age->field()->text(), QStringLiteral("0"));
    EXPECT_EQ(sessions->field()->text(), QStringLiteral("30"));
    // Another field's change writes neither.
    f.model->updateSettings([](BWSettings& s) { s.setRunawayMinutes(20); });
    EXPECT_EQ(f.settings().buildFolderMinAgeDays(), 0);
    EXPECT_FALSE(f.settings().agentSessionAgeDays().has_value());
    // A new value from elsewhere beyond the range is written back limited.
    f.model->updateSettings([](BWSettings& s) { s.setBuildFolderMinAgeDays(-3); });
    EXPECT_EQ(f.settings().buildFolderMinAgeDays(), 1);
    EXPECT_EQ(age->field()->text(), QStringLiteral("1"));
    // A decimal field that becomes NaN is written back as its lower bound.
    SettingsView watch(f.inputs(), SettingsTab::watch);
    f.model->updateSettings(
        [](BWSettings& s) { s.setRunawayPercent(std::numeric_limits<double>::quiet_NaN()); });
    EXPECT_DOUBLE_EQ(f.settings().runawayPercent(), 1);
}

TEST(PathList, AddsRefusesAndRemovesWithTheirMessages) {
    SettingsFixture f;
    test::ScopedEnv home{"HOME", "/home/tester"};
    SettingsView view(f.inputs(), SettingsTab::pins);
    auto* list = qobject_cast<PathList*>(view.pane());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->addButton()->text(), QStringLiteral("Add path"));
    const std::string composed = "/home/tester/Caf\xC3\xA9";
    const std::string decomposed = "/home/tester/Cafe\xCC\x81";
    f.desktop.chosen = {composed, decomposed, std::nullopt};
    list->add();
    EXPECT_EQ(list->result(), "Added ~/Caf\xC3\xA9.");
    list->add();
    EXPECT_EQ(list->result(), "~/Cafe\xCC\x81 is already in the list.");
    EXPECT_EQ(f.settings().neverTouch(), std::vector<std::string>{composed});
    list->add();  // cancelled
    EXPECT_FALSE(list->result().has_value());
    EXPECT_EQ(f.desktop.calls.back(), "choosePath files and folders");

    // A list written elsewhere with a path twice loses both at one press.
    f.model->updateSettings([&](BWSettings& s) { s.setNeverTouch({composed, "/srv/data", decomposed}); });
    ASSERT_EQ(list->removeButtons().size(), 3u);
    EXPECT_EQ(list->removeButtons()[1]->accessibleName(), QStringLiteral("Remove /srv/data"));
    list->removeButtons()[0]->click();
    EXPECT_EQ(f.settings().neverTouch(), std::vector<std::string>{"/srv/data"});
    EXPECT_EQ(list->result(), "Removed ~/Caf\xC3\xA9.");

    SettingsView projects(f.inputs(), SettingsTab::projects);
    auto* folders = projects.pane()->findChild<PathList*>();
    EXPECT_EQ(folders->addButton()->text(), QStringLiteral("Add folder"));
    folders->add();
    EXPECT_EQ(f.desktop.calls.back(), "choosePath folders");
}

TEST(IgnoreList, TrimsAddsOnceAndReturnAddsNothing) {
    SettingsFixture f;
    SettingsView view(f.inputs(), SettingsTab::watch);
    auto* list = view.pane()->findChild<IgnoreList*>();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->addButton()->isEnabled());
    list->nameField()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(list->addButton()->isEnabled());
    list->nameField()->setText(QStringLiteral("  Safari \n"));
    list->addButton()->click();
    EXPECT_EQ(f.settings().processIgnoreList(), std::vector<std::string>{"Safari"});
    EXPECT_TRUE(list->nameField()->text().isEmpty());
    list->nameField()->setText(QStringLiteral("Safari"));
    list->add();
    EXPECT_TRUE(list->nameField()->text().isEmpty());
    list->nameField()->setText(QStringLiteral("safari"));
    list->add();
    EXPECT_EQ(f.settings().processIgnoreList(), (std::vector<std::string>{"Safari", "safari"}));
    // Return in the field adds nothing; removing leaves a half-typed name.
    list->nameField()->setText(QStringLiteral("Mail"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(list->nameField(), &press);
    EXPECT_EQ(f.settings().processIgnoreList().size(), 2u);
    list->removeButtons()[0]->click();
    EXPECT_EQ(f.settings().processIgnoreList(), std::vector<std::string>{"safari"});
    EXPECT_EQ(list->nameField()->text(), QStringLiteral("Mail"));
}

} // namespace
} // namespace bw
