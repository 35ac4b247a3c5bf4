#include "ui/GUI.hpp"

#include "agent/AgentPeer.hpp"
#include "agent/AgentServer.hpp"
#include "agent/AgentSocketSetup.hpp"
#include "app/StartupDispatch.hpp"
#include "model/AppInfo.hpp"
#include "ui/AppDelegate.hpp"
#include "ui/OffscreenPlatform.hpp"
#include "ui/ReviewRenderer.hpp"
#include "ui/SingleInstance.hpp"
#include "ui/TerminationSignals.hpp"
#include "ui/Theme.hpp"

#include <QApplication>
#include <QTimer>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace bw::GUI {
namespace {

// Long jobs of the engine that may run at the same time (a scan, a process
// pass, inventories and leftover listings, status tools, open-path sweeps),
// each on a thread of its own.
constexpr std::size_t workerThreads = 16;

bool set(const char* value) { return value && *value; }

bool previewStart() {
    const char* preview = std::getenv("BRIMWELL_PREVIEW");
    return preview && std::strcmp(preview, "1") == 0;
}

// SIGTERM and SIGINT held back from the start until their handlers are in
// place; one that arrives meanwhile is delivered then, not lost.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    void release() {
        if (released_) return;
        released_ = true;
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    ~HeldSignals() { release(); }

private:
    sigset_t old_{};
    bool released_ = false;
};

int runApplication(int argc, char** argv, bool hidden) {
    const bool fallback =
        noDisplay(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM"));
    if (fallback) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    HeldSignals held;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(AppInfo::name.data(), AppInfo::name.size()));
    QApplication::setApplicationVersion(QString::fromStdString(AppInfo::version()));
    // Closing windows never quits: the tray item, the agents and the fleet stay.
    QApplication::setQuitOnLastWindowClosed(false);
    TerminationSignals signals;
    if (!signals.install()) std::perror("Brimwell: termination signals");
    held.release();

    SingleInstance instance;
    // Another Brimwell of this session runs: a plain start has shown its
    // window, a hidden one leaves it as it is; either ends here.
    if (const auto claimed = instance.claim(hidden);
        claimed == SingleInstance::Claim::shown || claimed == SingleInstance::Claim::running)
        return 0;
    // One process owns the support folder: the one whose engine writes the
    // journal and whose server answers agents. A start that finds it owned,
    // or finds something at the lock's path that it cannot take as its lock
    // (another Brimwell may hold the lock file it stands in for), opens
    // nothing and ends. Any other failure leaves this start without a
    // journal (the engine says why).
    std::shared_ptr<const FolderClaim> claim;
    std::optional<SocketError> claimFailure;
    if (!previewStart()) {
        const std::string support = AppInfo::supportDirectory();
        auto claimed = AgentSocketSetup::claimFolder(support);
        if (claimed) {
            claim = std::make_shared<const FolderClaim>(std::move(*claimed));
        } else if (claimed.error() == SocketError("lock-socket-directory", EWOULDBLOCK)) {
            std::fprintf(stderr, "%s\n", ownedFolderLine(support, AgentSocketSetup::holder(support)).c_str());
            return 0;
        } else if (const auto obstacle = lockObstacleOf(claimed.error())) {
            const LockBlocked blocked{AgentSocketSetup::lockPath(support), *obstacle};
            std::fprintf(stderr, "%s\n", lockBlockedSentence(blocked).c_str());
            return 1;
        } else {
            claimFailure = claimed.error();
        }
    }
    // Said by the start that stays only.
    if (fallback) std::fprintf(stderr, "%s\n", noDisplaySentence.data());
    // Only a start that stays draws anything.
    (void)Theme::registerFonts();

    asio::io_context events(1);
    asio::thread_pool workers(workerThreads);
    auto work = asio::make_work_guard(events);
    std::thread eventLoop([&events] { events.run(); });
    {
        AppDelegate::Options options;
        options.smoke = AppDelegate::smokeRule(AppInfo::bundleID, std::getenv("BRIMWELL_SMOKE"));
        options.reportOnStandardError = options.smoke || fallback;
        options.windows = !fallback;
        options.hidden = hidden;
        options.supportClaim = claim;
        options.supportClaimFailure = claimFailure;
        auto delegate =
            std::make_unique<AppDelegate>(AppDelegate::World{events.get_executor(), workers.get_executor()}, options);
        instance.onShow([&delegate] { delegate->applicationShouldHandleReopen(); });
        const auto terminate = [&delegate] {
            delegate->applicationWillTerminate();
            // Not quit(): that asks every window to close first, and a sheet
            // that may not be closed (onboarding, a cleanup being applied)
            // would cancel it.
            QApplication::exit(0);
        };
        QObject::connect(&signals, &TerminationSignals::requested, &app, terminate);
        QObject::connect(delegate.get(), &AppDelegate::quitRequested, &app, terminate);
        QObject::connect(&app, &QGuiApplication::applicationStateChanged, delegate.get(),
                         [&delegate](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive) delegate->applicationDidBecomeActive();
                         });
        delegate->applicationDidFinishLaunching();
        QApplication::exec();
        delegate->applicationWillTerminate();
        // Clients end at once when the server stops and retire on the event loop.
        if (AgentServer* server = delegate->agentServer())
            for (int i = 0; i < 100 && server->clientCount() != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        work.reset();
        events.stop();
        eventLoop.join();
        delegate.reset();
    }
    workers.stop();
    workers.join();
    // Completions still queued for the interface hold parts of the event
    // world (strands of model tasks): they go while it still exists.
    QCoreApplication::removePostedEvents(nullptr);
    return 0;
}

} // namespace

std::string ownedFolderLine(const std::string& support, std::optional<int> pid) {
    std::string who = "another Brimwell";
    if (pid) who += " (process " + std::to_string(*pid) + ", " + AgentPeer(*pid).name + ")";
    return "Brimwell is already running: " + who + " holds the support folder " + support + ". This start ends.";
}

bool noDisplay(const char* display, const char* waylandDisplay, const char* platform) {
    return !set(display) && !set(waylandDisplay) && !set(platform);
}

int run(int argc, char** argv, const std::vector<std::string>& arguments) {
    const auto render = StartupDispatch::renderRequest(arguments);
    switch (render.shape) {
    case StartupDispatch::Render::usage: std::fprintf(stderr, "%s\n", StartupDispatch::renderUsage.data()); return 2;
    case StartupDispatch::Render::run: {
        useOffscreenPlatform();
        QApplication app(argc, argv);
        QApplication::setApplicationName(QString::fromUtf8(AppInfo::name.data(), AppInfo::name.size()));
        const auto rendered = ReviewRenderer::renderAll(render.directory);
        if (rendered) return 0;
        std::fprintf(stderr, "%s%s\n", StartupDispatch::renderFailedPrefix.data(),
                     rendered.error().description().c_str());
        return 1;
    }
    case StartupDispatch::Render::none: break;
    }
    const int status = runApplication(argc, argv, StartupDispatch::hiddenStart(arguments));
    // Everything of ours is closed by now: the socket removed, its folder's
    // lock released, the engine and its threads gone. The libraries'
    // exit-time cleanup (Qt's plugins, the font libraries) can take seconds
    // on a busy machine, and a signalled stop must end within one.
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace bw::GUI
