#include "ui/AppDelegate.hpp"

#include "../app/QtTestApp.hpp"
#include "ShellImages.hpp"
#include "app/AppModel.hpp"
#include "support/TempDir.hpp"
#include "ui/ApprovalPanel.hpp"
#include "ui/MainWindow.hpp"
#include "ui/MenuPopover.hpp"
#include "ui/MenuPopoverView.hpp"
#include "ui/OverviewView.hpp"
#include "ui/SettingsWindow.hpp"
#include "ui/WatchView.hpp"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace bw {
namespace {

using App = test::BasicQtTestApp<QApplication>;

// A Qt application, the engine's event world and a preview delegate.
struct PreviewShell {
    test::TempDir home;
    test::ScopedEnv homeVar{"HOME", home.path().c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (home.path() + "/config").c_str()};
    test::ScopedEnv preview{"BRIMWELL_PREVIEW", "1"};
    // The event world outlives the application, whose queued completions
    // may hold parts of it until the application goes.
    asio::io_context events{1};
    asio::thread_pool workers{2};
    App app;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(events);
    std::thread loop{[this] { events.run(); }};
    std::unique_ptr<AppDelegate> delegate;

    explicit PreviewShell(bool smoke = false, bool hidden = false) {
        QApplication::setQuitOnLastWindowClosed(false);
        AppDelegate::Options options;
        options.smoke = smoke;
        options.hidden = hidden;
        delegate =
            std::make_unique<AppDelegate>(AppDelegate::World{events.get_executor(), workers.get_executor()}, options);
    }
    ~PreviewShell() {
        delegate->applicationWillTerminate();
        work.reset();
        events.stop();
        loop.join();
        delegate.reset();
        workers.join();
    }
};

TEST(AppDelegate, PreviewLaunchShowsTheWindowAndFollowsTheScreens) {
    PreviewShell shell;
    AppDelegate& d = *shell.delegate;
    EXPECT_TRUE(d.model().isPreview());
    EXPECT_EQ(d.agentServer(), nullptr);
    EXPECT_FALSE(d.updates().enabled());
    // The process alerts keep sampling on whatever is shown (they are on by default).
    d.model().updateSettings([](BWSettings& s) {
        s.setAlertRunaway(false);
        s.setAlertLongRunning(false);
    });

    d.applicationDidFinishLaunching();
    ASSERT_NE(d.mainWindow(), nullptr);
    EXPECT_EQ(d.mainWindow()->size(), QSize(1105, 810));
    EXPECT_EQ(d.mainWindow()->minimumSize(), QSize(900, 620));
    EXPECT_EQ(d.mainWindow()->windowTitle(), QStringLiteral("Brimwell"));
    EXPECT_NE(dynamic_cast<OverviewView*>(d.mainWindow()->currentScreen()), nullptr);
    // The window's exposure retunes the readouts: the Overview's volume every 10 s.
    ASSERT_TRUE(App::runUntil([&] { return d.liveVolumeSeconds() == std::optional<int>(10); }));
    EXPECT_TRUE(d.mainVisible());
    EXPECT_FALSE(d.sampling());
    // The tray item exists while the setting is on, tray host or not.
    ASSERT_NE(d.statusItem(), nullptr);
    EXPECT_FALSE(d.statusItem()->toolTip().isEmpty());

    // View → Watch: Ctrl+3 selects the third screen; watching starts sampling.
    QAction* watch = nullptr;
    for (QAction* menu : d.mainMenu()->actions())
        if (menu->text() == QStringLiteral("View"))
            for (QAction* item : menu->menu()->actions())
                if (item->text() == QStringLiteral("Watch")) watch = item;
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->shortcut(), QKeySequence(QStringLiteral("Ctrl+3")));
    watch->trigger();
    EXPECT_EQ(d.navigation().screen(), AppScreen::watch);
    EXPECT_NE(dynamic_cast<WatchView*>(d.mainWindow()->currentScreen()), nullptr);
    EXPECT_TRUE(d.sampling());
    EXPECT_FALSE(d.liveVolumeSeconds());

    // Tags out of range change nothing.
    d.navigate(-1);
    d.navigate(8);
    EXPECT_EQ(d.navigation().screen(), AppScreen::watch);

    // Closing hides the same window; showing brings it back.
    MainWindow* window = d.mainWindow();
    window->close();
    ASSERT_TRUE(App::runUntil([&] { return !d.sampling(); }));
    EXPECT_FALSE(d.mainVisible());
    d.showMain();
    EXPECT_EQ(d.mainWindow(), window);
    ASSERT_TRUE(App::runUntil([&] { return d.sampling(); }));

    // The popover: the live volume every 5 s while it is open.
    d.togglePopover();
    ASSERT_TRUE(d.popoverShown());
    EXPECT_EQ(d.liveVolumeSeconds(), 5);
    d.togglePopover();
    EXPECT_FALSE(d.popoverShown());
    // A click right after the popover closed itself does not reopen it.
    d.togglePopover();
    EXPECT_FALSE(d.popoverShown());

    // Going to sleep stops sampling and the readouts; waking brings them back.
    d.willSleep();
    EXPECT_FALSE(d.sampling());
    EXPECT_FALSE(d.liveVolumeSeconds());
    d.didWake();
    EXPECT_TRUE(d.sampling());

    // The runaway alert keeps sampling on away from the Watch screen.
    d.navigate(static_cast<int>(AppScreen::history));
    EXPECT_FALSE(d.sampling());
    d.model().updateSettings([](BWSettings& s) { s.setAlertRunaway(true); });
    d.reconcileSampling();
    EXPECT_TRUE(d.sampling());
}

TEST(AppDelegate, PopoverStaysInsideTheAvailableArea) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(360, 420);
    struct Row {
        const char* name;
        QRect anchor;
        QPoint topLeft;
    };
    const std::vector<Row> rows = {
        {"no icon geometry: centred", QRect(), QPoint(780, 330)},
        {"top bar, left", QRect(100, 0, 24, 24), QPoint(100, 24)},
        {"top bar, right edge", QRect(1900, 0, 20, 24), QPoint(1560, 24)},
        {"bottom panel", QRect(1800, 1050, 24, 30), QPoint(1560, 630)},
    };
    for (const auto& row : rows) {
        const QRect placed = MenuPopover::placement(row.anchor, screen, size);
        EXPECT_EQ(placed.topLeft(), row.topLeft) << row.name;
        EXPECT_TRUE(screen.contains(placed)) << row.name;
    }
}

TEST(AppDelegate, SmokeModeHasNoWindowAndNoTrayItem) {
    PreviewShell shell(true);
    AppDelegate& d = *shell.delegate;
    EXPECT_TRUE(d.smokeMode());
    d.applicationDidFinishLaunching();
    App::runUntil([] { return false; }, 100);
    EXPECT_EQ(d.mainWindow(), nullptr);
    EXPECT_EQ(d.statusItem(), nullptr);
    EXPECT_FALSE(d.liveVolumeSeconds());
    d.reconcileMenuBar();
    EXPECT_EQ(d.statusItem(), nullptr);
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); }));
}

// A start in the background (an agent's --launch): the tray item and an
// agent's request, but no main window until Window > Open Brimwell.
TEST(AppDelegate, HiddenStartShowsTheWindowOnlyWhenOpened) {
    PreviewShell shell(false, true);
    AppDelegate& d = *shell.delegate;
    d.applicationDidFinishLaunching();
    App::runUntil([] { return false; }, 100);
    EXPECT_FALSE(d.mainVisible());
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                             [](QWidget* w) { return w->isVisible() && qobject_cast<MainWindow*>(w); }));
    ASSERT_NE(d.statusItem(), nullptr);

    QAction* open = nullptr;
    for (QAction* menu : d.mainMenu()->actions())
        if (menu->text() == QStringLiteral("Window"))
            for (QAction* item : menu->menu()->actions())
                if (item->text() == QStringLiteral("Open Brimwell")) open = item;
    ASSERT_NE(open, nullptr);
    open->trigger();
    ASSERT_NE(d.mainWindow(), nullptr);
    EXPECT_TRUE(App::runUntil([&] { return d.mainVisible(); }));
}

TEST(AppDelegate, SettingsOpenOnceAndReopenOnTheLastTabUnlessOneIsAsked) {
    PreviewShell shell;
    AppDelegate& d = *shell.delegate;
    d.showSettings();
    SettingsWindow* window = d.settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->tab(), SettingsTab::general);
    EXPECT_TRUE(window->isVisible());
    window->select(SettingsTab::fleet);
    window->close();
    d.showSettings();
    EXPECT_EQ(d.settingsWindow(), window);
    EXPECT_EQ(window->tab(), SettingsTab::fleet);
    d.showAbout();
    EXPECT_EQ(window->tab(), SettingsTab::about);
    d.actions().projectSettings();
    EXPECT_EQ(window->tab(), SettingsTab::projects);
}

// The settings window opens centred on its screen, offers no minimise
// button, and Window > Minimize leaves it alone; the main window minimises.
TEST(AppDelegate, SettingsOpenCentredAndDoNotMinimize) {
    PreviewShell shell;
    AppDelegate& d = *shell.delegate;
    d.showSettings();
    SettingsWindow* window = d.settingsWindow();
    ASSERT_NE(window, nullptr);
    const QRect room = window->screen()->availableGeometry();
    EXPECT_LE(std::abs(window->geometry().center().x() - room.center().x()), 2) << window->geometry().x();
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(AppDelegate::minimizable(*window));
    const QWidget plain;
    EXPECT_TRUE(AppDelegate::minimizable(plain));
    // Minimised by a window manager all the same, it comes back.
    window->setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->windowState() & Qt::WindowMinimized);
    // Moved by the user, it opens where it was left.
    window->move(10, 20);
    window->close();
    d.showSettings();
    EXPECT_EQ(window->pos(), QPoint(10, 20));
}

// Window → Maximize maximizes the active window, and again restores it.
TEST(AppDelegate, WindowMaximizeMaximizesAndRestores) {
    PreviewShell shell;
    AppDelegate& d = *shell.delegate;
    d.applicationDidFinishLaunching();
    ASSERT_TRUE(App::runUntil([&] { return d.mainVisible(); }));
    MainWindow* window = d.mainWindow();
    window->activateWindow();
    ASSERT_TRUE(App::runUntil([&] { return QApplication::activeWindow() == window; }));
    QAction* maximize = nullptr;
    for (QAction* menu : d.mainMenu()->actions())
        if (menu->text() == QStringLiteral("Window"))
            for (QAction* item : menu->menu()->actions())
                if (item->text() == QStringLiteral("Maximize")) maximize = item;
    ASSERT_NE(maximize, nullptr);
    maximize->trigger();
    EXPECT_TRUE(App::runUntil([&] { return window->isMaximized(); }));
    maximize->trigger();
    EXPECT_TRUE(App::runUntil([&] { return !window->isMaximized(); }));
}

TEST(AppDelegate, SmokeRule) {
    EXPECT_TRUE(AppDelegate::smokeRule("org.brimwell.Brimwell.dev", "1"));
    EXPECT_FALSE(AppDelegate::smokeRule("org.brimwell.Brimwell", "1"));
    EXPECT_FALSE(AppDelegate::smokeRule("org.brimwell.Brimwell.dev", "true"));
    EXPECT_FALSE(AppDelegate::smokeRule("org.brimwell.Brimwell.dev", nullptr));
    EXPECT_FALSE(AppDelegate::smokeRule(".dev", "1"));
}

} // namespace
} // namespace bw

namespace bw {
namespace {

// The main window and the popover drawn as the user sees them, on preview
// data, after View → Watch. The images go to BW_SHELL_IMAGES when set (to be
// looked at), else to a temporary folder.
TEST(AppDelegate, DrawsTheWindowAndThePopover) {
    PreviewShell shell;
    AppDelegate& d = *shell.delegate;
    d.applicationDidFinishLaunching();
    ASSERT_TRUE(App::runUntil([&] { return d.mainVisible(); }));
    d.navigate(static_cast<int>(AppScreen::watch));
    App::runUntil([] { return false; }, 200);
    test::TempDir fallback;
    const QString folder = QString::fromStdString(test::shellImageFolder(fallback.path()));

    const QImage window = d.mainWindow()->grab().toImage();
    EXPECT_EQ(window.size() / window.devicePixelRatio(), QSize(1105, 810));
    ASSERT_TRUE(window.save(folder + QStringLiteral("/main-window-watch.png")));

    // The preview's pending approval brings up its panel soon after launch,
    // and a window shown closes an open popover: the popover opens after it.
    ASSERT_TRUE(App::runUntil([] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(),
                           [](QWidget* w) { return qobject_cast<ApprovalPanel*>(w) && w->isVisible(); });
    }));
    d.togglePopover();
    ASSERT_TRUE(d.popoverShown());
    App::drain();
    const QImage popover = d.popover()->grab().toImage();
    ASSERT_NE(d.popover()->content(), nullptr);
    EXPECT_EQ(popover.size() / popover.devicePixelRatio(), QSize(345, d.popover()->content()->fittingHeight()));
    ASSERT_TRUE(popover.save(folder + QStringLiteral("/popover.png")));
    // Something is drawn: not one flat colour.
    EXPECT_NE(popover.pixelColor(5, 5), popover.pixelColor(40, 45));
}

} // namespace
} // namespace bw
