#include "system/RunningApps.hpp"

#include "platform/DesktopEntries.hpp"
#include "platform/ProcFs.hpp"

#include <csignal>

namespace bw {
namespace {

struct AppProcess {
    int32_t pid;
    int32_t ppid;
    uint64_t startTicks;
    uint32_t uid;
    const DesktopApp* app;
};

std::string withoutDeletedSuffix(int32_t pid, std::string target) {
    constexpr std::string_view suffix = " (deleted)";
    if (target.ends_with(suffix) && ProcFs::linkTargetDeleted("/proc/" + std::to_string(pid) + "/exe")) {
        target.resize(target.size() - suffix.size());
    }
    return target;
}

struct Scan {
    std::shared_ptr<const DesktopEntryIndex> index;
    std::vector<AppProcess> processes;      // every process of an application
    std::vector<const AppProcess*> mains;   // those whose parent is not of the same application
};

Scan scanProcesses() {
    Scan scan;
    scan.index = DesktopEntryIndex::current();
    if (scan.index->apps().empty()) return scan;
    auto list = ProcFs::listPids();
    if (!list) return scan;
    uint32_t me = ::getuid();
    for (int32_t pid : list->pids) {
        // Cheapest first: the owner, then the executable, and the stat file
        // only for processes of an application.
        auto uid = ProcFs::owner(pid);
        if (!uid || *uid != me) continue;
        auto exe = ProcFs::executableLink(pid);
        if (!exe || exe->empty() || (*exe)[0] != '/') continue;
        const DesktopApp* app = scan.index->byExecutable(withoutDeletedSuffix(pid, *exe));
        if (!app) continue;
        auto stat = ProcFs::readStat(pid);
        if (!stat || stat->uid != me || stat->fields.state == 'Z') continue;
        scan.processes.push_back({pid, stat->fields.ppid, stat->fields.startTicks, stat->uid, app});
    }
    std::unordered_map<int32_t, const AppProcess*> byPID;
    for (const auto& p : scan.processes) byPID.emplace(p.pid, &p);
    for (const auto& p : scan.processes) {
        auto parent = byPID.find(p.ppid);
        if (parent != byPID.end() && parent->second->app == p.app) continue;
        scan.mains.push_back(&p);
    }
    return scan;
}

RunningAppsSnapshot snapshotOf(const Scan& scan) {
    RunningAppsSnapshot snapshot;
    for (const AppProcess* p : scan.mains) {
        snapshot.idsByPID[p->pid] = p->app->id;
        // Entries kept out of menus are background programs: known by ID,
        // never instances (nothing is charged to them).
        if (p->app->noDisplay) continue;
        snapshot.instances.push_back(
            RunningBundle{p->pid, p->app->folder, ProcFs::startDate(p->startTicks), p->startTicks, p->uid});
    }
    return snapshot;
}

} // namespace

std::set<std::string> WorkspaceApps::runningBundleIDs() const {
    std::set<std::string> ids;
    for (const auto& [pid, id] : snapshot().idsByPID) ids.insert(id);
    return ids;
}

std::unordered_map<int32_t, std::string> WorkspaceApps::bundleIDsByPID() const { return snapshot().idsByPID; }

std::vector<RunningBundle> WorkspaceApps::bundleInstances() const { return snapshot().instances; }

RunningAppsSnapshot WorkspaceApps::snapshot() const { return snapshotOf(scanProcesses()); }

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
