#include "system/RunningApps.hpp"

#include "platform/DesktopEntries.hpp"
#include "platform/LaunchUnit.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Uptime.hpp"
#include "system/SessionProcesses.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_set>

namespace bw {
namespace {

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

void add(RunningAppsSnapshot& snapshot, const SeenProcess& run, const DesktopApp& app) {
    snapshot.idsByPID[run.pid] = app.id;
    // Entries kept out of menus are background programs: known by ID,
    // never instances (nothing is charged to them).
    if (app.noDisplay) return;
    const std::string folder = app.folder.empty() ? applicationFolder(run.executable) : app.folder;
    snapshot.instances.push_back(
        RunningBundle{run.pid, folder, ProcFs::startDate(run.startTicks), run.startTicks, run.uid});
}

// A process read from /proc on its own (see SeenProcess): absent once it
// ended, also as a zombie whose threads all ended, and (with `onlyOf`) when
// another user's. Cheapest first: the owner, then the stat file and the
// executable, the arguments only where an entry names the program, and the
// cgroups last, a read that fails once the run has ended.
std::optional<SeenProcess> readProcess(int32_t pid, const DesktopEntryIndex& index,
                                       std::optional<uint32_t> onlyOf = std::nullopt) {
    auto dir = ProcFs::RunDir::open(pid);
    if (!dir) return std::nullopt;
    auto owner = dir->owner();
    if (!owner || (onlyOf && *owner != *onlyOf)) return std::nullopt;
    auto stat = dir->stat();
    if (!stat) return std::nullopt;
    SeenProcess p{pid, stat->ppid, stat->startTicks, *owner, stat->state, {}, {}, true, {}};
    auto exe = dir->executable();
    if (!exe && stat->threads > 1) exe = dir->executableOfLiveThread();
    if (!exe && stat->state == 'Z') return std::nullopt;
    // A process that is not dumpable keeps its user as its folder's owner,
    // but its program cannot be read.
    if (exe) {
        p.executable = std::move(*exe);
        if (index.hasProgram(p.executable)) p.arguments = dir->arguments().value_or(std::vector<std::string>{});
    }
    auto cgroups = dir->cgroups();
    if (!cgroups) return std::nullopt;
    p.cgroups = std::move(*cgroups);
    return p;
}

// Whether a program is an application image's runtime, by its first bytes,
// read through a process that runs it (the file may be in another mount
// namespace); kept by path.
bool isImageRuntime(const SeenProcess& p) {
    static std::mutex mutex;
    static std::unordered_map<std::string, bool> known;
    {
        std::lock_guard lock(mutex);
        if (auto found = known.find(p.executable); found != known.end()) return found->second;
    }
    auto dir = ProcFs::RunDir::open(p.pid);
    auto header = dir ? dir->executableHeader(16) : Result<std::string, int>(fail(ENOENT));
    if (!header) return false;
    const bool runtime = programFileKind(*header) == ProgramFile::imageRuntime;
    std::lock_guard lock(mutex);
    if (known.size() >= 1024) known.clear();
    known.emplace(p.executable, runtime);
    return runtime;
}

// The leader this program saw in each launch unit, by the unit's name (unique
// for one launch): shared by every provider, so that a unit whose leader
// ended has no application any more for the process list and the re-check
// before a quit alike.
struct UnitLeaders {
    struct Leader {
        int32_t pid = 0;
        uint64_t startTicks = 0;
        bool ended = false;
    };
    static constexpr size_t cap = 4096;
    std::mutex mutex;
    std::unordered_map<std::string, Leader> byUnit;

    static UnitLeaders& shared() {
        static UnitLeaders leaders;
        return leaders;
    }
    // Whether the unit's leader is still the one first seen (which it
    // becomes on the first look).
    bool stands(const std::string& unit, const SeenProcess& leader) {
        std::lock_guard lock(mutex);
        if (byUnit.size() >= cap && !byUnit.count(unit)) byUnit.clear();
        auto [it, first] = byUnit.try_emplace(unit, Leader{leader.pid, leader.startTicks});
        if (first) return true;
        if (!it->second.ended && (it->second.pid != leader.pid || it->second.startTicks != leader.startTicks))
            it->second.ended = true;
        return !it->second.ended;
    }
    // Forgets the units that are not among those a whole pass saw, once
    // there are many.
    void keepOnly(const std::unordered_set<std::string>& present) {
        std::lock_guard lock(mutex);
        if (byUnit.size() < cap / 2) return;
        std::erase_if(byUnit, [&](const auto& unit) { return !present.count(unit.first); });
    }
};

// The processes the rule looks at: those of a pass, and any other read from
// /proc when the rule asks for it (a parent, a unit's process the pass did
// not read).
class ProcessLookup {
public:
    ProcessLookup(const DesktopEntryIndex& index, const std::vector<SeenProcess>& seen) : index_(index) {
        byPID_.reserve(seen.size());
        for (const SeenProcess& p : seen) byPID_.emplace(p.pid, &p);
    }
    const SeenProcess* find(int32_t pid) {
        if (pid <= 0) return nullptr;
        if (auto found = byPID_.find(pid); found != byPID_.end()) return found->second;
        const SeenProcess* read = nullptr;
        if (read_.size() < 8192) {
            if (auto p = readProcess(pid, index_)) read = &read_.emplace_back(std::move(*p));
        }
        byPID_.emplace(pid, read);
        return read;
    }

private:
    const DesktopEntryIndex& index_;
    std::unordered_map<int32_t, const SeenProcess*> byPID_;
    std::deque<SeenProcess> read_;
};

using CgroupsOf = std::function<const std::string&(const SeenProcess&)>;
using UnitProcessesOf = std::function<std::optional<std::vector<int32_t>>(const LaunchUnit&)>;

// The rule of RunningApps.hpp, over one look at the processes.
struct Rule {
    const DesktopEntryIndex& index;
    const Viewer& viewer;
    ProcessLookup& lookup;
    const CgroupsOf& cgroupsOf;
    const UnitProcessesOf& unitProcesses;
    uint64_t windowTicks = 0;

    // Whether the process may be an application at all.
    bool eligible(const SeenProcess& p) const {
        if (p.uid != viewer.user || p.executable.empty() || viewer.chain.count(p.pid)) return false;
        if (p.pid != viewer.self && !viewer.ownExecutable.empty() && p.executable == viewer.ownExecutable) return false;
        return !SessionProcesses::program(p.executable);
    }

    // The entry whose program (or interpreter's command) the process runs.
    const DesktopApp* byProgram(const SeenProcess& p) const {
        if (!eligible(p)) return nullptr;
        const DesktopApp* app = index.byCommand(p.executable, p.arguments);
        // The session's own programs have entries too; they are no one's application.
        return app && !SessionProcesses::named(app->id) ? app : nullptr;
    }

    // Whether a process that runs an entry's program is an instance of it.
    bool instance(const SeenProcess& p, const DesktopApp& app) {
        const SeenProcess* parent = lookup.find(p.ppid);
        if (!parent) return true;
        if (parent->executable.empty()) return parent->uid != viewer.user;
        return index.byCommand(parent->executable, parent->arguments) != &app;
    }

    // The launcher entry a unit stands for: the first of its entry IDs installed.
    const DesktopApp* unitEntry(const LaunchUnit& unit) const {
        for (const auto& id : unit.entryIDs) {
            const DesktopApp* app = index.byID(id);
            if (!app) continue;
            if (app->match != AppMatch::unit || SessionProcesses::named(app->id)) return nullptr;
            return app;
        }
        return nullptr;
    }

    // The application process of a launcher entry's unit, from its processes
    // (`fallback` when the unit's cgroup cannot be read).
    template <class Fallback>
    const SeenProcess* unitApplication(const LaunchUnit& unit, const Fallback& fallback) {
        std::vector<const SeenProcess*> members;
        if (auto pids = unitProcesses(unit)) {
            for (int32_t pid : *pids)
                if (const SeenProcess* p = lookup.find(pid)) members.push_back(p);
        } else {
            members = fallback();
        }
        // The leader: the earliest process whose parent is outside the unit.
        std::unordered_set<int32_t> inside;
        for (const SeenProcess* p : members) inside.insert(p->pid);
        std::unordered_map<int32_t, std::vector<const SeenProcess*>> children;
        const SeenProcess* leader = nullptr;
        for (const SeenProcess* p : members) {
            if (inside.count(p->ppid)) {
                children[p->ppid].push_back(p);
            } else if (!leader || std::pair(p->startTicks, p->pid) < std::pair(leader->startTicks, leader->pid)) {
                leader = p;
            }
        }
        if (!leader || !UnitLeaders::shared().stands(unit.name, *leader) || leader->executable.empty()) return nullptr;
        // Through shells and launchers, to what they run.
        std::vector<const SeenProcess*> reached, pending{leader};
        for (size_t visited = 0; !pending.empty() && reached.size() < 2 && visited <= members.size(); ++visited) {
            const SeenProcess* p = pending.back();
            pending.pop_back();
            if (passesThrough(*p)) {
                for (const SeenProcess* child : children[p->pid]) pending.push_back(child);
            } else {
                reached.push_back(p);
            }
        }
        if (reached.size() != 1) return nullptr;
        const SeenProcess* app = reached.front();
        if (app->startTicks > leader->startTicks + windowTicks) return nullptr;
        if (inside.count(viewer.self) && app->pid != viewer.self) return nullptr;
        if (!eligible(*app) || byProgram(*app)) return nullptr;
        return app;
    }

    // Whether the application of a unit is looked for among what the process
    // runs: a shell, a launcher or an application image's runtime.
    bool passesThrough(const SeenProcess& p) const {
        if (p.executable.empty() || (p.pid != viewer.self && p.executable == viewer.ownExecutable)) return false;
        const ProgramKind kind = programKind(p.executable);
        if (kind == ProgramKind::shell || kind == ProgramKind::launcher) return true;
        return kind == ProgramKind::ordinary && isImageRuntime(p);
    }
};

struct Probes {
    CgroupsOf cgroupsOf;
    UnitProcessesOf unitProcesses;
    uint64_t windowTicks = 0;
};

// The applications among the processes of a look at the whole table.
RunningAppsSnapshot snapshotOf(const DesktopEntryIndex& index, const Viewer& viewer,
                               const std::vector<SeenProcess>& seen, const Probes& probes) {
    ProcessLookup lookup(index, seen);
    Rule rule{index, viewer, lookup, probes.cgroupsOf, probes.unitProcesses, probes.windowTicks};
    RunningAppsSnapshot snapshot;
    // Units of launcher entries by name, each with the processes the pass saw in it.
    std::map<std::string, std::tuple<LaunchUnit, const DesktopApp*, std::vector<const SeenProcess*>>> units;
    std::unordered_set<std::string> present;
    for (const SeenProcess& p : seen) {
        if (p.uid != viewer.user || p.executable.empty()) continue;
        if (const DesktopApp* app = rule.byProgram(p)) {
            if (rule.instance(p, *app)) add(snapshot, p, *app);
            continue;
        }
        auto unit = launchUnitOf(probes.cgroupsOf(p));
        if (!unit) continue;
        present.insert(unit->name);
        auto found = units.find(unit->name);
        if (found == units.end()) {
            const DesktopApp* entry = rule.unitEntry(*unit);
            if (!entry) continue;
            std::string name = unit->name;
            found =
                units.emplace(std::move(name), std::tuple(std::move(*unit), entry, std::vector<const SeenProcess*>{}))
                    .first;
        }
        std::get<2>(found->second).push_back(&p);
    }
    for (auto& [name, unit] : units) {
        const auto& seenInside = std::get<2>(unit);
        if (const SeenProcess* app = rule.unitApplication(std::get<0>(unit), [&] { return seenInside; }))
            add(snapshot, *app, *std::get<1>(unit));
    }
    UnitLeaders::shared().keepOnly(present);
    return snapshot;
}

uint64_t windowTicks(double seconds) {
    return static_cast<uint64_t>(seconds * static_cast<double>(ProcFs::clockTicksPerSecond()));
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

// The processes of the user worth a look for applications: those whose
// program an entry names (with their arguments) and those in a launch unit,
// from a pass of its own over the process table.
std::vector<SeenProcess> userProcesses(const DesktopEntryIndex& index, uint32_t user,
                                       const WorkspaceApps::UnitProbes& probes) {
    std::vector<SeenProcess> seen;
    auto list = ProcFs::listPids();
    if (!list) return seen;
    for (int32_t pid : list->pids) {
        auto p = readProcess(pid, index, user);
        if (!p || p->executable.empty()) continue;
        if (!index.hasProgram(p->executable) && !launchUnitOf(probes.cgroups ? probes.cgroups(*p) : p->cgroups))
            continue;
        seen.push_back(std::move(*p));
    }
    return seen;
}

Probes probesOf(const WorkspaceApps::UnitProbes& given) {
    Probes probes;
    if (given.cgroups) {
        // The given text is kept by the look, which reads each process's once.
        auto texts = std::make_shared<std::unordered_map<int32_t, std::string>>();
        probes.cgroupsOf = [texts, cgroups = given.cgroups](const SeenProcess& p) -> const std::string& {
            auto found = texts->find(p.pid);
            if (found == texts->end()) found = texts->emplace(p.pid, cgroups(p)).first;
            return found->second;
        };
    } else {
        probes.cgroupsOf = [](const SeenProcess& p) -> const std::string& { return p.cgroups; };
    }
    probes.unitProcesses = given.processes ? given.processes : UnitProcessesOf(launchUnitProcesses);
    probes.windowTicks = windowTicks(given.startWindowSeconds);
    return probes;
}

} // namespace

WorkspaceApps::WorkspaceApps(int32_t self) : WorkspaceApps(self, UnitProbes{}) {}

WorkspaceApps::WorkspaceApps(int32_t self, UnitProbes probes)
    : self_(self), ownExecutable_(ProcFs::executable(self).valueOr("")), probes_(std::move(probes)),
      settled_(std::make_shared<SettledCgroups>()) {}

std::set<std::string> WorkspaceApps::runningBundleIDs() const {
    std::set<std::string> ids;
    for (const auto& [pid, id] : snapshot().idsByPID) ids.insert(id);
    return ids;
}

std::unordered_map<int32_t, std::string> WorkspaceApps::bundleIDsByPID() const { return snapshot().idsByPID; }

std::vector<RunningBundle> WorkspaceApps::bundleInstances() const { return snapshot().instances; }

RunningAppsSnapshot WorkspaceApps::snapshot() const {
    auto index = DesktopEntryIndex::current();
    if (index->apps().empty()) return {};
    const Viewer viewer = viewerOf(self_, ownExecutable_);
    return snapshotOf(*index, viewer, userProcesses(*index, viewer.user, probes_), probesOf(probes_));
}

std::optional<AppsFromProcessTable> WorkspaceApps::fromProcessTable() const {
    auto index = DesktopEntryIndex::current();
    if (index->apps().empty())
        return AppsFromProcessTable{std::nullopt, {}, {}, [](const auto&) { return RunningAppsSnapshot{}; }};
    const uint32_t me = ::getuid();
    auto needsArguments = [index](const std::string& executable) { return index->hasProgram(executable); };
    auto needsCgroups = [settled = settled_, given = bool(probes_.cgroups)](int32_t pid, uint64_t startTicks) {
        return given || !settled->knows(pid, startTicks);
    };
    return AppsFromProcessTable{me, std::move(needsArguments), std::move(needsCgroups),
                                [index = std::move(index), self = self_, ownExecutable = ownExecutable_,
                                 given = probes_, settled = settled_](const std::vector<SeenProcess>& seen) {
                                    const Viewer viewer = viewerOf(self, ownExecutable);
                                    Probes probes = probesOf(given);
                                    if (given.cgroups) return snapshotOf(*index, viewer, seen, probes);
                                    return settled->withCgroups(seen, [&](const auto& known) {
                                        probes.cgroupsOf = known;
                                        return snapshotOf(*index, viewer, seen, probes);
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
    auto index = DesktopEntryIndex::current();
    if (index->apps().empty()) return std::nullopt;
    const Viewer viewer = viewerOf(self_, ownExecutable_);
    const Probes probes = probesOf(probes_);
    // Only this process, its parent and, for a launcher's entry, its unit's processes are read.
    const std::vector<SeenProcess> none;
    ProcessLookup lookup(*index, none);
    Rule rule{*index, viewer, lookup, probes.cgroupsOf, probes.unitProcesses, probes.windowTicks};
    const SeenProcess* p = lookup.find(pid);
    if (!p || p->startTicks != startTicks || !rule.eligible(*p)) return std::nullopt;
    const DesktopApp* app = rule.byProgram(*p);
    if (app) {
        if (!rule.instance(*p, *app)) return std::nullopt;
    } else if (auto unit = launchUnitOf(probes.cgroupsOf(*p))) {
        app = rule.unitEntry(*unit);
        // Where the unit's cgroup cannot be read, a look at the whole table finds its processes.
        auto all = [&] {
            std::vector<SeenProcess> seen = userProcesses(*index, viewer.user, probes_);
            std::vector<const SeenProcess*> members;
            for (const SeenProcess& q : seen) {
                auto other = launchUnitOf(probes.cgroupsOf(q));
                if (other && other->name == unit->name) members.push_back(lookup.find(q.pid));
            }
            std::erase(members, nullptr);
            return members;
        };
        if (!app || rule.unitApplication(*unit, all) != p) return std::nullopt;
    }
    if (!app || app->noDisplay) return std::nullopt;
    return app->id;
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
