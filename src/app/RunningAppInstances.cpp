#include "app/RunningAppInstances.hpp"

#include "platform/DesktopEntries.hpp"
#include "platform/ProcFs.hpp"

#include <cmath>
#include <memory>
#include <unistd.h>

namespace bw {

std::optional<std::string> RunningAppSources::entryName(const std::string& bundleID) {
    const DesktopApp* app = DesktopEntryIndex::current()->byID(bundleID);
    if (!app || app->name.empty()) return std::nullopt;
    return app->name;
}

RunningAppSources RunningAppSources::system() {
    RunningAppSources s;
    s.snapshot = [] { return WorkspaceApps().snapshot(); };
    s.name = entryName;
    s.verify = [](const ProcessSample& sample) { return ProcessInstance::verified(sample, ::getuid()); };
    s.open = [](const ProcessInstance& run) { return ProcFs::openRun(run.pid, run.startTicks, ::getuid()); };
    s.unit = [](const LaunchUnit& unit, const std::string& bundleID) { return UnitApplication::of(unit, bundleID); };
    s.ownPID = ::getpid();
    return s;
}

RunningAppInstances::RunningAppInstances(RunningAppSources sources) : sources_(std::move(sources)) {
    const auto system = RunningAppSources::system();
    if (!sources_.snapshot) sources_.snapshot = system.snapshot;
    if (!sources_.name) sources_.name = system.name;
    if (!sources_.verify) sources_.verify = system.verify;
    if (!sources_.open) sources_.open = system.open;
    if (!sources_.unit) sources_.unit = system.unit;
    if (!sources_.ownPID) sources_.ownPID = system.ownPID;
}

void RunningAppInstances::retain(const std::vector<ProcessSample>& samples) {
    std::map<std::string, Handle> next;
    // Read once, and only when some sample needs a new handle.
    std::optional<RunningAppsSnapshot> snapshot;
    for (const auto& sample : samples) {
        if (sample.pid == sources_.ownPID) continue;
        auto run = sources_.verify(sample);
        if (!run || !sample.bundleID) continue;
        const std::string id = sample.id();
        if (auto kept = byInstance_.find(id); kept != byInstance_.end()) {
            if (!kept->second.target.isTerminated()) next.emplace(id, kept->second);
            continue;
        }
        if (!snapshot) snapshot = sources_.snapshot();
        if (auto made = match(sample, *run, *snapshot)) next.emplace(id, std::move(*made));
    }
    byInstance_ = std::move(next);
}

std::optional<RunningAppInstances::Handle> RunningAppInstances::match(const ProcessSample& sample,
                                                                      const ProcessInstance& run,
                                                                      const RunningAppsSnapshot& snapshot) const {
    auto listed = snapshot.idsByPID.find(sample.pid);
    if (listed == snapshot.idsByPID.end() || listed->second != *sample.bundleID) return std::nullopt;
    // Entries kept out of menus have no instance: they are background-only.
    for (const RunningBundle& instance : snapshot.instances) {
        if (instance.pid != sample.pid) continue;
        if (!(std::fabs(sample.startedAt.secondsSince(instance.startedAt)) < launchTolerance)) continue;
        auto pidfd = sources_.open(run);
        if (!pidfd) return std::nullopt;
        // Verified again with the pidfd held: the same run, or nothing.
        auto again = sources_.verify(sample);
        if (!again || *again != run) return std::nullopt;
        RunningApplication app;
        app.pid = sample.pid;
        app.bundleID = listed->second;
        app.localizedName = sources_.name(listed->second);
        app.bundlePath = instance.path;
        app.launchDate = instance.startedAt;
        app.pidfd = std::make_shared<const UniqueFd>(std::move(*pidfd));
        if (instance.unit) app.unit = sources_.unit(*instance.unit, listed->second);
        if (app.isTerminated()) return std::nullopt;
        return Handle{run, std::move(app)};
    }
    return std::nullopt;
}

std::optional<RunningAppInstances::Handle> RunningAppInstances::handle(const ProcessSample& sample) const {
    if (sample.state) return std::nullopt;
    auto found = byInstance_.find(sample.id());
    if (found == byInstance_.end()) return std::nullopt;
    // A unit's application is checked at each retain; its sampled process
    // may end while the rest of the unit runs on.
    if (!found->second.target.unit && found->second.target.isTerminated()) return std::nullopt;
    return found->second;
}

} // namespace bw
