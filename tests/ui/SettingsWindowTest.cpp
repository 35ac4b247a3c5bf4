/*
 * Checks the settings window and the view inside it against a fixture whose desktop and model are
 * set by hand. The tests set what the desktop reports, such as its login status, build a
 * SettingsWindow or a bare SettingsView from the fixture's inputs, and read back the tab, title,
 * status and buttons. Tab selection and window size need the whole window, while the login
 * controls of the General pane need only the view. The fixture is declared first in each test, so
 * it is destroyed after the windows built from its inputs.
 */
#include "ui/SettingsWindow.hpp"

#include "SettingsFixture.hpp"
#include "support/TempDir.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ListEditors.hpp"
#include "ui/NumberRow.hpp"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bw {
namespace {

using test::SettingsFixture;

// Matches the exact text and ignores visibility, so a test can find a hidden button and then check
// that it is hidden. Gives the first match, or null when there is none, so callers assert before
// they use it.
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
    // setChecked moves the check mark without emitting triggered, so the marked button and the
    // shown tab now disagree. Selecting General again has to bring back both the mark and the
    // title.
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
        // Pending layout and resize events run first, so the size read below is the settled one.
        QCoreApplication::processEvents();
        EXPECT_EQ(window.view()->size(), SettingsWindow::contentSize) << settingsTabName(tab);
        EXPECT_EQ(window.tab(), tab);
        EXPECT_TRUE(window.action(tab)->isChecked());
    }
    const QSize frame = window.size();
    window.select(SettingsTab::agents);
    EXPECT_EQ(window.size(), frame);
    // close() leaves the object and its chosen tab alive, so showing the window again comes back
    // to agents and not to General.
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
        // The desktop's answer has changed behind the view's back, from enabled to notRegistered.
        // This call is what makes the view read it again.
        live.applicationBecameActive();
        EXPECT_EQ(live.loginStatus(), MacActions::LoginStatus::notRegistered);
    }
    test::BasicModelWorld<test::WidgetTestApp>& world = f.world;
    std::unique_ptr<AppModel> preview = AppModel::forRender(world.executor());
    // The desktop says enabled, yet neither view below may show that. With a model from forRender,
    // the view whose last input is false reports notRegistered, and the one whose last input is
    // true reports requiresApproval.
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

// Live, the approval row's button opens the desktop's Startup Applications
// panel, and shows only where there is one.
TEST(SettingsWindow, OpenStartupApplicationsOnlyWhereThePanelIsInstalled) {
    SettingsFixture f;
    f.desktop.login = MacActions::LoginStatus::requiresApproval;
    f.model->setFacilities(Facilities{});
    SettingsView view(f.inputs(), SettingsTab::general);
    view.show();
    QAbstractButton* open = buttonTitled(view.pane(), QStringLiteral("Open Startup Applications"));
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->isVisibleTo(&view));
    // The same button pointer is checked before and after, so the view has to follow the model's
    // change in place, without being built again.
    f.model->setFacilities(Facilities{{Facility::loginItemsFix}});
    ASSERT_TRUE(open->isVisibleTo(&view));
    open->click();
    ASSERT_FALSE(f.desktop.calls.empty());
    EXPECT_EQ(f.desktop.calls.back(), "openStartupApplications");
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
    // From here on the desktop refuses the change. The click itself unchecks the box, so the view
    // has to check it again to match the entry that is still there, and pass the failure text on
    // as its status.
    f.desktop.loginFailure = "Brimwell could not change its start at login: Permission denied.";
    login->click();
    EXPECT_TRUE(login->isChecked()); // the entry is still there
    EXPECT_EQ(view.status().toStdString(), *f.desktop.loginFailure);
}

} // namespace
} // namespace bw
