#pragma once
// The root of the windowed application. It builds the engine (the preview
// engine on sample data when BRIMWELL_PREVIEW is "1", else the live engine),
// the application's own updates, and for the live engine the agents' adapter,
// the fleet model and the agent server, then the application model. At launch
// it builds the menus, shows the main window and the tray item (not in smoke
// mode), starts the services, and runs the periodic work: the poll loop, the
// process sampling and the live volume readout, retuned on every window,
// popover, screen and sleep event. Termination cancels every loop and stops
// the agent server and the fleet model.
//
// Interface thread only. The engine runs on the event world given at
// construction; nothing here ever waits for it. Smoke mode (the development
// build with BRIMWELL_SMOKE=1) shows no window and no tray item.

#include "agent/AgentSocketSetup.hpp"
#include "agent/SocketError.hpp"
#include "app/AppActions.hpp"
#include "app/AppNavigation.hpp"
#include "app/LiveReadouts.hpp"
#include "app/PollScheduler.hpp"
#include "app/SamplingFlags.hpp"
#include "app/ShellLoop.hpp"
#include "app/Updates.hpp"
#include "model/AgentAccess.hpp"
#include "ui/AppearanceWatcher.hpp"
#include "ui/MainWindow.hpp"
#include "ui/MenuPopover.hpp"
#include "ui/SettingsTab.hpp"

#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QSystemTrayIcon;
class QWidget;

namespace bw {

class AgentRPC;
class AgentServer;
class AgentServerControl;
class AppServices;
class ApprovalController;
class AppModel;
class Engine;
class FleetModel;
class ModelTask;
class SettingsWindow;
struct MenuBarState;

class AppDelegate final : public QObject {
    Q_OBJECT
public:
    struct World {
        asio::any_io_executor events;  // the engine's event world
        asio::any_io_executor workers; // its pool for long jobs
    };
    struct Options {
        bool smoke = false;
        // Failures that reach no window (the agent socket) also go to
        // standard error: smoke mode and a start without a display.
        bool reportOnStandardError = false;
        // False for a start without a display: the main window does not open
        // at launch and there is no tray item (nothing could show them).
        bool windows = true;
        // A start in the background: the tray item shows, the main window
        // waits until it is opened.
        bool hidden = false;
        // The support folder as this process holds it; the live engine opens
        // the journal only under it. Without it, why it could not be taken.
        std::shared_ptr<const FolderClaim> supportClaim;
        std::optional<SocketError> supportClaimFailure;
    };

    // The development build's smoke rule: the bundle identifier ends in
    // ".dev" and BRIMWELL_SMOKE is exactly "1".
    static bool smokeRule(std::string_view bundleID, const char* smokeVariable);
    // The engine of the windowed application (preview when previewVariable is exactly "1").
    // The live engine opens its journal only under the support folder's claim.
    static std::shared_ptr<Engine> makeEngine(const World& world, const char* previewVariable, const Options& options);
    // The one line that tells the user the journal could not be opened.
    static std::string journalProblemLine(const std::string& problem);
    // The one line that tells the user the settings could not be read.
    static std::string settingsProblemLine(const std::string& path, const std::string& problem);
    // Whether Window > Minimize may minimise `window`: not one that offers no
    // minimise button (the settings window).
    static bool minimizable(const QWidget& window);

    AppDelegate(World world, Options options, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // Orderly termination: every loop cancelled, agent server and fleet model stopped. Once.
    void applicationWillTerminate();
    void applicationShouldHandleReopen() { showMain(); }
    void applicationDidBecomeActive();

    // Actions of menus, the tray item and the single-instance call.
    void showAbout();
    void showSettings();
    void checkUpdates();
    void startScan();
    void navigate(int tag);
    void showMain();
    void togglePopover();
    void willSleep();
    void didWake();
    void occlusionChanged() { reconcileSampling(); }

    AppActions actions();
    void reconcileMenuBar();
    void reconcileSampling();

    // For the shell's tests and the renderer of the must-show images.
    AppModel& model() { return *model_; }
    AppNavigation& navigation() { return navigation_; }
    MainWindow* mainWindow() const { return mainWindow_; }
    MenuPopover* popover();
    // The settings window once it was opened.
    SettingsWindow* settingsWindow() const;
    QSystemTrayIcon* statusItem() const { return statusItem_; }
    QMenuBar* mainMenu() const { return menuBar_; }
    Updates& updates() { return *updates_; }
    bool smokeMode() const { return options_.smoke; }
    AgentServer* agentServer() const { return agentServer_.get(); }
    const ReadoutReconciler& readouts() const { return readouts_; }
    bool sampling() const { return processTask_ != nullptr; }
    std::optional<int> liveVolumeSeconds() const { return readouts_.liveVolumeSeconds(); }
    bool popoverShown() const;
    bool mainVisible() const;
    Appearance appearance() const { return appearance_->appearance(); }

Q_SIGNALS:
    // The application should end its event loop (quit action or a signal).
    void quitRequested();

private Q_SLOTS:
    // logind's PrepareForSleep: true before a suspend, false after resuming.
    void prepareForSleep(bool sleeping);

private:
    // construction and services (the agent server's start and stop live in
    // AppDelegateServices.cpp, in one place)
    void makeLiveServices();
    void makePreviewServices();
    // A journal or settings record that cannot be read: one line each on
    // standard error, and the model's error banner.
    void reportStartProblems();
    // Temporary files of settings saves that a killed process left behind.
    static void removeSettingsLeftovers(const struct timespec& startedAt);
    void startServices();
    void stopServices();
    void showSettingsWindow(std::optional<SettingsTab> tab);
    void buildMainMenu();
    void watchSleep();

    // loops (AppDelegateLoops.cpp)
    void poll(std::function<void()> done);
    void samplePass(std::function<void()> done);
    void liveVolumePass(std::function<void()> done);
    void updateSampling(bool observed, bool reset);
    void reconcileLiveReadouts(const ReadoutChanges& changes);
    void afterPass();

    // tray (AppDelegateMenuBar.cpp)
    void applyMenuBar(const MenuBarState& state);
    void appearanceChanged(Appearance appearance);
    void popoverDidShow();
    void popoverDidClose();

    World world_;
    Options options_;
    bool terminated_ = false;
    AppNavigation navigation_{AppScreen::overview};
    std::shared_ptr<Engine> engine_;
    std::unique_ptr<Updates> updates_;
    std::shared_ptr<FleetModel> fleet_;
    std::shared_ptr<AgentRPC> agentRPC_;
    std::shared_ptr<AgentServer> agentServer_; // live engine only
    std::unique_ptr<AgentServerControl> agentControl_;
    std::unique_ptr<ApprovalController> approvals_;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<AppModel> model_;

    AppearanceWatcher* appearance_ = nullptr;
    QPointer<QMenuBar> menuBar_; // the main window's once it exists
    QPointer<MainWindow> mainWindow_;
    QPointer<SettingsWindow> settingsWindow_;
    QPointer<MenuPopover> popover_;
    QSystemTrayIcon* statusItem_ = nullptr;
    std::optional<std::string> lastMenuTooltip_;
    std::optional<bool> lastMenuDot_;
    std::optional<bool> lastMenuDimmed_;

    PollScheduler scheduler_;
    ReadoutReconciler readouts_;
    SamplingFlags samplingFlags_;
    std::unique_ptr<ShellLoop> pollTask_;
    std::unique_ptr<ShellLoop> processTask_;
    std::unique_ptr<ShellLoop> liveVolumeTask_;
    std::shared_ptr<ModelTask> liveVolumeRead_;
    std::shared_ptr<ModelTask> sampleRead_;
    std::shared_ptr<ModelTask> scanTask_;
};

} // namespace bw
