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
    // This program's process or one of its tool's.
    bool own(const SeenProcess& p) const { return p.pid == self || ownTool(p); }
    // One of the user's that may be part of the application of this
    // program's own unit, which is never ended from here: the processes
    // this program runs within count there (an editor and the terminal
    // shell this program was started from).
    bool mayJoinOwnUnit(const SeenProcess& p) const { return p.uid == user && !p.executable.empty() && !ownTool(p); }
};

// `ownExecutable` is read once per provider: a process keeps its program.
Viewer viewerOf(int32_t self, const std::string& ownExecutable) {
    return {static_cast<uint32_t>(::getuid()), self, ownExecutable, SessionProcesses::chainOf(self)};
}

void add(RunningAppsSnapshot& snapshot, const SeenProcess& run, const DesktopApp& app,
         std::shared_ptr<const LaunchUnit> unit = nullptr, bool withThisProgram = false) {
    snapshot.idsByPID[run.pid] = app.id;
    // Entries kept out of menus are background programs: known by ID,
    // never instances (nothing is charged to them).
    if (app.noDisplay) return;
    const std::string folder = app.folder.empty() ? applicationFolder(run.executable) : app.folder;
    snapshot.instances.push_back(RunningBundle{run.pid, folder, ProcFs::startDate(run.startTicks), run.startTicks,
                                               run.uid, std::move(unit), withThisProgram});
}

// Whether two readings name one unit: its hierarchy and its name.
bool sameUnit(const LaunchUnit& a, const LaunchUnit& b) { return a.unified == b.unified && a.name == b.name; }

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
    const UnitOf& unitOf;

    // Whether the process may be an application, or part of one, at all.
    bool eligible(const SeenProcess& p) const {
        return viewer.mayBeApplication(p) && !SessionProcesses::program(p.executable);
    }

    // The entry a unit is named for: the first of its entry IDs installed;
    // known once per look for each list of IDs (many units are launches of
    // one entry).
    const DesktopApp* namedEntry(const LaunchUnit& unit) {
        std::string key;
        for (const auto& id : unit.entryIDs) (key += id) += '\n';
        if (auto known = entries.find(key); known != entries.end()) return known->second;
        const DesktopApp* found = nullptr;
        for (const auto& id : unit.entryIDs)
            if ((found = index.byID(id))) break;
        if (found && SessionProcesses::named(found->id)) found = nullptr;
        if (entries.size() < 4096) entries.emplace(std::move(key), found);
        return found;
    }
    std::unordered_map<std::string, const DesktopApp*> entries{};

    // The launcher entry a unit stands for, as a whole.
    const DesktopApp* unitEntry(const LaunchUnit& unit) {
        const DesktopApp* app = namedEntry(unit);
        return app && app->match == AppMatch::unit ? app : nullptr;
    }

    // The entry whose program (or interpreter's command) the process runs:
    // in the unit of an entry that runs it, that entry; elsewhere the one
    // the index chooses by the arguments.
    const DesktopApp* byProgram(const SeenProcess& p) {
        if (!index.hasProgram(p.executable) || !eligible(p)) return nullptr;
        if (const UnitPtr& unit = unitOf(p)) {
            const DesktopApp* named = namedEntry(*unit);
            if (named && index.runs(*named, p.executable, p.arguments, p.folder)) return named;
        }
        const DesktopApp* app = index.byCommand(p.executable, p.arguments, p.folder);
        // The session's own programs have entries too; they are no one's application.
        return app && !SessionProcesses::named(app->id) ? app : nullptr;
    }

    // Whether a process that runs an entry's program is an instance of it.
    bool instance(const SeenProcess& p, const DesktopApp& app) {
        const SeenProcess* parent = lookup.find(p.ppid);
        if (!parent) return true;
        if (parent->executable.empty()) return parent->uid != viewer.user;
        return byProgram(*parent) != &app;
    }

    // Whether a process that no entry claims by its program may belong to
    // the launch unit it is in: any of the user's whose program can be
    // read, but this program's tool and one whose program an entry names as
    // its own. What a session's program does inside an application's unit
    // (the bus of dbus-run-session, a systemd-inhibit) it does for that
    // application.
    bool joinsUnit(const SeenProcess& p) const {
        return viewer.mayBeApplication(p) && !index.namesAsProgram(p.executable);
    }

    // Whether a process stands apart from the unit it is in: it is this
    // program's own, another entry names its program as its own, or it
    // runs below such a process in the unit (a shell and the jobs typed in
    // a terminal, what this program runs). Known once per process.
    bool apart(const SeenProcess& p, const LaunchUnit& unit) {
        std::vector<int32_t> chain;
        bool result = false;
        for (const SeenProcess* at = &p; at && chain.size() < 4096;) {
            if (auto known = aparts.find(at->pid); known != aparts.end()) {
                result = known->second;
                break;
            }
            chain.push_back(at->pid);
            if (viewer.own(*at) || (!at->executable.empty() && index.namesAsProgram(at->executable))) {
                result = true;
                break;
            }
            const SeenProcess* parent = at->ppid != at->pid ? lookup.find(at->ppid) : nullptr;
            const UnitPtr& up = parent ? unitOf(*parent) : UnitPtr();
            at = up && sameUnit(*up, unit) ? parent : nullptr;
        }
        for (int32_t pid : chain) aparts.emplace(pid, result);
        return result;
    }
    std::unordered_map<int32_t, bool> aparts{};

    // Whether a process in a unit is of the unit's application (which Quit
    // signals): it joins the unit, no entry claims it by its program, and
    // it does not stand apart.
    bool unitMember(const SeenProcess& p, const LaunchUnit& unit) {
        return joinsUnit(p) && !byProgram(p) && !apart(p, unit);
    }
};

// The applications among the processes of a look at the whole table.
RunningAppsSnapshot snapshotOf(const DesktopEntryIndex& index, const Viewer& viewer,
                               const std::vector<SeenProcess>& seen, const UnitOf& unitOf) {
    ProcessLookup lookup(index, seen);
    Rule rule{index, viewer, lookup, unitOf};
    RunningAppsSnapshot snapshot;
    // Units of launcher entries by hierarchy and name, each with its
    // processes of the look.
    struct Unit {
        UnitPtr unit;
        const DesktopApp* entry = nullptr;
        std::vector<const SeenProcess*> processes;
    };
    // By name, in each hierarchy (see LaunchUnit::unified).
    std::unordered_map<std::string_view, Unit> units[2];
    std::unordered_set<std::string_view> noApplication[2]; // units without a launcher entry
    // This program's own unit, if it is one: its application's other
    // processes are listed, but never ended from here.
    const SeenProcess* self = lookup.find(viewer.self);
    const UnitPtr selfUnit = self ? unitOf(*self) : nullptr;
    for (const SeenProcess& p : seen) {
        if (p.uid != viewer.user || p.executable.empty()) continue;
        if (const DesktopApp* app = rule.byProgram(p)) {
            if (rule.instance(p, *app)) add(snapshot, p, *app);
            continue;
        }
        const UnitPtr& unit = unitOf(p);
        if (!unit) continue;
        const bool ownUnit = selfUnit && sameUnit(*unit, *selfUnit);
        if (!(ownUnit ? viewer.mayJoinOwnUnit(p) && !index.namesAsProgram(p.executable) : rule.joinsUnit(p))) continue;
        const std::string_view name = unit->name;
        auto& inHierarchy = units[unit->unified];
        if (noApplication[unit->unified].count(name)) continue;
        auto found = inHierarchy.find(name);
        if (found == inHierarchy.end()) {
            const DesktopApp* entry = rule.unitEntry(*unit);
            if (!entry) {
                noApplication[unit->unified].insert(name);
                continue;
            }
            found = inHierarchy.emplace(name, Unit{unit, entry, {}}).first;
        }
        if (!rule.apart(p, *unit)) found->second.processes.push_back(&p);
    }
    for (auto& inHierarchy : units)
        for (auto& [name, unit] : inHierarchy) {
            auto& processes = unit.processes;
            if (processes.empty()) continue;
            const DesktopApp& app = *unit.entry;
            const SeenProcess* first = *std::min_element(processes.begin(), processes.end(), [](auto* a, auto* b) {
                return std::pair(a->startTicks, a->pid) < std::pair(b->startTicks, b->pid);
            });
            add(snapshot, *first, app, unit.unit, selfUnit && sameUnit(*selfUnit, *unit.unit));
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

// The cgroups of runs read long enough after their start, by pid: one
// table for this whole process, so that a fresh reading of a unit (before a
// signal, for the ended check) corrects what the passes over the process
// table reuse.
struct WorkspaceApps::SettledCgroups {
    struct Run {
        uint64_t startTicks = 0;
        std::string cgroups;
        std::optional<UnitPtr> unit; // parsed when first asked
        uint64_t pass = 0;           // the last pass that saw it
        double readAt = 0;           // boot uptime of the reading
    };
    std::mutex mutex;
    std::unordered_map<int32_t, Run> runs;
    uint64_t passes = 0;

    static const std::shared_ptr<SettledCgroups>& shared() {
        static const auto table = std::make_shared<SettledCgroups>();
        return table;
    }

    // A reading is taken again once it is this old; runs spread over a
    // further span by pid, so that not all of them are read in one pass.
    static bool stale(int32_t pid, double readAt, double now) {
        return now - readAt >= cgroupsRecheckSeconds + static_cast<double>(pid % 32);
    }

    bool knows(int32_t pid, uint64_t startTicks) {
        const double now = bootUptime();
        std::lock_guard lock(mutex);
        auto found = runs.find(pid);
        return found != runs.end() && found->second.startTicks == startTicks && !stale(pid, found->second.readAt, now);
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
                if (age >= cgroupsSettleSeconds) runs[p.pid] = {p.startTicks, p.cgroups, std::nullopt, pass, now};
                else runs.erase(p.pid);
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

    // Drops what a fresh reading of `unit` contradicts: a kept reading of a
    // process read now whose cgroups differ, and one that places in the unit
    // a process that is not in it now. `inUnit`: the pids read in it.
    void correct(const LaunchUnit& unit, const std::vector<SeenProcess>& read,
                 const std::unordered_set<int32_t>& inUnit) {
        std::lock_guard lock(mutex);
        for (const SeenProcess& p : read) {
            auto found = runs.find(p.pid);
            if (found != runs.end() && (found->second.startTicks != p.startTicks || found->second.cgroups != p.cgroups))
                runs.erase(found);
        }
        for (auto it = runs.begin(); it != runs.end();) {
            Run& run = it->second;
            if (!inUnit.count(it->first)) {
                if (!run.unit) run.unit = parsedUnit(run.cgroups);
                if (*run.unit && sameUnit(**run.unit, unit)) {
                    it = runs.erase(it);
                    continue;
                }
            }
            ++it;
        }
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
// for (a process, its parent, a unit's): made once for each question, so
// that every reading is fresh.
struct Look {
    std::shared_ptr<const DesktopEntryIndex> index;
    Viewer viewer;
    CgroupsOf cgroups;
    UnitOf unitOf;
    std::vector<SeenProcess> none;
    ProcessLookup lookup;
    Rule rule;

    // `read`: processes already read now, which the look need not read again.
    Look(int32_t self, const std::string& ownExecutable, const WorkspaceApps::UnitProbes& probes,
         const std::vector<SeenProcess>* read = nullptr)
        : index(DesktopEntryIndex::current()), viewer(viewerOf(self, ownExecutable)), cgroups(cgroupsOf(probes)),
          unitOf(unitsOf(cgroups)), lookup(*index, read ? *read : none), rule{*index, viewer, lookup, unitOf} {}
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;

    bool inUnit(const SeenProcess& p, const LaunchUnit& unit) const {
        const UnitPtr& in = unitOf(p);
        return in && sameUnit(*in, unit);
    }
    // Whether `unit` stands for the application `bundleID` (its entry).
    bool unitIsApplication(const LaunchUnit& unit, const std::string& bundleID) {
        const DesktopApp* app = rule.unitEntry(unit);
        return app && app->id == bundleID;
    }
};

// The user's processes in `unit` and the cgroups below it, each read now
// from /proc (from the whole process table where the unit's cgroup cannot
// be read); absent when neither can be read.
std::optional<std::vector<SeenProcess>> readUnit(const DesktopEntryIndex& index, uint32_t user, const LaunchUnit& unit,
                                                 const WorkspaceApps::UnitProbes& probes) {
    std::vector<SeenProcess> read;
    auto readAll = [&](const std::vector<int32_t>& pids) {
        for (int32_t pid : pids)
            if (auto p = readProcess(pid, index, user)) read.push_back(std::move(*p));
    };
    if (auto pids = probes.processes ? probes.processes(unit) : launchUnitProcesses(unit)) {
        readAll(*pids);
    } else {
        auto list = ProcFs::listPids();
        if (!list) return std::nullopt;
        readAll(list->pids);
    }
    return read;
}

// What a fresh reading of a unit holds: the processes of its application
// (see unitProcesses), with those whose program cannot be read apart, and
// whether it holds this program's own process.
struct UnitReading {
    std::vector<UnitProcess> members;
    std::vector<UnitProcess> unreadable;
    bool withThisProgram = false;
};

// One reading of `unit` for every question about it (its processes, the
// re-check, the signals, the ended check). A process whose program cannot
// be read counts where it does not stand apart.
std::optional<UnitReading> readMembers(int32_t self, const std::string& ownExecutable, const LaunchUnit& unit,
                                       const WorkspaceApps::UnitProbes& probes,
                                       const std::shared_ptr<WorkspaceApps::SettledCgroups>& settled) {
    const uint32_t user = static_cast<uint32_t>(::getuid());
    auto index = DesktopEntryIndex::current();
    auto read = readUnit(*index, user, unit, probes);
    if (!read) return std::nullopt;
    Look look(self, ownExecutable, probes, &*read);
    UnitReading reading;
    std::unordered_set<int32_t> inUnit;
    for (const SeenProcess& p : *read) {
        if (!look.inUnit(p, unit)) continue;
        inUnit.insert(p.pid);
        if (p.pid == look.viewer.self) reading.withThisProgram = true;
        if (!look.viewer.sees(p) || look.rule.apart(p, unit)) continue;
        if (p.executable.empty()) reading.unreadable.push_back({p.pid, p.startTicks});
        else if (look.rule.unitMember(p, unit)) reading.members.push_back({p.pid, p.startTicks});
    }
    if (!probes.cgroups && settled) settled->correct(unit, *read, inUnit);
    return reading;
}

} // namespace

WorkspaceApps::WorkspaceApps(int32_t self) : WorkspaceApps(self, UnitProbes{}) {}

WorkspaceApps::WorkspaceApps(int32_t self, UnitProbes probes)
    : self_(self), ownExecutable_(ProcFs::executable(self).valueOr("")), probes_(std::move(probes)),
      settled_(SettledCgroups::shared()) {}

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
    // Only this process and, where the rule asks, its parents are read.
    const SeenProcess* p = look.lookup.find(pid);
    if (!p || p->startTicks != startTicks || p->uid != look.viewer.user) return std::nullopt;
    const DesktopApp* app = look.rule.byProgram(*p);
    if (app) {
        if (!look.rule.instance(*p, *app)) return std::nullopt;
    } else if (const UnitPtr& unit = look.rule.joinsUnit(*p) ? look.unitOf(*p) : UnitPtr()) {
        app = look.rule.unitEntry(*unit);
        if (app && look.rule.apart(*p, *unit)) return std::nullopt;
    }
    if (!app || app->noDisplay) return std::nullopt;
    return app->id;
}

bool WorkspaceApps::unitStands(const LaunchUnit& unit, const std::string& bundleID) const {
    Look look(self_, ownExecutable_, probes_);
    if (!look.unitIsApplication(unit, bundleID)) return false;
    auto reading = readMembers(self_, ownExecutable_, unit, probes_, settled_);
    return reading && !reading->withThisProgram && !reading->members.empty();
}

std::optional<std::vector<UnitProcess>> WorkspaceApps::unitProcesses(const LaunchUnit& unit) const {
    auto reading = readMembers(self_, ownExecutable_, unit, probes_, settled_);
    if (!reading) return std::nullopt;
    return std::move(reading->members);
}

bool WorkspaceApps::unitEnded(const LaunchUnit& unit) const {
    auto reading = readMembers(self_, ownExecutable_, unit, probes_, settled_);
    return reading && reading->members.empty() && reading->unreadable.empty();
}

size_t WorkspaceApps::signalUnit(const LaunchUnit& unit, const std::string& bundleID, int signal) const {
    Look look(self_, ownExecutable_, probes_);
    if (!look.unitIsApplication(unit, bundleID)) return 0;
    auto reading = readMembers(self_, ownExecutable_, unit, probes_, settled_);
    // A unit this program's own process is in is never ended from here.
    if (!reading || reading->withThisProgram) return 0;
    size_t signalled = 0;
    for (const UnitProcess& run : reading->members) {
        // The pidfd holds the run from here on; what is read of it after is of that run.
        auto pidfd = ProcFs::openRun(run.pid, run.startTicks, look.viewer.user);
        if (!pidfd) continue;
        auto p = readProcess(run.pid, *look.index, look.viewer.user);
        if (!p || p->startTicks != run.startTicks || !look.inUnit(*p, unit) || !look.rule.unitMember(*p, unit))
            continue;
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
