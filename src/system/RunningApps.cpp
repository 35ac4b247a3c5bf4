#include "system/RunningApps.hpp"

#include "platform/DesktopEntries.hpp"
#include "platform/LaunchUnit.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Uptime.hpp"
#include "system/SessionProcesses.hpp"

#include <algorithm>
#include <csignal>
#include <map>
#include <mutex>
#include <unordered_set>

namespace bw {
namespace {

struct AppProcess {
    const SeenProcess* process;
    const DesktopApp* app;
};

// Who looks: the user whose processes count, the processes this program
// runs within, and this program's own process and executable.
struct Viewer {
    uint32_t user = 0;
    int32_t self = 0;
    std::string ownExecutable;
    std::unordered_set<int32_t> chain;
};

// `ownExecutable` is read once per provider: a process keeps its program.
Viewer viewerOf(int32_t self, const std::string& ownExecutable) {
    return {static_cast<uint32_t>(::getuid()), self, ownExecutable, SessionProcesses::chainOf(self)};
}

// The application of a launch unit: the first of its entry IDs installed.
const DesktopApp* unitApp(const DesktopEntryIndex& index, const LaunchUnit& unit) {
    for (const auto& id : unit.entryIDs)
        if (const DesktopApp* app = index.byID(id)) return app;
    return nullptr;
}

void add(RunningAppsSnapshot& snapshot, const SeenProcess& run, const DesktopApp& app) {
    snapshot.idsByPID[run.pid] = app.id;
    // Entries kept out of menus are background programs: known by ID,
    // never instances (nothing is charged to them).
    if (app.noDisplay) return;
    const std::string folder = app.folder.empty() ? applicationFolder(run.executable) : app.folder;
    snapshot.instances.push_back(
        RunningBundle{run.pid, folder, ProcFs::startDate(run.startTicks), run.startTicks, run.uid});
}

// The applications among the processes of the pass: see RunningApps.hpp.
// `cgroupsOf` gives each process's cgroups text.
template <class CgroupsOf>
RunningAppsSnapshot snapshotOf(const DesktopEntryIndex& index, const Viewer& viewer,
                               const std::vector<SeenProcess>& seen, const CgroupsOf& cgroupsOf) {
    // Launch units by name, each with its application and processes.
    std::map<std::string, std::pair<const DesktopApp*, std::vector<const SeenProcess*>>> units;
    std::vector<AppProcess> byCommand;
    for (const auto& p : seen) {
        if (p.uid != viewer.user || p.state == 'Z' || p.executable.empty() || viewer.chain.count(p.pid)) continue;
        // This program's tool and MCP server are never applications; its own
        // process may be, when an entry names it.
        if (p.pid != viewer.self && !viewer.ownExecutable.empty() && p.executable == viewer.ownExecutable) continue;
        if (SessionProcesses::program(p.executable)) continue;
        auto unit = launchUnitOf(cgroupsOf(p));
        if (const DesktopApp* app = unit ? unitApp(index, *unit) : nullptr) {
            auto& [unitApplication, processes] = units[unit->name];
            unitApplication = app;
            if (!runsOtherPrograms(p.executable)) processes.push_back(&p);
            continue;
        }
        const DesktopApp* app = index.byCommand(p.executable, p.arguments);
        // The session's own programs have entries too; they are no one's application.
        if (!app || SessionProcesses::named(app->id)) continue;
        byCommand.push_back({&p, app});
    }

    RunningAppsSnapshot snapshot;
    for (const auto& [name, unit] : units) {
        const auto& [app, processes] = unit;
        if (processes.empty() || SessionProcesses::named(app->id)) continue;
        const SeenProcess* first = *std::min_element(processes.begin(), processes.end(), [](auto* a, auto* b) {
            return std::pair(a->startTicks, a->pid) < std::pair(b->startTicks, b->pid);
        });
        add(snapshot, *first, *app);
    }
    std::unordered_map<int32_t, const AppProcess*> byPID;
    for (const auto& p : byCommand) byPID.emplace(p.process->pid, &p);
    for (const auto& p : byCommand) {
        auto parent = byPID.find(p.process->ppid);
        if (parent != byPID.end() && parent->second->app == p.app) continue;
        add(snapshot, *p.process, *p.app);
    }
    return snapshot;
}

} // namespace

// The cgroups of runs read long enough after their start, by pid.
struct WorkspaceApps::SettledCgroups {
    struct Run {
        uint64_t startTicks = 0;
        std::string cgroups;
    };
    std::mutex mutex;
    std::unordered_map<int32_t, Run> runs;

    bool knows(int32_t pid, uint64_t startTicks) {
        std::lock_guard lock(mutex);
        auto found = runs.find(pid);
        return found != runs.end() && found->second.startTicks == startTicks;
    }
    // Keeps the settled readings of this pass's runs, and only those, and
    // answers what `use` answers when given the cgroups of each process of
    // the pass: as read, or as an earlier pass read them.
    template <class Use>
    RunningAppsSnapshot withCgroups(const std::vector<SeenProcess>& seen, Use use) {
        const double now = bootUptime();
        const double ticksPerSecond = static_cast<double>(ProcFs::clockTicksPerSecond());
        std::unordered_map<int32_t, Run> next;
        std::lock_guard lock(mutex);
        for (const SeenProcess& p : seen) {
            if (p.cgroupsRead) {
                const double age = now - static_cast<double>(p.startTicks) / ticksPerSecond;
                if (age >= cgroupsSettleSeconds) next[p.pid] = {p.startTicks, p.cgroups};
                continue;
            }
            auto found = runs.find(p.pid);
            if (found != runs.end() && found->second.startTicks == p.startTicks)
                next.emplace(p.pid, std::move(found->second));
        }
        runs = std::move(next);
        const std::string none;
        return use([&](const SeenProcess& p) -> const std::string& {
            if (p.cgroupsRead) return p.cgroups;
            auto found = runs.find(p.pid);
            return found != runs.end() && found->second.startTicks == p.startTicks ? found->second.cgroups : none;
        });
    }
};

namespace {

// A look at the process table of its own, for callers that make no pass.
RunningAppsSnapshot scanProcesses(int32_t self, const std::string& ownExecutable,
                                  const WorkspaceApps::CgroupsOf& cgroupsOf) {
    auto index = DesktopEntryIndex::current();
    if (index->apps().empty()) return {};
    auto list = ProcFs::listPids();
    if (!list) return {};
    const Viewer viewer = viewerOf(self, ownExecutable);
    std::vector<SeenProcess> seen;
    for (int32_t pid : list->pids) {
        // Cheapest first: the owner, then the executable, the cgroups and the
        // stat file, and the arguments only where an entry names the program.
        auto dir = ProcFs::RunDir::open(pid);
        if (!dir) continue;
        auto uid = dir->owner();
        if (!uid || *uid != viewer.user) continue;
        auto exe = dir->executable();
        if (!exe) continue;
        SeenProcess p{pid, 0, 0, *uid, '?', std::move(*exe), dir->cgroups().value_or(""), true, {}};
        const bool named = index->hasProgram(p.executable);
        if (!named && !launchUnitOf(cgroupsOf ? cgroupsOf(p) : p.cgroups)) continue;
        if (named) p.arguments = dir->arguments().value_or(std::vector<std::string>{});
        auto stat = dir->stat();
        if (!stat) continue;
        p.ppid = stat->ppid;
        p.startTicks = stat->startTicks;
        p.state = stat->state;
        seen.push_back(std::move(p));
    }
    if (cgroupsOf) return snapshotOf(*index, viewer, seen, cgroupsOf);
    return snapshotOf(*index, viewer, seen, [](const SeenProcess& p) -> const std::string& { return p.cgroups; });
}

} // namespace

WorkspaceApps::WorkspaceApps(int32_t self) : WorkspaceApps(self, {}) {}

WorkspaceApps::WorkspaceApps(int32_t self, CgroupsOf cgroups)
    : self_(self), ownExecutable_(ProcFs::executable(self).valueOr("")), cgroups_(std::move(cgroups)),
      settled_(std::make_shared<SettledCgroups>()) {}

std::set<std::string> WorkspaceApps::runningBundleIDs() const {
    std::set<std::string> ids;
    for (const auto& [pid, id] : snapshot().idsByPID) ids.insert(id);
    return ids;
}

std::unordered_map<int32_t, std::string> WorkspaceApps::bundleIDsByPID() const { return snapshot().idsByPID; }

std::vector<RunningBundle> WorkspaceApps::bundleInstances() const { return snapshot().instances; }

RunningAppsSnapshot WorkspaceApps::snapshot() const { return scanProcesses(self_, ownExecutable_, cgroups_); }

std::optional<AppsFromProcessTable> WorkspaceApps::fromProcessTable() const {
    auto index = DesktopEntryIndex::current();
    if (index->apps().empty())
        return AppsFromProcessTable{std::nullopt, {}, {}, [](const auto&) { return RunningAppsSnapshot{}; }};
    const uint32_t me = ::getuid();
    auto needsArguments = [index](const std::string& executable) { return index->hasProgram(executable); };
    auto needsCgroups = [settled = settled_](int32_t pid, uint64_t startTicks) {
        return !settled->knows(pid, startTicks);
    };
    return AppsFromProcessTable{me, std::move(needsArguments), std::move(needsCgroups),
                                [index = std::move(index), self = self_, ownExecutable = ownExecutable_,
                                 cgroups = cgroups_, settled = settled_](const std::vector<SeenProcess>& seen) {
                                    if (cgroups)
                                        return snapshotOf(*index, viewerOf(self, ownExecutable), seen, cgroups);
                                    return settled->withCgroups(seen, [&](const auto& known) {
                                        return snapshotOf(*index, viewerOf(self, ownExecutable), seen, known);
                                    });
                                }};
}

size_t WorkspaceApps::settledRuns() const {
    std::lock_guard lock(settled_->mutex);
    return settled_->runs.size();
}

std::optional<std::string> WorkspaceApps::applicationURL(const std::string& bundleID) {
    const DesktopApp* app = DesktopEntryIndex::current()->byID(bundleID);
    if (!app) return std::nullopt;
    return app->desktopFile;
}

std::optional<std::string> WorkspaceApps::instanceOf(int32_t pid, uint64_t startTicks) const {
    const RunningAppsSnapshot now = snapshot();
    for (const RunningBundle& instance : now.instances) {
        if (instance.pid != pid || instance.startTicks != startTicks) continue;
        auto id = now.idsByPID.find(pid);
        if (id != now.idsByPID.end()) return id->second;
    }
    return std::nullopt;
}

bool WorkspaceApps::quit(const ProcessSample& sample) {
    if (!sample.isCurrentUser || !sample.bundleID) return false;
    auto stat = ProcFs::readStat(sample.pid);
    if (!stat || stat->fields.state == 'Z') return false;
    if (ProcFs::startDate(stat->fields.startTicks) != sample.startedAt || stat->uid != ::getuid()) return false;
    if (WorkspaceApps().instanceOf(sample.pid, stat->fields.startTicks) != sample.bundleID) return false;
    // The ordinary quit request; never a forced termination here.
    return ProcFs::signalRun(sample.pid, stat->fields.startTicks, SIGTERM);
}

} // namespace bw
