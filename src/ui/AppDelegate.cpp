/*
 * Owns the running application: it makes the engine, the services and the model, creates windows
 * on demand, and turns menu, sleep and poll events into calls on them. The constructor builds the
 * objects in order of need; applicationDidFinishLaunching then builds the menu, shows the window
 * and starts the services and the poll loop. Windows get their commands from actions(), whose
 * closures lead back to the delegate's own methods. Preview mode runs on a PreviewEngine and hands
 * the model no settings store. applicationWillTerminate stops the work, and the destructor calls
 * it before deleting the windows.
 */
#include "ui/AppDelegate.hpp"

#include "app/AgentServerControl.hpp"
#include "app/AppModel.hpp"
#include "app/FeedUpdater.hpp"
#include "app/MacActions.hpp"
#include "engine/LiveEngine.hpp"
#include "model/AppInfo.hpp"
#include "model/BWSettings.hpp"
#include "model/FileUserDefaults.hpp"
#include "preview/PreviewEngine.hpp"
#include "ui/AppServices.hpp"
#include "ui/ApplicationLook.hpp"
#include "ui/ApprovalController.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/MainViewRules.hpp"
#include "ui/MainWindow.hpp"
#include "ui/MenuPopover.hpp"
#include "ui/SettingsWindow.hpp"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace bw {

// Both conditions must hold: the identifier ends in .dev with something before it, and the
// variable is exactly 1. The bare text .dev fails the length test, and a null variable or a value
// such as true fails too.
bool AppDelegate::smokeRule(std::string_view bundleID, const char* smokeVariable) {
    constexpr std::string_view dev = ".dev";
    const bool devBuild = bundleID.size() > dev.size() && bundleID.substr(bundleID.size() - dev.size()) == dev;
    return devBuild && smokeVariable && std::strcmp(smokeVariable, "1") == 0;
}

std::shared_ptr<Engine> AppDelegate::makeEngine(const World& world, const char* previewVariable,
                                                const Options& options) {
    if (previewVariable && std::strcmp(previewVariable, "1") == 0) return std::make_shared<PreviewEngine>();
    const EngineState::SettingsProvider settings = [] { return BWSettings::load(); };
    auto parts = LiveEngine::standard(settings);
    // Without the claim on the support folder the engine is still made, but it is handed a refusal
    // reason for the journal, extended by the system's error text when a code is known.
    if (!options.supportClaim) {
        parts.journalRefusal = "its support folder " + parts.paths.support + " could not be claimed";
        if (options.supportClaimFailure)
            *parts.journalRefusal += std::string(": ") + std::strerror(options.supportClaimFailure->code);
    }
    // Opening the journal (with its crash recovery) happens here, before
    // anything can reach the engine.
    return std::make_shared<LiveEngine>(world.events, world.workers, std::move(parts));
}

std::string AppDelegate::settingsProblemLine(const std::string& path, const std::string& problem) {
    return "Brimwell could not read its settings (" + path + ": " + problem +
           "); it uses the defaults, and your choices are kept once you change a setting in Settings.";
}

// Needs engine_ and model_ in place, so the constructor calls it after making both. Each problem
// goes to stderr on its own line, and all of them go into one banner, joined by spaces.
void AppDelegate::reportStartProblems() {
    std::vector<std::string> lines;
    if (auto live = std::dynamic_pointer_cast<LiveEngine>(engine_); live && live->journalProblem())
        lines.push_back(journalProblemLine(*live->journalProblem()));
    FileUserDefaults settings = FileUserDefaults::standard();
    if (auto problem = BWSettings::problem(settings)) {
        lines.push_back(settingsProblemLine(settings.path(), *problem));
        model_->setUnreadableSettingsLine(lines.back());
    }
    if (lines.empty()) return;
    std::string banner;
    for (const std::string& line : lines) {
        std::fprintf(stderr, "%s\n", line.c_str());
        banner += (banner.empty() ? "" : " ") + line;
    }
    model_->setErrorMessage(banner);
}

void AppDelegate::removeSettingsLeftovers(const struct timespec& startedAt) {
    // A save killed before its rename leaves its temporary file beside the settings.
    const FileUserDefaults settings = FileUserDefaults::standard();
    if (auto removed = settings.removeLeftovers(startedAt); !removed)
        std::fprintf(stderr, "Brimwell could not remove the temporary files of unfinished saves beside %s: %s.\n",
                     settings.path().c_str(), std::strerror(removed.error()));
}

std::string AppDelegate::journalProblemLine(const std::string& problem) {
    return "Brimwell could not open its journal (" + problem +
           "); history, cleanup and put back are unavailable until it can, and the file is kept as it is.";
}

namespace {

std::unique_ptr<UpdateBackend> makeUpdateBackend(const UpdateFeedSettings& settings) {
    FeedUpdater::Options options;
    options.feedURL = settings.feedURL.value_or("");
    options.currentVersion = AppInfo::version();
    options.defaults = std::make_shared<FileUserDefaults>(FileUserDefaults::standard());
    // A newer release is offered with its page; installing is the package manager's.
    options.offer = [](const UpdateOffer& offer) {
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Brimwell"));
        // The version comes from the feed: shown as written, never as markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(QStringLiteral("Brimwell %1 is available.").arg(QString::fromStdString(offer.version)));
        box.setInformativeText(
            QStringLiteral("Install it with the package manager or build you installed Brimwell from."));
        QPushButton* page = nullptr;
        if (offer.releasePage) page = box.addButton(QStringLiteral("Open Release Page"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Close);
        box.exec();
        // page is tested first: with no release page it is null, and a null clickedButton would
        // otherwise match it and lead to reading an empty releasePage. A failed start of the
        // program is ignored.
        if (page && box.clickedButton() == page) (void)MacActions::startProgram("xdg-open", {*offer.releasePage});
    };
    return std::make_unique<FeedUpdater>(std::move(options));
}

} // namespace

// The scheduler's clock and the sampling callback are stored before model_ exists. The clock uses
// model_ without a test, so it must not run until the body has made the model; the sampling
// callback does test, and reports done at once when there is no model or no live side.
AppDelegate::AppDelegate(World world, Options options, QObject* parent)
    : QObject(parent), world_(std::move(world)), options_(options), scheduler_([this] {
          // The clock is moved on first, so now() does not return the time of an earlier update.
          model_->updateClock();
          return model_->now();
      }),
      readouts_(options.smoke), samplingFlags_([this](bool observed, bool reset, std::function<void()> done) {
          // Bound at construction: the model (and so the engine) outlives the flags' sends.
          if (!model_ || !model_->live()) return done();
          auto engine = engine_;
          LiveOperations* live = model_->live();
          // The awaitable comes from an inner lambda without captures: a coroutine copies its
          // parameters into its own frame, while captures would stay in a closure that may be gone
          // when it resumes. keep thus holds the engine until both steps end; ops is a bare
          // pointer and keeps nothing alive. The flag is sent before the reset.
          const auto operation = [engine, live, observed, reset] {
              return [](std::shared_ptr<Engine> keep, LiveOperations* ops, bool obs,
                        bool rst) -> asio::awaitable<Result<void, NoError>> {
                  co_await ops->setProcessSamplingObserved(obs);
                  if (rst) co_await ops->resetProcessSampling();
                  (void)keep;
                  co_return Result<void, NoError>();
              }(engine, live, observed, reset);
          };
          callCore<void, NoError>(world_.events, this, operation,
                                  [done = std::move(done)](Result<void, NoError>) { done(); });
      }) {
    // Taken before the engine and the services are made, on the wall clock that file times also
    // use, so it marks a point ahead of their work. removeSettingsLeftovers receives it.
    struct timespec startedAt {};
    ::clock_gettime(CLOCK_REALTIME, &startedAt);
    const char* previewVariable = std::getenv("BRIMWELL_PREVIEW");
    const bool preview = previewVariable && std::strcmp(previewVariable, "1") == 0;
    // In preview engine_ shares this object with the model. Calling makeEngine instead would build
    // a second PreviewEngine, and the delegate and the model would work on different ones.
    std::shared_ptr<PreviewEngine> previewEngine = preview ? std::make_shared<PreviewEngine>() : nullptr;
    engine_ = preview ? previewEngine : makeEngine(world_, previewVariable, options_);
    updates_ = std::make_unique<Updates>(UpdateFeedSettings::build(), !preview, makeUpdateBackend, this);
    std::shared_ptr<UserDefaults> defaults;
    if (!preview) {
        removeSettingsLeftovers(startedAt);
        makeLiveServices();
        defaults = std::make_shared<FileUserDefaults>(FileUserDefaults::standard());
    } else {
        makePreviewServices();
    }
    model_ = preview ? std::make_unique<AppModel>(previewEngine, fleet_, defaults, world_.events)
                     : std::make_unique<AppModel>(engine_, fleet_, defaults, world_.events);
    if (!preview) reportStartProblems();
    appearance_ = new AppearanceWatcher(QDBusConnection::sessionBus(), this);
    connect(appearance_, &AppearanceWatcher::changed, this, [this](Appearance a) { appearanceChanged(a); });
    ApplicationLook::apply(appearance_->appearance());
}

// Windows are tested because they may not have been made yet; a main or settings window made later
// takes the current appearance at its creation.
void AppDelegate::appearanceChanged(Appearance appearance) {
    ApplicationLook::apply(appearance);
    if (mainWindow_) mainWindow_->setAppearance(appearance);
    if (settingsWindow_) applyAppearance(settingsWindow_, appearance);
    if (approvals_) approvals_->appearanceChanged(appearance);
    if (popover_) popover_->update();
    // The tray icon is painted in the label colour of the appearance.
    lastMenuDot_.reset();
    reconcileMenuBar();
}

// Work is stopped first, while what it uses still exists. The windows go next, because they hold
// references to the model, which as a member is destroyed only after this body. The pointers clear
// themselves when their widget dies, so a menu bar already deleted with the main window is not
// deleted twice.
AppDelegate::~AppDelegate() {
    applicationWillTerminate();
    delete mainWindow_.data();
    delete settingsWindow_.data();
    delete popover_.data();
    delete menuBar_.data(); // without a main window (smoke mode) it has no owner
}

// The closures may outlive the delegate, so each holds a guarded pointer that turns null on its
// destruction and then does nothing.
AppActions AppDelegate::actions() {
    QPointer<AppDelegate> self(this);
    AppActions a;
    a.scan = [self] {
        if (self) self->startScan();
    };
    a.cancelScan = [self] {
        // Only asks the task to stop; scanTask_ stays set until the completion in startScan clears
        // it, so no new scan starts in between.
        if (self && self->scanTask_) self->scanTask_->cancel();
    };
    a.openMain = [self] {
        if (self) self->showMain();
    };
    a.settings = [self] {
        if (self) self->showSettingsWindow(std::nullopt);
    };
    a.projectSettings = [self] {
        if (self) self->showSettingsWindow(SettingsTab::projects);
    };
    a.quit = [self] {
        if (self) Q_EMIT self->quitRequested();
    };
    a.screenChanged = [self](AppScreen) {
        if (self) self->reconcileSampling();
    };
    return a;
}

// The menu has to exist before showMain, which attaches menuBar_ only when it makes the main
// window; built later, the menus would not appear there. Smoke mode shows nothing here, yet the
// services and the poll loop start.
void AppDelegate::applicationDidFinishLaunching() {
    watchSleep();
    buildMainMenu();
    if (!options_.smoke) {
        model_->startMemoryMonitoring();
        if (options_.windows && !options_.hidden) showMain();
        reconcileMenuBar();
    }
    startServices();
    reconcileSampling();
    QPointer<AppDelegate> self(this);
    pollTask_ = std::make_unique<ShellLoop>(std::chrono::seconds(5), [self](std::function<void()> done) {
        // A missing delegate does not end the loop; it keeps sleeping.
        if (self) self->poll(std::move(done));
        else done();
    });
    pollTask_->start();
}

// The destructor calls this too, so terminated_ makes a second call do nothing. Loops are
// cancelled first, then the reads and the scan, and the services stop last.
void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    for (auto* loop : {pollTask_.get(), processTask_.get(), liveVolumeTask_.get()})
        if (loop) loop->cancel();
    if (liveVolumeRead_) liveVolumeRead_->cancel();
    if (sampleRead_) sampleRead_->cancel();
    if (scanTask_) scanTask_->cancel();
    samplingFlags_.cancel();
    stopServices();
}

void AppDelegate::applicationDidBecomeActive() {
    if (options_.smoke) return;
    fleet_->refresh(this, [](Result<void, NoError>) {});
}

// Made on first use, with its signals connected then. popoverShown reads popover_ directly, so
// merely asking does not create one.
MenuPopover* AppDelegate::popover() {
    if (!popover_) {
        popover_ = new MenuPopover;
        connect(popover_, &MenuPopover::shown, this, [this] { popoverDidShow(); });
        connect(popover_, &MenuPopover::closed, this, [this] { popoverDidClose(); });
    }
    return popover_;
}

bool AppDelegate::popoverShown() const { return popover_ && popover_->isVisible(); }

bool AppDelegate::mainVisible() const { return mainWindow_ && mainWindow_->counts(); }

void AppDelegate::showMain() {
    popover()->hide();
    if (!mainWindow_) {
        mainWindow_ = new MainWindow(*model_, navigation_, actions(), !model_->isPreview());
        connect(mainWindow_, &MainWindow::visibilityChanged, this, [this] { occlusionChanged(); });
        mainWindow_->setAppearance(appearance_->appearance());
        if (menuBar_) {
            // The menus are the application's: every window's shortcuts reach them.
            mainWindow_->setMenuBar(menuBar_);
        }
    }
    mainWindow_->show();
    // show alone leaves a minimized window minimized.
    if (mainWindow_->isMinimized()) mainWindow_->showNormal();
    mainWindow_->raise();
    mainWindow_->activateWindow();
    reconcileSampling();
}

void AppDelegate::showAbout() { showSettingsWindow(SettingsTab::about); }

void AppDelegate::showSettings() { showSettingsWindow(std::nullopt); }

void AppDelegate::checkUpdates() { updates_->check(); }

SettingsWindow* AppDelegate::settingsWindow() const { return settingsWindow_; }

// A window without CustomizeWindowHint keeps the default title bar buttons and counts as
// minimizable; one with it needs the minimize button flag as well.
bool AppDelegate::minimizable(const QWidget& window) {
    const Qt::WindowFlags flags = window.windowFlags();
    return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowMinimizeButtonHint);
}

void AppDelegate::showSettingsWindow(std::optional<SettingsTab> tab) {
    // Made once, at the asked tab or General, and kept: closing only hides it.
    if (!settingsWindow_) {
        settingsWindow_ =
            new SettingsWindow({*model_, *updates_, DesktopActions::system()}, tab.value_or(SettingsTab::general));
        settingsWindow_->setAppearance(appearance_->appearance());
    } else if (tab) {
        settingsWindow_->select(*tab);
    }
    settingsWindow_->showAndRaise();
}

// scanTask_ marks a scan started here and busy covers the model's own state; either one refuses a
// new scan. The completion clears scanTask_, so it must arrive after scan has returned: run inside
// the call, it would be followed by the assignment, which would put a finished task back and block
// later scans.
void AppDelegate::startScan() {
    if (scanTask_ || model_->busy()) return;
    QPointer<AppDelegate> self(this);
    scanTask_ = model_->scan([self] {
        if (!self) return;
        self->scanTask_.reset();
        self->reconcileMenuBar();
    });
}

// tag is an index into AppScreens::allCases, so the View menu's Ctrl+1 arrives as 0; values
// outside the list are ignored. The screen is set before showMain, so navigation_ already holds it
// when a window is made there.
void AppDelegate::navigate(int tag) {
    if (tag < 0 || tag >= static_cast<int>(AppScreens::allCases.size())) return;
    const AppScreen screen = AppScreens::allCases[static_cast<std::size_t>(tag)];
    if (screen == AppScreen::apps && !MainViewRules::appsOffered(model_->isPreview(), model_->facilities())) return;
    navigation_.setScreen(screen);
    showMain();
}

// Memory is cleared and the sample marked stale before the machine stops, so readings from before
// the sleep do not pass for current ones after it. The waking flag goes up here and stays until
// didWake.
void AppDelegate::willSleep() {
    model_->setWaking(true);
    model_->setMemory(std::nullopt);
    model_->setSampleStale(true);
    reconcileSampling();
    updateSampling(false, true);
    afterPass();
}

// The waking flag drops first; then memory is read again and the scheduler told, before sampling
// is settled for the new state.
void AppDelegate::didWake() {
    model_->setWaking(false);
    model_->refreshMemory();
    scheduler_.didWake();
    reconcileSampling();
}

// The slot is bound by name, so prepareForSleep must stay a slot taking one bool. The result of
// connect is dropped: without a system bus or logind the sleep handling simply does not run.
void AppDelegate::watchSleep() {
    // logind announces suspend and resume on the system bus, where there is one.
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void AppDelegate::prepareForSleep(bool sleeping) {
    if (sleeping) willSleep();
    else didWake();
}

void AppDelegate::buildMainMenu() {
    menuBar_ = new QMenuBar;
    const auto add = [this](QMenu* menu, const QString& title, const QKeySequence& key, auto slot) {
        QAction* action = menu->addAction(title);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            // Makes the key work from any window of the application, not just the one holding the
            // menu bar.
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // Edit commands go to the widget with the keyboard focus, like a first responder.
    const auto toFocus = [](const char* member) {
        return [member] {
            // The slot is looked up by name at run time, so a focused widget without one of that
            // name ignores the command. member is a bare pointer and must point to text that
            // lasts, as the literals below do.
            if (QWidget* focus = QApplication::focusWidget()) QMetaObject::invokeMethod(focus, member);
        };
    };

    QMenu* app = menuBar_->addMenu(QStringLiteral("Brimwell"));
    add(app, QStringLiteral("About Brimwell"), {}, [this] { showAbout(); });
    if (updates_->enabled()) add(app, QStringLiteral("Check for Updates"), {}, [this] { checkUpdates(); });
    app->addSeparator();
    add(app, QStringLiteral("Settings..."), QKeySequence(QStringLiteral("Ctrl+,")), [this] { showSettings(); });
    app->addSeparator();
    add(app, QStringLiteral("Quit Brimwell"), QKeySequence(QStringLiteral("Ctrl+Q")),
        [this] { Q_EMIT quitRequested(); });

    QMenu* file = menuBar_->addMenu(QStringLiteral("File"));
    add(file, QStringLiteral("Scan"), QKeySequence(QStringLiteral("Ctrl+R")), [this] { startScan(); });
    add(file, QStringLiteral("Close Window"), QKeySequence(QStringLiteral("Ctrl+W")), [] {
        if (QWidget* window = QApplication::activeWindow()) window->close();
    });

    QMenu* edit = menuBar_->addMenu(QStringLiteral("Edit"));
    add(edit, QStringLiteral("Undo"), QKeySequence(QStringLiteral("Ctrl+Z")), toFocus("undo"));
    add(edit, QStringLiteral("Redo"), QKeySequence(QStringLiteral("Ctrl+Shift+Z")), toFocus("redo"));
    edit->addSeparator();
    add(edit, QStringLiteral("Cut"), QKeySequence(QStringLiteral("Ctrl+X")), toFocus("cut"));
    add(edit, QStringLiteral("Copy"), QKeySequence(QStringLiteral("Ctrl+C")), toFocus("copy"));
    add(edit, QStringLiteral("Paste"), QKeySequence(QStringLiteral("Ctrl+V")), toFocus("paste"));
    add(edit, QStringLiteral("Select All"), QKeySequence(QStringLiteral("Ctrl+A")), toFocus("selectAll"));

    QMenu* view = menuBar_->addMenu(QStringLiteral("View"));
    for (std::size_t i = 0; i < AppScreens::allCases.size(); ++i) {
        const auto title = AppScreens::title(AppScreens::allCases[i]);
        QAction* item = add(view, QString::fromUtf8(title.data(), static_cast<int>(title.size())),
                            QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)),
                            [this, tag = static_cast<int>(i)] { navigate(tag); });
        item->setData(static_cast<int>(i));
        if (AppScreens::allCases[i] == AppScreen::apps) {
            // Offered where the sidebar offers it.
            auto sync = [this, item] {
                const bool offered = MainViewRules::appsOffered(model_->isPreview(), model_->facilities());
                item->setVisible(offered);
                item->setEnabled(offered);
            };
            // Run once by hand because the signal only reports later changes. item is the
            // connection's context, so the connection ends with the action that sync points to.
            sync();
            connect(model_.get(), &AppModel::facilitiesChanged, item, sync);
        }
    }

    QMenu* window = menuBar_->addMenu(QStringLiteral("Window"));
    add(window, QStringLiteral("Minimize"), QKeySequence(QStringLiteral("Ctrl+M")), [] {
        if (QWidget* active = QApplication::activeWindow(); active && minimizable(*active)) active->showMinimized();
    });
    add(window, QStringLiteral("Maximize"), {}, [] {
        if (QWidget* active = QApplication::activeWindow())
            active->isMaximized() ? active->showNormal() : active->showMaximized();
    });
    window->addSeparator();
    add(window, QStringLiteral("Open Brimwell"), QKeySequence(QStringLiteral("Ctrl+0")), [this] { showMain(); });
}

} // namespace bw
