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
#include <mutex>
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

    // A process of the user's, not one this program runs within.
    bool sees(const SeenProcess& p) const { return p.uid == user && !chain.count(p.pid); }
    // A process of this program's executable other than this one (its tool).
    bool ownTool(const SeenProcess& p) const {
        return p.pid != self && !ownExecutable.empty() && p.executable == ownExecutable;
    }
    // One that may be an application, or part of one: seen, its program
    // read, and not this program's tool.
    bool mayBeApplication(const SeenProcess& p) const { return sees(p) && !p.executable.empty() && !ownTool(p); }
};

// `ownExecutable` is read once per provider: a process keeps its program.
Viewer viewerOf(int32_t self, const std::string& ownExecutable) {
    return {static_cast<uint32_t>(::getuid()), self, ownExecutable, SessionProcesses::chainOf(self)};
}

void add(RunningAppsSnapshot& snapshot, const SeenProcess& run, const DesktopApp& app,
         std::shared_ptr<const LaunchUnit> unit = nullptr) {
    snapshot.idsByPID[run.pid] = app.id;
    // Entries kept out of menus are background programs: known by ID,
    // never instances (nothing is charged to them).
    if (app.noDisplay) return;
    const std::string folder = app.folder.empty() ? applicationFolder(run.executable) : app.folder;
    snapshot.instances.push_back(
        RunningBundle{run.pid, folder, ProcFs::startDate(run.startTicks), run.startTicks, run.uid, std::move(unit)});
}

// A process read from /proc on its own (see SeenProcess): absent once it
// ended, also as a zombie whose threads all ended, and (with `onlyOf`) when
// another user's. Cheapest first: the owner, then the stat file and the
// executable, the arguments (and working folder) only where an entry names
// the program, and the cgroups last, a read that fails once the run has ended.
std::optional<SeenProcess> readProcess(int32_t pid, const DesktopEntryIndex& index,
                                       std::optional<uint32_t> onlyOf = std::nullopt) {
    auto dir = ProcFs::RunDir::open(pid);
    if (!dir) return std::nullopt;
    auto owner = dir->owner();
    if (!owner || (onlyOf && *owner != *onlyOf)) return std::nullopt;
    auto stat = dir->stat();
    if (!stat) return std::nullopt;
    SeenProcess p{pid, stat->ppid, stat->startTicks, *owner, stat->state, {}, {}, true, {}, {}};
    auto exe = dir->executable();
    if (!exe && stat->threads > 1) exe = dir->executableOfLiveThread();
    if (!exe && stat->state == 'Z') return std::nullopt;
    // A process that is not dumpable keeps its user as its folder's owner,
    // but its program cannot be read.
    if (exe) {
        p.executable = std::move(*exe);
        if (index.hasProgram(p.executable)) p.arguments = dir->arguments().value_or(std::vector<std::string>{});
        if (index.needsFolder(p.executable)) p.folder = dir->workingFolder().valueOr("");
    }
    auto cgroups = dir->cgroups();
    if (!cgroups) return std::nullopt;
    p.cgroups = std::move(*cgroups);
    return p;
}

// The processes the rule looks at: those of a pass, and any other read from
// /proc when the rule asks for it (a parent).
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
// The launch unit a process is in, from its cgroups (see launchUnitOf);
// null when none. Shared with the instances that stand for it.
using UnitPtr = std::shared_ptr<const LaunchUnit>;
using UnitOf = std::function<const UnitPtr&(const SeenProcess&)>;

UnitPtr parsedUnit(std::string_view cgroups) {
    auto unit = launchUnitOf(cgroups);
    return unit ? std::make_shared<const LaunchUnit>(std::move(*unit)) : nullptr;
}

// `cgroups` parsed once per process of a look.
UnitOf unitsOf(CgroupsOf cgroups) {
    auto parsed = std::make_shared<std::unordered_map<int32_t, UnitPtr>>();
    return [parsed, cgroups = std::move(cgroups)](const SeenProcess& p) -> const UnitPtr& {
        auto found = parsed->find(p.pid);
        if (found == parsed->end()) found = parsed->emplace(p.pid, parsedUnit(cgroups(p))).first;
        return found->second;
    };
}

// The rule of RunningApps.hpp, over one look at the processes.
struct Rule {
    const DesktopEntryIndex& index;
    const Viewer& viewer;
    ProcessLookup& lookup;

    // Whether the process may be an application, or part of one, at all.
    bool eligible(const SeenProcess& p) const {
        return viewer.mayBeApplication(p) && !SessionProcesses::program(p.executable);
    }

    // The entry whose program (or interpreter's command) the process runs.
    const DesktopApp* byProgram(const SeenProcess& p) const {
        if (!index.hasProgram(p.executable) || !eligible(p)) return nullptr;
        const DesktopApp* app = index.byCommand(p.executable, p.arguments, p.folder);
        // The session's own programs have entries too; they are no one's application.
        return app && !SessionProcesses::named(app->id) ? app : nullptr;
    }

    // Whether a process that runs an entry's program is an instance of it.
    bool instance(const SeenProcess& p, const DesktopApp& app) {
        const SeenProcess* parent = lookup.find(p.ppid);
        if (!parent) return true;
        if (parent->executable.empty()) return parent->uid != viewer.user;
        return index.byCommand(parent->executable, parent->arguments, parent->folder) != &app;
    }

    // The launcher entry a unit stands for: the first of its entry IDs
    // installed; known once per look for each list of IDs (many units are
    // launches of one entry).
    const DesktopApp* unitEntry(const LaunchUnit& unit) {
        std::string key;
        for (const auto& id : unit.entryIDs) (key += id) += '\n';
        if (auto known = entries.find(key); known != entries.end()) return known->second;
        const DesktopApp* found = nullptr;
        for (const auto& id : unit.entryIDs) {
            const DesktopApp* app = index.byID(id);
            if (!app) continue;
            if (app->match == AppMatch::unit && !SessionProcesses::named(app->id)) found = app;
            break;
        }
        if (entries.size() < 4096) entries.emplace(std::move(key), found);
        return found;
    }
    std::unordered_map<std::string, const DesktopApp*> entries{};

    // Whether a process that no entry claims by its program belongs to the
    // launch unit it is in: any of the user's whose program can be read, but
    // this program's own (the processes it runs within, its tool) and one
    // whose program an entry names as its own. What a session's program
    // does inside an application's unit (the bus of dbus-run-session, a
    // systemd-inhibit) it does for that application.
    bool joinsUnit(const SeenProcess& p) const {
        return viewer.mayBeApplication(p) && !index.namesAsProgram(p.executable);
    }
    // Whether a process in a unit is of the unit's application (which
    // Quit signals): it joins the unit and no entry claims it by its program.
    bool unitMember(const SeenProcess& p) const { return !byProgram(p) && joinsUnit(p); }
};

// The applications among the processes of a look at the whole table.
RunningAppsSnapshot snapshotOf(const DesktopEntryIndex& index, const Viewer& viewer,
                               const std::vector<SeenProcess>& seen, const UnitOf& unitOf) {
    ProcessLookup lookup(index, seen);
    Rule rule{index, viewer, lookup};
    RunningAppsSnapshot snapshot;
    // Units of launcher entries by name, each with its processes of the look.
    struct Unit {
        UnitPtr unit;
        const DesktopApp* entry = nullptr;
        std::vector<const SeenProcess*> processes;
    };
    std::unordered_map<std::string_view, Unit> units;
    std::unordered_set<std::string_view> noApplication; // units without a launcher entry
    for (const SeenProcess& p : seen) {
        if (p.uid != viewer.user || p.executable.empty()) continue;
        if (const DesktopApp* app = rule.byProgram(p)) {
            if (rule.instance(p, *app)) add(snapshot, p, *app);
            continue;
        }
        if (!rule.joinsUnit(p)) continue;
        const UnitPtr& unit = unitOf(p);
        if (!unit || noApplication.count(unit->name)) continue;
        auto found = units.find(unit->name);
        if (found == units.end()) {
            const DesktopApp* entry = rule.unitEntry(*unit);
            if (!entry) {
                noApplication.insert(unit->name);
                continue;
            }
            found = units.emplace(unit->name, Unit{unit, entry, {}}).first;
        }
        found->second.processes.push_back(&p);
    }
    // This program's own unit: its window alone may be the application.
    const SeenProcess* self = lookup.find(viewer.self);
    const UnitPtr selfUnit = self ? unitOf(*self) : nullptr;
    for (auto& [name, unit] : units) {
        auto& processes = unit.processes;
        const DesktopApp& app = *unit.entry;
        if (selfUnit && selfUnit->name == name) {
            if (std::find(processes.begin(), processes.end(), self) != processes.end()) add(snapshot, *self, app);
            continue;
        }
        const SeenProcess* first = *std::min_element(processes.begin(), processes.end(), [](auto* a, auto* b) {
            return std::pair(a->startTicks, a->pid) < std::pair(b->startTicks, b->pid);
        });
        add(snapshot, *first, app, unit.unit);
        for (const SeenProcess* p : processes) {
            if (p == first) continue;
            snapshot.idsByPID[p->pid] = app.id;
            if (!app.noDisplay) snapshot.countsToward[p->pid] = first->pid;
        }
    }
    return snapshot;
}

// Whether an entry's application runs, generously (see RunningApps.hpp),
// over one look at the processes.
std::set<std::string> runningOf(const DesktopEntryIndex& index, const Viewer& viewer,
                                const std::vector<SeenProcess>& seen, const UnitOf& unitOf) {
    std::set<std::string> ids;
    for (const SeenProcess& p : seen) {
        if (!viewer.sees(p)) continue;
        // One whose program cannot be read still counts by its unit.
        if (!p.executable.empty()) {
            if (viewer.ownTool(p) || SessionProcesses::program(p.executable)) continue;
            for (const DesktopApp* app : index.mayRun(p.executable, p.arguments))
                if (!SessionProcesses::named(app->id)) ids.insert(app->id);
        }
        if (const auto& unit = unitOf(p)) {
            for (const auto& id : unit->entryIDs) {
                const DesktopApp* app = index.byID(id);
                if (!app) continue;
                if (!SessionProcesses::named(app->id)) ids.insert(app->id);
                break;
            }
        }
    }
    return ids;
}

} // namespace

// The cgroups of runs read long enough after their start, by pid.
struct WorkspaceApps::SettledCgroups {
    struct Run {
        uint64_t startTicks = 0;
        std::string cgroups;
        std::optional<UnitPtr> unit; // parsed when first asked
        uint64_t pass = 0;           // the last pass that saw it
    };
    std::mutex mutex;
    std::unordered_map<int32_t, Run> runs;
    uint64_t passes = 0;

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
        std::lock_guard lock(mutex);
        const uint64_t pass = ++passes;
        for (const SeenProcess& p : seen) {
            if (p.cgroupsRead) {
                const double age = now - static_cast<double>(p.startTicks) / ticksPerSecond;
                if (age >= cgroupsSettleSeconds) runs[p.pid] = {p.startTicks, p.cgroups, std::nullopt, pass};
                continue;
            }
            auto found = runs.find(p.pid);
            if (found != runs.end() && found->second.startTicks == p.startTicks) found->second.pass = pass;
        }
        std::erase_if(runs, [pass](const auto& run) { return run.second.pass != pass; });
        // A settled run's unit is parsed once for all passes; another's once in this one.
        const UnitPtr none;
        std::unordered_map<int32_t, UnitPtr> fresh;
        return use([&](const SeenProcess& p) -> const UnitPtr& {
            auto found = runs.find(p.pid);
            if (found != runs.end() && found->second.startTicks == p.startTicks) {
                Run& run = found->second;
                if (!run.unit) run.unit = parsedUnit(run.cgroups);
                return *run.unit;
            }
            if (!p.cgroupsRead) return none;
            auto parsed = fresh.find(p.pid);
            if (parsed == fresh.end()) parsed = fresh.emplace(p.pid, parsedUnit(p.cgroups)).first;
            return parsed->second;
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
        if (!p) continue;
        if ((p->executable.empty() || !index.hasProgram(p->executable)) &&
            !launchUnitOf(probes.cgroups ? probes.cgroups(*p) : p->cgroups))
            continue;
        seen.push_back(std::move(*p));
    }
    return seen;
}

CgroupsOf cgroupsOf(const WorkspaceApps::UnitProbes& given) {
    if (!given.cgroups) return [](const SeenProcess& p) -> const std::string& { return p.cgroups; };
    // The given text is kept by the look, which reads each process's once.
    auto texts = std::make_shared<std::unordered_map<int32_t, std::string>>();
    return [texts, cgroups = given.cgroups](const SeenProcess& p) -> const std::string& {
        auto found = texts->find(p.pid);
        if (found == texts->end()) found = texts->emplace(p.pid, cgroups(p)).first;
        return found->second;
    };
}

// The rule over a look at a few processes, each read from /proc when asked
// for (a process, its parent, a unit's): made once for each question.
struct Look {
    std::shared_ptr<const DesktopEntryIndex> index;
    Viewer viewer;
    CgroupsOf cgroups;
    std::vector<SeenProcess> none;
    ProcessLookup lookup;
    Rule rule;

    Look(int32_t self, const std::string& ownExecutable, const WorkspaceApps::UnitProbes& probes)
        : index(DesktopEntryIndex::current()), viewer(viewerOf(self, ownExecutable)), cgroups(cgroupsOf(probes)),
          lookup(*index, none), rule{*index, viewer, lookup} {}
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;

    bool inUnit(const SeenProcess& p, const LaunchUnit& unit) const {
        auto in = launchUnitOf(cgroups(p));
        return in && in->name == unit.name;
    }
    // Whether `unit` stands for the application `bundleID` (its entry).
    bool unitIsApplication(const LaunchUnit& unit, const std::string& bundleID) {
        const DesktopApp* app = rule.unitEntry(unit);
        return app && app->id == bundleID;
    }
};

// The processes of `unit` that count as its application's (see
// unitProcesses), read now; with `unreadableToo`, also the user's whose
// program cannot be read (a program that made itself undumpable, or one
// started setuid or setgid). Absent when neither the unit's cgroup nor the
// process table can be read.
std::optional<std::vector<UnitProcess>> unitMembers(Look& look, const LaunchUnit& unit,
                                                    const WorkspaceApps::UnitProbes& probes, bool unreadableToo) {
    std::vector<SeenProcess> read;
    auto readAll = [&](const std::vector<int32_t>& pids) {
        for (int32_t pid : pids)
            if (auto p = readProcess(pid, *look.index, look.viewer.user)) read.push_back(std::move(*p));
    };
    if (auto pids = probes.processes ? probes.processes(unit) : launchUnitProcesses(unit)) {
        readAll(*pids);
    } else {
        // Where the unit's cgroup cannot be read, a look at the whole table finds its processes.
        auto list = ProcFs::listPids();
        if (!list) return std::nullopt;
        readAll(list->pids);
    }
    std::vector<UnitProcess> processes;
    for (const SeenProcess& p : read) {
        if (!look.inUnit(p, unit)) continue;
        // This program's own unit is never ended from here.
        if (p.pid == look.viewer.self) return std::vector<UnitProcess>{};
        const bool member = p.executable.empty() ? unreadableToo && look.viewer.sees(p) : look.rule.unitMember(p);
        if (member) processes.push_back({p.pid, p.startTicks});
    }
    return processes;
}

} // namespace

WorkspaceApps::WorkspaceApps(int32_t self) : WorkspaceApps(self, UnitProbes{}) {}

WorkspaceApps::WorkspaceApps(int32_t self, UnitProbes probes)
    : self_(self), ownExecutable_(ProcFs::executable(self).valueOr("")), probes_(std::move(probes)),
      settled_(std::make_shared<SettledCgroups>()) {}

std::set<std::string> WorkspaceApps::runningBundleIDs() const {
    auto index = DesktopEntryIndex::current();
    if (index->apps().empty()) return {};
    const Viewer viewer = viewerOf(self_, ownExecutable_);
    return runningOf(*index, viewer, userProcesses(*index, viewer.user, probes_), unitsOf(cgroupsOf(probes_)));
}

std::unordered_map<int32_t, std::string> WorkspaceApps::bundleIDsByPID() const { return snapshot().idsByPID; }

std::vector<RunningBundle> WorkspaceApps::bundleInstances() const { return snapshot().instances; }

RunningAppsSnapshot WorkspaceApps::snapshot() const {
    auto index = DesktopEntryIndex::current();
    if (index->apps().empty()) return {};
    const Viewer viewer = viewerOf(self_, ownExecutable_);
    return snapshotOf(*index, viewer, userProcesses(*index, viewer.user, probes_), unitsOf(cgroupsOf(probes_)));
}

std::optional<AppsFromProcessTable> WorkspaceApps::fromProcessTable() const {
    auto index = DesktopEntryIndex::current();
    if (index->apps().empty())
        return AppsFromProcessTable{std::nullopt, {}, {}, {}, [](const auto&) { return RunningAppsSnapshot{}; }};
    const uint32_t me = ::getuid();
    auto needsArguments = [index](const std::string& executable) { return index->hasProgram(executable); };
    auto needsFolder = [index](const std::string& executable) { return index->needsFolder(executable); };
    auto needsCgroups = [settled = settled_, given = bool(probes_.cgroups)](int32_t pid, uint64_t startTicks) {
        return given || !settled->knows(pid, startTicks);
    };
    return AppsFromProcessTable{me, std::move(needsArguments), std::move(needsFolder), std::move(needsCgroups),
                                [index = std::move(index), self = self_, ownExecutable = ownExecutable_,
                                 given = probes_, settled = settled_](const std::vector<SeenProcess>& seen) {
                                    const Viewer viewer = viewerOf(self, ownExecutable);
                                    if (given.cgroups)
                                        return snapshotOf(*index, viewer, seen, unitsOf(cgroupsOf(given)));
                                    return settled->withCgroups(seen, [&](const auto& known) {
                                        return snapshotOf(*index, viewer, seen, known);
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
    Look look(self_, ownExecutable_, probes_);
    if (look.index->apps().empty()) return std::nullopt;
    // Only this process, its parent and, in a unit, this program's own process are read.
    const SeenProcess* p = look.lookup.find(pid);
    if (!p || p->startTicks != startTicks) return std::nullopt;
    const DesktopApp* app = look.rule.byProgram(*p);
    if (app) {
        if (!look.rule.instance(*p, *app)) return std::nullopt;
    } else if (auto unit = look.rule.joinsUnit(*p) ? launchUnitOf(look.cgroups(*p)) : std::nullopt) {
        app = look.rule.unitEntry(*unit);
        // A unit this program sits in has no other process of its application.
        if (app && p->pid != look.viewer.self) {
            const SeenProcess* self = look.lookup.find(look.viewer.self);
            if (self && look.inUnit(*self, *unit)) return std::nullopt;
        }
    }
    if (!app || app->noDisplay) return std::nullopt;
    return app->id;
}

bool WorkspaceApps::unitStands(const LaunchUnit& unit, const std::string& bundleID) const {
    Look look(self_, ownExecutable_, probes_);
    if (!look.unitIsApplication(unit, bundleID)) return false;
    auto processes = unitMembers(look, unit, probes_, false);
    return processes && !processes->empty();
}

std::optional<std::vector<UnitProcess>> WorkspaceApps::unitProcesses(const LaunchUnit& unit) const {
    Look look(self_, ownExecutable_, probes_);
    return unitMembers(look, unit, probes_, false);
}

bool WorkspaceApps::unitEnded(const LaunchUnit& unit) const {
    Look look(self_, ownExecutable_, probes_);
    auto left = unitMembers(look, unit, probes_, true);
    return left && left->empty();
}

size_t WorkspaceApps::signalUnit(const LaunchUnit& unit, const std::string& bundleID, int signal) const {
    Look look(self_, ownExecutable_, probes_);
    if (!look.unitIsApplication(unit, bundleID)) return 0;
    auto processes = unitMembers(look, unit, probes_, false);
    if (!processes) return 0;
    size_t signalled = 0;
    for (const UnitProcess& run : *processes) {
        // The pidfd holds the run from here on; what is read of it after is of that run.
        auto pidfd = ProcFs::openRun(run.pid, run.startTicks, look.viewer.user);
        if (!pidfd) continue;
        auto p = readProcess(run.pid, *look.index, look.viewer.user);
        if (!p || p->startTicks != run.startTicks || !look.inUnit(*p, unit) || !look.rule.unitMember(*p)) continue;
        if (ProcFs::pidfdExited(*pidfd)) continue;
        if (ProcFs::signalPidfd(*pidfd, signal)) ++signalled;
    }
    return signalled;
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
