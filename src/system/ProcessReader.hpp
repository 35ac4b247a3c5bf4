#pragma once
// ProcessReader: stateless reads of the kernel's process table (/proc).
//
// A process run is its pid together with its start time in clock ticks after
// boot (`startTicks`); `startedAt` is the date derived from it for display.
// Every comparison of runs uses the ticks. Nothing here throws: a failure is
// an absent value, a skipped process or a partial/incomplete flag.

#include "model/ProcessSample.hpp"
#include "platform/Date.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Result.hpp"
#include "system/RunningApps.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

// One process at one moment.
struct ProcessReading {
    int32_t pid = 0;
    std::string name; // long name, else short command name, else "Unknown"
    uint32_t uid = 0;
    Date startedAt;
    uint64_t startTicks = 0;
    std::optional<uint64_t> cpuNanoseconds; // user plus system time
    std::optional<int64_t> memoryBytes;     // see ProcFs::parseFootprint
    std::optional<std::string> bundleID;
    std::optional<ProcessState> state;
    std::optional<int32_t> memoryOwnerPID;
    std::optional<double> cpuSampleUptime; // systemUptime() when the CPU time was read

    friend bool operator==(const ProcessReading&, const ProcessReading&) = default;
};

struct ProcessCollection {
    std::vector<ProcessReading> readings;
    bool partial = false; // the pass may have missed processes
};

// What one read of a process gives: pid, owner and the stat fields (the
// counterpart of the kernel's per-process information record).
using ProcessInfo = ProcFs::ProcStat;

struct OpenPaths {
    std::set<std::string> paths; // normalized
    bool complete = false;
    bool timedOut = false; // incomplete because the time box ran out or a stop was asked
};

// The kernel reads of the open-paths sweep; tests replace them.
struct ProcessTableProbes {
    std::function<std::optional<std::vector<int32_t>>()> listPIDs;
    std::function<Result<ProcessInfo, int>(int32_t)> readInfo;
    // Link targets under /proc/PID: "cwd", "root", "fd/N", and the same
    // under "task/TID/".
    std::function<Result<std::string, int>(int32_t, const std::string&)> readLink;
    // Descriptor numbers under /proc/PID/fd, or with a thread id other than
    // 0 under /proc/PID/task/TID/fd.
    std::function<Result<std::vector<int>, int>(int32_t, int32_t)> listDescriptors;
    // The thread ids of a process, and the stat fields of one of its threads.
    std::function<Result<ProcFs::PidList, int>(int32_t)> listThreads;
    std::function<Result<ProcFs::StatFields, int>(int32_t, int32_t)> readThread;
    // Whether the file behind /proc/PID/<leaf> has been deleted.
    std::function<bool(int32_t, const std::string&)> deleted;
    std::function<std::optional<ProcFs::UnixSocketPaths>()> unixSockets;

    static ProcessTableProbes system();
};

struct ProcessReader {
    // All pids; absent when /proc cannot be listed or the list was cut short.
    static std::optional<std::vector<int32_t>> pids();
    static std::optional<ProcessInfo> info(int32_t pid);
    static Date startTime(const ProcessInfo& info);
    // 'Z' gives zombie, 'T' and 't' (stopped, stopped by a tracer) give stopped.
    static std::optional<ProcessState> state(char status);
    // The absolute path of the executable; absent when unreadable or not absolute.
    static std::optional<std::string> executable(int32_t pid);
    // The developer tools' simulator service does not exist on this platform.
    static bool coreSimulatorServiceRunning() { return false; }
    // Clock ticks to nanoseconds (ticks × numer / denom, truncated); absent
    // when the result does not fit 64 bits or the timebase is unusable.
    static std::optional<uint64_t> nanoseconds(uint64_t ticks);
    static std::optional<uint64_t> nanoseconds(uint64_t ticks, uint64_t numer, uint64_t denom);

    // One pass over the whole table, one listing of /proc and one owner check
    // per process; a provider that finds the applications in the table
    // answers from the same pass. `betweenReads` runs after a process's
    // first read and before its last (tests end a process there).
    static std::optional<ProcessCollection> collectBatch(const RunningAppsProvider& apps,
                                                         const std::function<void(int32_t)>& betweenReads = {});
    static std::optional<std::vector<ProcessReading>> collect(const RunningAppsProvider& apps);

    // The pid of the running application whose memory the process counts
    // toward: it was started, through a chain of processes inside that
    // application's folder, by the application's own process.
    static std::optional<int32_t>
    memoryOwner(const std::string& executablePath, const ProcessInfo& process, const std::vector<RunningBundle>& among,
                const std::function<std::optional<ProcessInfo>(int32_t)>& readInfo = info,
                const std::function<std::optional<std::string>(int32_t)>& readPath = executable);

    // Which paths under `under` running processes hold as working folder, root
    // folder or open file (a bound Unix-domain socket counts at its path;
    // pipes, other sockets, anonymous inodes and deleted files are no paths),
    // within `seconds` on the monotonic clock. Complete only when every
    // process was read fully and did not change meanwhile, except that what
    // has ended holds nothing: a process gone from the table or ending (every
    // thread exiting or exited) before or while it was read, and a
    // descriptor closed between the listing and its read, do not count
    // against it. A process whose first thread has ended while others run
    // is read through one of those (its own folders show nothing they hold).
    // The kernel never shows a user another user's descriptors: a
    // process of another owner whose folders or descriptors are denied does
    // not count against it, while one of this user's own does. With
    // `preferCurrentUser`, processes of other users and processes that deny
    // access do not count against it either. An expired time box
    // or a stop request gives the paths found so far, incomplete and timed
    // out.
    static OpenPaths openPaths(const std::vector<std::string>& under, double seconds = 1.0,
                               bool preferCurrentUser = false, std::stop_token stop = {},
                               const ProcessTableProbes& probes = ProcessTableProbes::system());
};

} // namespace bw
