#include "system/RunningApps.hpp"

#include "platform/DesktopEntries.hpp"
#include "platform/ProcFs.hpp"
#include "system/SessionProcesses.hpp"

#include <csignal>
#include <unordered_set>

namespace bw {
namespace {

struct AppProcess {
    const SeenProcess* process;
    const DesktopApp* app;
};

// The applications among processes of `user` whose executables were read:
// every such process that runs an application's program, is not a zombie and
// is not one of the desktop session's own processes nor in `chain` (those
// this program runs within) belongs to it; those whose parent is not of the
// same application are its running instances.
RunningAppsSnapshot snapshotOf(const DesktopEntryIndex& index, uint32_t user, const std::vector<SeenProcess>& seen,
                               const std::unordered_set<int32_t>& chain) {
    std::vector<AppProcess> processes;
    for (const auto& p : seen) {
        if (p.uid != user || p.state == 'Z' || p.executable.empty() || chain.count(p.pid)) continue;
        const DesktopApp* app = index.byExecutable(p.executable);
        // The session's own programs have entries too; they are no one's application.
        if (!app || SessionProcesses::program(p.executable) || SessionProcesses::named(app->id)) continue;
        processes.push_back({&p, app});
    }
    std::unordered_map<int32_t, const AppProcess*> byPID;
    for (const auto& p : processes) byPID.emplace(p.process->pid, &p);
    RunningAppsSnapshot snapshot;
    for (const auto& p : processes) {
        auto parent = byPID.find(p.process->ppid);
        if (parent != byPID.end() && parent->second->app == p.app) continue;
        snapshot.idsByPID[p.process->pid] = p.app->id;
        // Entries kept out of menus are background programs: known by ID,
        // never instances (nothing is charged to them).
        if (p.app->noDisplay) continue;
        const SeenProcess& run = *p.process;
        snapshot.instances.push_back(
            RunningBundle{run.pid, p.app->folder, ProcFs::startDate(run.startTicks), run.startTicks, run.uid});
    }
    return snapshot;
}

// A look at the process table of its own, for callers that make no pass.
RunningAppsSnapshot scanProcesses(int32_t self) {
    auto index = DesktopEntryIndex::current();
    if (index->apps().empty()) return {};
    auto list = ProcFs::listPids();
    if (!list) return {};
    uint32_t me = ::getuid();
    std::vector<SeenProcess> seen;
    for (int32_t pid : list->pids) {
        // Cheapest first: the owner, then the executable, and the stat file
        // only for processes of an application.
        auto uid = ProcFs::owner(pid);
        if (!uid || *uid != me) continue;
        auto exe = ProcFs::executable(pid);
        if (!exe || !index->byExecutable(*exe)) continue;
        auto stat = ProcFs::readStat(pid);
        if (!stat) continue;
        seen.push_back(
            {pid, stat->fields.ppid, stat->fields.startTicks, stat->uid, stat->fields.state, std::move(*exe)});
    }
    return snapshotOf(*index, me, seen, SessionProcesses::chainOf(self));
}

} // namespace

std::set<std::string> WorkspaceApps::runningBundleIDs() const {
    std::set<std::string> ids;
    for (const auto& [pid, id] : snapshot().idsByPID) ids.insert(id);
    return ids;
}

std::unordered_map<int32_t, std::string> WorkspaceApps::bundleIDsByPID() const { return snapshot().idsByPID; }

std::vector<RunningBundle> WorkspaceApps::bundleInstances() const { return snapshot().instances; }

RunningAppsSnapshot WorkspaceApps::snapshot() const { return scanProcesses(self_); }

std::optional<AppsFromProcessTable> WorkspaceApps::fromProcessTable() const {
    auto index = DesktopEntryIndex::current();
    if (index->apps().empty())
        return AppsFromProcessTable{std::nullopt, [](const auto&) { return RunningAppsSnapshot{}; }};
    uint32_t me = ::getuid();
    return AppsFromProcessTable{me, [index = std::move(index), me, self = self_](const std::vector<SeenProcess>& seen) {
                                    return snapshotOf(*index, me, seen, SessionProcesses::chainOf(self));
                                }};
}

std::optional<std::string> WorkspaceApps::applicationURL(const std::string& bundleID) {
    const DesktopApp* app = DesktopEntryIndex::current()->byID(bundleID);
    if (!app) return std::nullopt;
    return app->desktopFile;
}

bool WorkspaceApps::quit(const ProcessSample& sample) {
    if (!sample.isCurrentUser || !sample.bundleID) return false;
    auto running = WorkspaceApps().bundleIDsByPID();
    auto found = running.find(sample.pid);
    if (found == running.end() || found->second != *sample.bundleID) return false;
    auto stat = ProcFs::readStat(sample.pid);
    if (!stat || stat->fields.state == 'Z') return false;
    if (ProcFs::startDate(stat->fields.startTicks) != sample.startedAt || stat->uid != ::getuid()) return false;
    // The ordinary quit request; never a forced termination here.
    return ProcFs::signalRun(sample.pid, stat->fields.startTicks, SIGTERM);
}

} // namespace bw
