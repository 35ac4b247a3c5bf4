#include "app/ForceQuitGate.hpp"

#include "app/CLIInstaller.hpp"
#include "system/ProcessReader.hpp"
#include "system/RunningApps.hpp"
#include "system/SessionProcesses.hpp"

#include <unistd.h>

namespace bw {

ForceQuitChecks ForceQuitChecks::system() {
    ForceQuitChecks c;
    c.ownPID = ::getpid();
    c.ownExecutable = MacActions::executablePath();
    c.verify = [](const ProcessSample& sample) { return ProcessInstance::verified(sample, ::getuid()); };
    c.executable = [](int32_t pid) { return ProcessReader::executable(pid); };
    c.application = [](const ProcessInstance& run) { return WorkspaceApps().instanceOf(run.pid, run.startTicks); };
    return c;
}

namespace MacActions {

bool mayOfferForceQuit(const RunningApplication& app, int32_t ownPID) {
    // A unit is not read here: its row is listed, and the exit tracker looks
    // at it while a Quit is under way.
    if ((!app.unit && app.isTerminated()) || app.pid == ownPID || app.backgroundOnly || !app.bundleID) return false;
    if (SessionProcesses::named(*app.bundleID)) return false;
    // A unit's application is its entry's, whatever program its first process runs.
    return app.unit || !app.bundlePath || !SessionProcesses::program(*app.bundlePath);
}

bool mayForceQuit(const ForceQuitTarget& target, const ForceQuitChecks& checks) {
    const RunningApplication& app = target.handle.target;
    if (app.pid == checks.ownPID || app.backgroundOnly || !app.bundleID) return false;
    if (app.isTerminated()) return false;
    // An application that is its launch unit is held by the unit, whose
    // processes are each checked right before they are signalled.
    if (app.unit) {
        return app.unit->stands() && !SessionProcesses::named(*app.bundleID);
    }
    auto run = checks.verify(target.process);
    if (!run || *run != target.handle.instance) return false;
    if (!checks.application || checks.application(*run) != app.bundleID) return false;
    auto executable = checks.executable(app.pid);
    if (!executable) return false;
    if (checks.ownExecutable && *executable == *checks.ownExecutable) return false;
    return !SessionProcesses::program(*executable) && !SessionProcesses::named(*app.bundleID) &&
           !SessionProcesses::named(target.process.name);
}

} // namespace MacActions
} // namespace bw
