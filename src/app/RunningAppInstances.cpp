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
    // One provider for every look and every unit's handle.
    auto apps = std::make_shared<const WorkspaceApps>();
    s.snapshot = [apps] { return apps->snapshot(); };
    s.name = entryName;
    s.verify = [](const ProcessSample& sample) { return ProcessInstance::verified(sample, ::getuid()); };
    s.open = [](const ProcessInstance& run) { return ProcFs::openRun(run.pid, run.startTicks, ::getuid()); };
    s.unit = [apps](const LaunchUnit& unit, const std::string& bundleID) {
        return UnitApplication::of(unit, bundleID, apps);
    };
    s.unitOf = [](const ProcessInstance& run) -> std::optional<LaunchUnit> {
        auto dir = ProcFs::RunDir::open(run.pid);
        if (!dir) return std::nullopt;
        // The folder stays the run's: its cgroup file is read from the same run.
        auto stat = dir->stat();
        if (!stat || stat->startTicks != run.startTicks) return std::nullopt;
        auto cgroups = dir->cgroups();
        return cgroups ? launchUnitOf(*cgroups) : std::nullopt;
    };
    s.application = [apps](const ProcessInstance& run) { return apps->instanceOf(run.pid, run.startTicks); };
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
    if (!sources_.unitOf) sources_.unitOf = system.unitOf;
    if (!sources_.application) sources_.application = system.application;
    if (!sources_.ownPID) sources_.ownPID = system.ownPID;
}

std::string RunningAppInstances::unitKey(const LaunchUnit& unit) {
    // As /proc/PID/cgroup names the hierarchy.
    return std::string("unit:") + (unit.unified ? "0::" : "name=systemd:") + unit.name;
}

void RunningAppInstances::retain(const std::vector<ProcessSample>& samples) {
    std::map<std::string, Handle> next;
    // The units this pass lists, taken out of units_ as they are found.
    std::map<std::string, HeldUnit> listed;
    const auto held = [&](const std::string& key) -> const HeldUnit* {
        if (auto found = listed.find(key); found != listed.end()) return &found->second;
        auto found = units_.find(key);
        return found == units_.end() ? nullptr : &found->second;
    };
    const auto standsFor = [&](const std::string& id, const std::string& key) {
        auto found = listed.find(key);
        if (found == listed.end()) found = listed.emplace(key, std::move(units_.at(key))).first;
        found->second.rows.insert(id);
        next.emplace(id, found->second.handle);
    };
    // Read once, and only when some sample needs a new handle.
    std::optional<RunningAppsSnapshot> snapshot;
    std::unordered_map<int32_t, const RunningBundle*> instances;
    for (const auto& sample : samples) {
        if (sample.pid == sources_.ownPID || !sample.bundleID) continue;
        // Counted toward another row: the pass did not take it for an instance.
        if (sample.memoryOwnerPID && *sample.memoryOwnerPID != sample.pid) continue;
        const std::string id = sample.id();
        // A unit's row listed again: its unit runs, as the pass saw.
        if (auto row = rowUnits_.find(id); row != rowUnits_.end()) {
            const HeldUnit* unit = held(row->second);
            if (unit && unit->handle.target.bundleID == sample.bundleID) {
                standsFor(id, row->second);
                continue;
            }
        }
        auto run = sources_.verify(sample);
        if (!run) continue;
        if (auto kept = byInstance_.find(id); kept != byInstance_.end() && !kept->second.target.unit) {
            if (!kept->second.target.isTerminated()) next.emplace(id, kept->second);
            continue;
        }
        // The next process of a held unit, which stands for its application
        // now that the earlier ones have ended.
        if (!units_.empty() || !listed.empty()) {
            if (auto in = sources_.unitOf(*run)) {
                const std::string key = unitKey(*in);
                const HeldUnit* unit = held(key);
                if (unit && unit->handle.target.bundleID == sample.bundleID) {
                    standsFor(id, key);
                    continue;
                }
            }
        }
        if (!snapshot) {
            // A process that, asked alone, is no instance of its application
            // (a background program, a helper) costs no look at them all.
            if (sources_.application(*run) != sample.bundleID) continue;
            snapshot = sources_.snapshot();
            for (const RunningBundle& instance : snapshot->instances) instances.emplace(instance.pid, &instance);
        }
        auto listedAs = snapshot->idsByPID.find(sample.pid);
        // Entries kept out of menus have no instance: they are background-only.
        auto instance = instances.find(sample.pid);
        if (listedAs == snapshot->idsByPID.end() || listedAs->second != *sample.bundleID || instance == instances.end())
            continue;
        auto made = match(sample, *run, *instance->second);
        if (!made) continue;
        if (!made->target.unit) {
            next.emplace(id, std::move(*made));
            continue;
        }
        const std::string key = unitKey(made->target.unit->unit);
        if (const HeldUnit* unit = held(key); !unit || unit->handle.target.bundleID != made->target.bundleID) {
            // A new unit, or one that stands for another entry now.
            listed.erase(key);
            units_.erase(key);
            units_.emplace(key, HeldUnit{std::move(*made), {}});
        }
        standsFor(id, key);
    }
    // A held unit whose row the pass did not list is kept while, looked at
    // now, a process of its application is left in it.
    for (auto& [key, unit] : units_) {
        if (listed.count(key) || unit.handle.target.isTerminated()) continue;
        listed.emplace(key, std::move(unit));
    }
    byInstance_ = std::move(next);
    units_ = std::move(listed);
    rowUnits_.clear();
    for (const auto& [key, unit] : units_)
        for (const auto& row : unit.rows) rowUnits_.emplace(row, key);
}

std::optional<RunningAppInstances::Handle> RunningAppInstances::match(const ProcessSample& sample,
                                                                      const ProcessInstance& run,
                                                                      const RunningBundle& instance) const {
    if (!(std::fabs(sample.startedAt.secondsSince(instance.startedAt)) < launchTolerance)) return std::nullopt;
    // A unit that holds this program is never ended from here.
    if (instance.withThisProgram) return std::nullopt;
    auto pidfd = sources_.open(run);
    if (!pidfd) return std::nullopt;
    // Verified again with the pidfd held: the same run, or nothing.
    auto again = sources_.verify(sample);
    if (!again || *again != run) return std::nullopt;
    RunningApplication app;
    app.pid = sample.pid;
    app.bundleID = *sample.bundleID;
    app.localizedName = sources_.name(*sample.bundleID);
    app.bundlePath = instance.path;
    app.launchDate = instance.startedAt;
    if (instance.unit) {
        // Held by its unit, read whenever it is asked, with no descriptor
        // kept (a desktop may run thousands); the look just listed it.
        app.unit = sources_.unit(*instance.unit, *sample.bundleID);
        return Handle{run, std::move(app)};
    }
    app.pidfd = std::make_shared<const UniqueFd>(std::move(*pidfd));
    if (app.isTerminated()) return std::nullopt;
    return Handle{run, std::move(app)};
}

std::optional<RunningAppInstances::Handle> RunningAppInstances::handle(const ProcessSample& sample) const {
    if (sample.state) return std::nullopt;
    const std::string id = sample.id();
    // A unit's application is held by its unit, whichever of its processes
    // the row stood on: the unit's earliest may end while the rest runs on.
    if (auto row = rowUnits_.find(id); row != rowUnits_.end()) return units_.at(row->second).handle;
    auto found = byInstance_.find(id);
    if (found == byInstance_.end()) return std::nullopt;
    if (!found->second.target.unit && found->second.target.isTerminated()) return std::nullopt;
    return found->second;
}

std::string RunningAppInstances::rowKey(const ProcessSample& sample) const {
    std::string id = sample.id();
    auto row = rowUnits_.find(id);
    return row == rowUnits_.end() ? id : row->second;
}

} // namespace bw
