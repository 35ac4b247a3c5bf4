#include "system/ProcessReader.hpp"

#include "model/FSPath.hpp"
#include "platform/Unicode.hpp"
#include "platform/Uptime.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace bw {
namespace {

constexpr std::string_view deletedSuffix = " (deleted)";

bool isShell(const std::string& name) {
    static const std::unordered_set<std::string> shells = {"sh",  "bash", "zsh",  "dash", "ksh",
                                                           "csh", "tcsh", "fish", "ash",  "nu"};
    return shells.count(name) > 0;
}

// The long name: when the short name may have been cut to the kernel's 15
// bytes, the last component of argv[0] when it extends the short name.
std::string processName(const ProcessInfo& info, const ProcFs::RunDir& dir) {
    const std::string& comm = info.fields.comm;
    std::string name = comm;
    // Kernel threads have no argument vector; their names are not cut.
    if (comm.size() == 15 && !info.kernelThread()) {
        if (auto arg0 = dir.firstArgument()) {
            std::string base = FSPath::name(*arg0);
            if (base.size() > comm.size() && base.size() <= 255 && base.starts_with(comm)) name = base;
        }
    }
    if (name.empty()) return "Unknown";
    return Unicode::repairedUTF8(name);
}

// What a pass keeps of a process besides its reading, for the memory owner
// rule, which needs the process's parents once the whole table was read.
struct PassEntry {
    ProcessInfo info;
    bool executableRead = false;
    std::optional<std::string> executable; // UTF-8 repaired
};

} // namespace

ProcessTableProbes ProcessTableProbes::system() {
    ProcessTableProbes p;
    p.listPIDs = [] { return ProcessReader::pids(); };
    p.readInfo = [](int32_t pid) { return ProcFs::readStat(pid); };
    p.readLink = [](int32_t pid, const std::string& leaf) {
        return ProcFs::readLink("/proc/" + std::to_string(pid) + "/" + leaf);
    };
    p.listDescriptors = [](int32_t pid, int32_t thread) { return ProcFs::listDescriptors(pid, 0xFFFFFF / 8, thread); };
    p.listThreads = [](int32_t pid) { return ProcFs::listThreads(pid, 4096); };
    p.readThread = [](int32_t pid, int32_t thread) { return ProcFs::readThreadStat(pid, thread); };
    p.deleted = [](int32_t pid, const std::string& leaf) {
        return ProcFs::linkTargetDeleted("/proc/" + std::to_string(pid) + "/" + leaf);
    };
    p.unixSockets = [] { return ProcFs::unixSocketPaths(); };
    return p;
}

std::optional<std::vector<int32_t>> ProcessReader::pids() {
    auto list = ProcFs::listPids();
    if (!list || list->partial) return std::nullopt;
    return std::move(list->pids);
}

std::optional<ProcessInfo> ProcessReader::info(int32_t pid) {
    auto stat = ProcFs::readStat(pid);
    if (!stat) return std::nullopt;
    return std::move(stat).value();
}

Date ProcessReader::startTime(const ProcessInfo& info) { return ProcFs::startDate(info.fields.startTicks); }

std::optional<ProcessState> ProcessReader::state(char status) {
    switch (status) {
    case 'Z': return ProcessState::zombie;
    case 'T':
    case 't': return ProcessState::stopped;
    default: return std::nullopt;
    }
}

std::optional<std::string> ProcessReader::executable(int32_t pid) {
    auto target = ProcFs::executable(pid);
    if (!target) return std::nullopt;
    return Unicode::repairedUTF8(*target);
}

std::optional<uint64_t> ProcessReader::nanoseconds(uint64_t ticks, uint64_t numer, uint64_t denom) {
    if (denom == 0) return std::nullopt;
    unsigned __int128 product = static_cast<unsigned __int128>(ticks) * numer;
    unsigned __int128 quotient = product / denom;
    if (quotient > UINT64_MAX) return std::nullopt;
    return static_cast<uint64_t>(quotient);
}

std::optional<uint64_t> ProcessReader::nanoseconds(uint64_t ticks) {
    return nanoseconds(ticks, 1'000'000'000ULL, static_cast<uint64_t>(ProcFs::clockTicksPerSecond()));
}

std::optional<ProcessCollection> ProcessReader::collectBatch(const RunningAppsProvider& apps,
                                                             const std::function<void(int32_t)>& betweenReads) {
    auto list = ProcFs::listPids();
    if (!list) return std::nullopt;
    ProcessCollection collection;
    collection.partial = list->partial;

    // A provider that finds the applications in the process table answers
    // from this pass; any other is asked once, up front.
    std::optional<AppsFromProcessTable> fromTable = apps.fromProcessTable();
    RunningAppsSnapshot running;
    if (!fromTable) running = apps.snapshot();
    // Whose executables are read: the memory owner rule needs them for the
    // users of the instances (only an instance of the same user can be an
    // owner), the provider for its user's processes.
    std::unordered_set<uint32_t> executableUIDs;
    for (const auto& instance : running.instances) executableUIDs.insert(instance.uid);
    if (fromTable && fromTable->executablesOf) executableUIDs.insert(*fromTable->executablesOf);

    std::vector<PassEntry> entries;
    std::vector<SeenProcess> seen;
    collection.readings.reserve(list->pids.size());
    entries.reserve(list->pids.size());
    for (int32_t pid : list->pids) {
        // Every file is read through the run's folder: should the run end
        // while it is read, the last read fails instead of describing a
        // process that took over the pid.
        auto dir = ProcFs::RunDir::open(pid);
        if (!dir) {
            collection.partial = true;
            continue;
        }
        auto uid = dir->owner();
        auto stat = dir->stat();
        if (!uid || !stat) {
            collection.partial = true;
            continue;
        }
        double cpuUptime = systemUptime();
        const ProcFs::StatFields& fields = *stat;
        ProcessInfo info{pid, *uid, fields};
        uint64_t ticks = 0;
        bool overflow = __builtin_add_overflow(fields.userTicks, fields.systemTicks, &ticks);

        PassEntry entry;
        entry.info = std::move(info);
        std::string name;
        std::optional<int64_t> memory;
        // The provider's view of a process of its user that runs `exe`.
        auto see = [&](const std::string& exe) {
            SeenProcess process{pid, fields.ppid, fields.startTicks, *uid, fields.state, exe, {}, false, {}, {}};
            if (!fromTable->needsCgroups || fromTable->needsCgroups(pid, fields.startTicks)) {
                process.cgroups = dir->cgroups().value_or("");
                process.cgroupsRead = true;
            }
            if (fromTable->needsArguments && fromTable->needsArguments(exe))
                process.arguments = dir->arguments().value_or(std::vector<std::string>{});
            if (fromTable->needsFolder && fromTable->needsFolder(exe))
                process.folder = dir->workingFolder().valueOr("");
            seen.push_back(std::move(process));
        };
        // Kernel threads and zombies have no memory, no executable and no
        // arguments of their own, so the stat file is all there is to read;
        // but a process whose first thread ended still runs its program in
        // its other threads, for the provider to see.
        if (entry.info.kernelThread() || fields.state == 'Z') {
            memory = 0;
            if (fromTable && fields.state == 'Z' && fields.threads > 1 && executableUIDs.count(*uid)) {
                if (auto exe = dir->executableOfLiveThread()) see(*exe);
            }
            name = processName(entry.info, *dir);
            if (betweenReads) betweenReads(pid);
        } else {
            if (executableUIDs.count(*uid)) {
                entry.executableRead = true;
                if (auto exe = dir->executable()) {
                    if (fromTable) see(*exe);
                    entry.executable = Unicode::repairedUTF8(*exe);
                }
            }
            name = processName(entry.info, *dir);
            if (betweenReads) betweenReads(pid);
            // The last read: it fails once the run has ended.
            auto footprint = dir->footprint();
            if (!footprint && (footprint.error() == ENOENT || footprint.error() == ESRCH)) {
                collection.partial = true;
                continue;
            }
            if (footprint) memory = *footprint;
        }

        ProcessReading reading;
        reading.pid = pid;
        reading.name = std::move(name);
        reading.uid = *uid;
        reading.startTicks = fields.startTicks;
        reading.startedAt = ProcFs::startDate(reading.startTicks);
        if (!overflow) reading.cpuNanoseconds = nanoseconds(ticks);
        reading.memoryBytes = memory;
        reading.state = state(fields.state);
        reading.cpuSampleUptime = cpuUptime;
        collection.readings.push_back(std::move(reading));
        entries.push_back(std::move(entry));
    }
    if (fromTable) running = fromTable->answer(seen);

    // The memory owner walks up a process's parents; this pass has read them.
    std::unordered_map<int32_t, const PassEntry*> byPID;
    for (const auto& e : entries) byPID.emplace(e.info.pid, &e);
    auto readInfo = [&](int32_t pid) -> std::optional<ProcessInfo> {
        auto it = byPID.find(pid);
        if (it == byPID.end()) return info(pid);
        return it->second->info;
    };
    auto readPath = [&](int32_t pid) -> std::optional<std::string> {
        auto it = byPID.find(pid);
        if (it == byPID.end() || !it->second->executableRead) return executable(pid);
        return it->second->executable;
    };
    std::unordered_set<int32_t> instancePIDs;
    for (const auto& instance : running.instances) instancePIDs.insert(instance.pid);
    // The folder rule is for applications told by their program; a unit's
    // application has its processes counted toward it by the unit.
    std::vector<RunningBundle> byFolder;
    for (const auto& instance : running.instances)
        if (!instance.unit) byFolder.push_back(instance);
    // An instance counts only when this pass saw the same run under its pid.
    std::unordered_set<int32_t> counted;
    for (const auto& instance : running.instances) {
        auto it = byPID.find(instance.pid);
        if (it != byPID.end() && it->second->info.fields.startTicks == instance.startTicks)
            counted.insert(instance.pid);
    }
    for (size_t i = 0; i < collection.readings.size(); ++i) {
        ProcessReading& r = collection.readings[i];
        const PassEntry& e = entries[i];
        if (auto id = running.idsByPID.find(r.pid); id != running.idsByPID.end()) r.bundleID = id->second;
        if (counted.empty() || instancePIDs.count(r.pid)) continue;
        // A process of a unit's application counts toward the unit's instance.
        if (auto toward = running.countsToward.find(r.pid); toward != running.countsToward.end()) {
            if (counted.count(toward->second)) r.memoryOwnerPID = toward->second;
            continue;
        }
        if (!e.executable || byFolder.empty()) continue;
        auto owner = memoryOwner(*e.executable, e.info, byFolder, readInfo, readPath);
        if (owner && counted.count(*owner)) r.memoryOwnerPID = owner;
    }
    return collection;
}

std::optional<std::vector<ProcessReading>> ProcessReader::collect(const RunningAppsProvider& apps) {
    auto batch = collectBatch(apps);
    if (!batch) return std::nullopt;
    return std::move(batch->readings);
}

std::optional<int32_t> ProcessReader::memoryOwner(const std::string& executablePath, const ProcessInfo& process,
                                                  const std::vector<RunningBundle>& among,
                                                  const std::function<std::optional<ProcessInfo>(int32_t)>& readInfo,
                                                  const std::function<std::optional<std::string>(int32_t)>& readPath) {
    std::vector<const RunningBundle*> candidates;
    for (const auto& instance : among) {
        if (instance.uid == process.uid && FSPath::containsOnVolume(instance.path, executablePath)) {
            candidates.push_back(&instance);
        }
    }
    if (candidates.empty()) return std::nullopt;

    int32_t childParent = process.fields.ppid;
    uint64_t childStart = process.fields.startTicks;
    for (int step = 0; step < 32; ++step) {
        int32_t parentPID = childParent;
        if (parentPID < 2) return std::nullopt;
        auto parent = readInfo(parentPID);
        if (!parent || parent->uid != process.uid) return std::nullopt;
        // A parent cannot have started after its child. Start times have
        // clock-tick resolution, so a child started in its parent's first tick
        // shares the parent's start time.
        if (parent->fields.startTicks > childStart) return std::nullopt;
        auto parentPath = readPath(parentPID);
        if (!parentPath || isShell(FSPath::name(*parentPath))) return std::nullopt;
        auto again = readInfo(parentPID);
        if (!again || again->fields.startTicks != parent->fields.startTicks || again->uid != parent->uid) {
            return std::nullopt;
        }
        for (const RunningBundle* c : candidates) {
            if (c->pid == parentPID && c->startTicks == parent->fields.startTicks) return parentPID;
        }
        bool inside = std::any_of(candidates.begin(), candidates.end(), [&](const RunningBundle* c) {
            return FSPath::containsOnVolume(c->path, *parentPath);
        });
        if (!inside) return std::nullopt;
        childParent = parent->fields.ppid;
        childStart = parent->fields.startTicks;
    }
    return std::nullopt;
}

OpenPaths ProcessReader::openPaths(const std::vector<std::string>& under, double seconds, bool preferCurrentUser,
                                   std::stop_token stop, const ProcessTableProbes& probes) {
    OpenPaths result;
    double deadline = systemUptime() + seconds;
    auto pids = probes.listPIDs();
    if (!pids) return result;
    result.complete = true;
    if (pids->empty()) return result;

    const uint32_t me = ::getuid();
    std::optional<ProcFs::UnixSocketPaths> sockets;
    bool socketsRead = false;
    auto expired = [&] { return stop.stop_requested() || !(systemUptime() < deadline); };
    // A process whose entries the kernel refuses to show (another user's, one
    // that is not dumpable, the init of an enclosing container) denies access.
    auto denies = [](int error) { return error == EACCES || error == EPERM; };
    // How /proc says that a process, or one of its descriptors, is gone.
    auto gone = [](int error) { return error == ENOENT || error == ESRCH; };
    // A thread that is exiting (PF_EXITING) or has exited (a zombie): the
    // kernel has let go, or is letting go, of what it held.
    auto ending = [](const ProcFs::StatFields& fields) {
        constexpr uint32_t exiting = 0x00000004; // PF_EXITING
        return fields.state == 'Z' || (fields.flags & exiting) != 0;
    };
    // A process whose one thread is ending: the kernel closes its
    // descriptors and lets go of its folders, and it opens nothing more.
    auto finished = [&](const ProcFs::StatFields& fields) { return ending(fields) && fields.threads <= 1; };
    // A process whose first thread has ended while others run: its own
    // folders show nothing of what those hold, their folders under "task" do.
    auto leaderEnded = [&](const ProcFs::StatFields& fields) { return ending(fields) && fields.threads > 1; };
    // A thread of the process that still runs: its id, 0 when every one is
    // ending, or the errno (ETIME when the time box ran out).
    auto liveThread = [&](int32_t pid) -> Result<int32_t, int> {
        auto threads = probes.listThreads(pid);
        if (!threads) return fail(threads.error());
        for (int32_t tid : threads->pids) {
            if (tid == pid) continue;
            if (expired()) return fail(ETIME);
            auto fields = probes.readThread(pid, tid);
            if (!fields) {
                if (gone(fields.error())) continue; // ended since the listing
                return fail(fields.error());
            }
            if (!ending(*fields)) return tid;
        }
        if (threads->partial) return fail(E2BIG);
        return 0;
    };
    // FSPath::contains, with the keys taken once per root and once per path.
    std::vector<std::string> rootKeys;
    for (const auto& root : under) rootKeys.push_back(FSPath::policy(root));
    auto match = [&](const std::string& path) {
        if (path.empty() || path[0] != '/') return;
        std::string key = FSPath::policy(path);
        for (const auto& root : rootKeys) {
            if (root == "/" || key == root ||
                (key.size() > root.size() && key.compare(0, root.size(), root) == 0 && key[root.size()] == '/')) {
                result.paths.insert(FSPath::normalize(path));
                return;
            }
        }
    };
    // A link target that names a file: the path, or absent for a file that
    // was deleted. `isPath` is false for targets that name no file at all.
    auto fileTarget = [&](int32_t pid, const std::string& leaf, const std::string& target,
                          bool& isPath) -> std::optional<std::string> {
        isPath = !target.empty() && target[0] == '/';
        if (!isPath) return std::nullopt;
        if (target.ends_with(deletedSuffix) && probes.deleted(pid, leaf)) return std::nullopt;
        return target;
    };

    auto timeOut = [&] {
        result.complete = false;
        result.timedOut = true;
        return std::move(result);
    };

    for (int32_t pid : *pids) {
        if (expired()) return timeOut();
        auto first = probes.readInfo(pid);
        if (!first) {
            // Gone since the listing: a process that has ended holds nothing.
            const int e = first.error();
            if (!gone(e) && !(preferCurrentUser && denies(e))) result.complete = false;
            continue;
        }
        // Ending, or ended but not yet reaped: it holds nothing any more.
        if (finished(first->fields)) continue;
        bool mine = first->uid == me;
        // Denied reads that do not count against the answer: every denial
        // with preferCurrentUser, otherwise those of another owner's process.
        const bool denialExcused = preferCurrentUser || !mine;

        bool unreadable = false; // a read failed while the process may still run
        bool vanished = false;   // its folders or descriptor list were gone: it ended, or must be shown to have
        bool denied = false;     // with preferCurrentUser, such a process does not count
        auto failed = [&](int error) {
            if (denialExcused && denies(error)) denied = true;
            else if (gone(error)) vanished = true;
            else unreadable = true;
        };
        // Reads the folders and descriptors through /proc/PID, or through
        // /proc/PID/task/THREAD; false when the time box ran out.
        auto readThrough = [&](int32_t thread) {
            const std::string prefix = thread ? "task/" + std::to_string(thread) + "/" : std::string();
            for (const char* name : {"cwd", "root"}) {
                const std::string leaf = prefix + name;
                auto target = probes.readLink(pid, leaf);
                if (!target) {
                    failed(target.error());
                    continue;
                }
                bool isPath = false;
                if (auto path = fileTarget(pid, leaf, *target, isPath)) match(*path);
            }

            auto fds = probes.listDescriptors(pid, thread);
            if (!fds) failed(fds.error());
            const std::vector<int> none;
            for (int fd : fds ? *fds : none) {
                if (expired()) return false;
                std::string leaf = prefix + "fd/" + std::to_string(fd);
                auto target = probes.readLink(pid, leaf);
                if (!target) {
                    // Gone: the descriptor was closed after the listing (or the
                    // process ended, which the second read tells).
                    if (!gone(target.error())) failed(target.error());
                    continue;
                }
                const std::string& t = *target;
                if (t.starts_with("socket:[")) {
                    if (!socketsRead) {
                        sockets = probes.unixSockets();
                        socketsRead = true;
                    }
                    uint64_t inode = 0;
                    std::string_view digits = std::string_view(t).substr(8);
                    if (std::from_chars(digits.data(), digits.data() + digits.size(), inode).ec != std::errc())
                        continue;
                    if (!sockets) {
                        if (!preferCurrentUser || mine) result.complete = false;
                    } else if (auto bound = sockets->find(inode); bound != sockets->end()) {
                        match(bound->second);
                    }
                    continue;
                }
                // "pipe:[…]", "anon_inode:…" and the namespace links name no file.
                if (t.starts_with("anon_inode:") ||
                    (t.find(":[") != std::string::npos && t.ends_with("]") && t[0] != '/')) {
                    continue;
                }
                bool isPath = false;
                if (auto path = fileTarget(pid, leaf, t, isPath)) {
                    match(*path);
                } else if (!isPath && (!preferCurrentUser || mine)) {
                    result.complete = false; // an open file whose path cannot be told
                }
            }
            return true;
        };

        // Through the process's own folder, or a running thread's once its
        // first thread has ended; once more through a thread when the first
        // thread ended while its folder was read (which then showed nothing
        // of what the others hold), or the thread read through ended.
        Result<ProcessInfo, int> second = fail(0);
        bool throughThread = leaderEnded(first->fields);
        bool allEnded = false; // no thread of it runs any more
        for (int attempt = 0; attempt < 2; ++attempt) {
            unreadable = vanished = denied = false;
            int32_t thread = 0;
            if (throughThread) {
                auto live = liveThread(pid);
                if (!live && live.error() == ETIME) return timeOut();
                if (!live) failed(live.error());
                else if (*live == 0) allEnded = true;
                else thread = *live;
            }
            if (allEnded) break;
            if ((!throughThread || thread != 0) && !readThrough(thread)) return timeOut();
            second = probes.readInfo(pid);
            throughThread = second && second->fields.startTicks == first->fields.startTicks &&
                            leaderEnded(second->fields) && (thread == 0 || vanished);
            if (!throughThread) break;
        }
        if (allEnded) continue;

        // A process that ended while it was read holds nothing any more,
        // whatever its reads met on the way.
        if (second ? second->fields.startTicks == first->fields.startTicks && finished(second->fields)
                   : gone(second.error())) {
            continue;
        }
        const bool unchanged = second && second->fields.startTicks == first->fields.startTicks;
        if (preferCurrentUser) {
            // Another user's process, or one that denies access.
            if (!mine || denied || !second) continue;
        }
        if (unreadable || vanished || !unchanged) result.complete = false;
    }
    return result;
}

} // namespace bw
