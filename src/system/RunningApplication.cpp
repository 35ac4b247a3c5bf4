/*
 * Answers whether an application has ended and sends it signals by one of two routes: a unit, when
 * present, decides through its callbacks, otherwise the pidfd does. The callbacks share ownership
 * of the apps object, so it lives as long as they do.
 */
#include "system/RunningApplication.hpp"

#include "platform/ProcFs.hpp"
#include "system/RunningApps.hpp"

#include <csignal>

namespace bw {

std::shared_ptr<const UnitApplication> UnitApplication::of(LaunchUnit unit, std::string bundleID,
                                                           std::shared_ptr<const WorkspaceApps> apps) {
    if (!apps) apps = std::make_shared<const WorkspaceApps>();
    auto app = std::make_shared<UnitApplication>();
    app->unit = unit;
    app->stands = [apps, unit, bundleID] { return apps->unitStands(unit, bundleID); };
    app->ended = [apps, unit] { return apps->unitEnded(unit); };
    app->signal = [apps, unit, bundleID](int signal) { return apps->signalUnit(unit, bundleID, signal); };
    return app;
}

bool RunningApplication::isTerminated() const {
    if (unit) return unit->ended();
    return !pidfd || ProcFs::pidfdExited(*pidfd);
}

bool RunningApplication::terminate() const {
    // One signalled process is enough for true, even if others in the unit were not reached.
    if (unit) return unit->signal(SIGTERM) > 0;
    return pidfd && ProcFs::signalPidfd(*pidfd, SIGTERM);
}

bool RunningApplication::forceTerminate() const {
    if (unit) return unit->signal(SIGKILL) > 0;
    return pidfd && ProcFs::signalPidfd(*pidfd, SIGKILL);
}

} // namespace bw
