#pragma once
// Readers of the kernel's process table under /proc.
//
// A process run is identified by its pid together with its start time in
// clock ticks since boot (field 22 of /proc/PID/stat). That number never
// changes for a run, whatever happens to the wall clock. Dates shown to the
// user are derived from it with a boot time taken once per program run
// (`startDate`), so a run keeps one date for the life of the program.
//
// An open /proc/PID file belongs to the process run it was opened for: when
// the pid is reused by a new run, reads through the old descriptor fail
// (ESRCH) instead of describing the new process. `StatFile` relies on this.

#include "platform/Date.hpp"
#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace bw::ProcFs {

// The fields of /proc/PID/stat that the readers use.
struct StatFields {
    std::string comm; // short command name (at most 15 bytes for user processes)
    char state = '?'; // R, S, D, Z, T, t, X, I ...
    int32_t ppid = 0;
    uint32_t flags = 0;       // the kernel's PF_* flags of the task
    uint64_t userTicks = 0;   // utime
    uint64_t systemTicks = 0; // stime
    int32_t threads = 1;      // num_threads: a zombie whose other threads still run counts them
    uint64_t startTicks = 0;  // start time in clock ticks after boot
};

// One process as read from its stat file, with the owner of the process
// (the effective user id, which the kernel shows as the owner of /proc/PID;
// a non-dumpable process, such as a setuid program, shows as root).
struct ProcStat {
    int32_t pid = 0;
    uint32_t uid = 0;
    StatFields fields;

    bool kernelThread() const { return (fields.flags & 0x00200000u) != 0; } // PF_KTHREAD
};

// Parses one stat line. The command name is taken between the first "(" and
// the last ")", since it may itself hold parentheses and blanks.
std::optional<StatFields> parseStat(std::string_view line);

long clockTicksPerSecond();
// The wall-clock date of a start time in ticks, from a boot time fixed at the
// first call in this program run.
Date startDate(uint64_t startTicks);

struct PidList {
    std::vector<int32_t> pids; // in the kernel's order (ascending)
    bool partial = false;      // the cap was reached: processes may be missing
};
// The process ids under /proc, at most `cap` of them; absent when /proc
// cannot be listed.
std::optional<PidList> listPids(size_t cap = 4'194'304);

// The stat file of one process run, held open so that every read through it
// describes that run or fails.
class StatFile {
public:
    // Fails with the errno of open (ENOENT once the process is gone).
    static Result<StatFile, int> open(int32_t pid);
    // Reads the file again from the start. Fails with ESRCH once the run has
    // ended and been reaped (a zombie still reads, with state Z).
    Result<ProcStat, int> read() const;
    // The same without the owner (which cannot change for an open file).
    Result<StatFields, int> readFields() const;

private:
    StatFile(int32_t pid, UniqueFd fd) : pid_(pid), fd_(std::move(fd)) {}
    int32_t pid_;
    UniqueFd fd_;
};

// The /proc folder of one process run, held open. Everything read through it
// describes that run or fails (ENOENT or ESRCH) once the run has been reaped,
// even when a new process has taken the pid meanwhile; so a reading put
// together from several of its files is of one run when the last read
// through it succeeded.
class RunDir {
public:
    // Fails with the errno of open (ENOENT once the process is gone).
    static Result<RunDir, int> open(int32_t pid);
    int32_t pid() const { return pid_; }
    // The owner of the process: its effective user id, which a setuid
    // program shows as root; unlike the files in it (see ProcStat), the
    // folder keeps the user of a process that made itself non-dumpable.
    Result<uint32_t, int> owner() const;
    Result<StatFields, int> stat() const;
    // See parseFootprint; EIO when statm does not parse.
    Result<int64_t, int> footprint() const;
    // The executable (the "exe" link) as an absolute path, without the
    // " (deleted)" mark of a program that was replaced on disk; EACCES for
    // another user's process, ENOENT for a zombie or a kernel thread, EINVAL
    // for a target that is not absolute.
    Result<std::string, int> executable() const;
    // The working folder (the "cwd" link) as an absolute path; EACCES for
    // another user's process, EINVAL for a target that is not absolute.
    Result<std::string, int> workingFolder() const;
    // argv[0] (at most 4096 bytes of cmdline read); absent when empty.
    std::optional<std::string> firstArgument() const;
    // The arguments after argv[0], from at most 16 KiB of cmdline; absent
    // when cmdline cannot be read or is empty (a zombie, a kernel thread).
    std::optional<std::vector<std::string>> arguments() const;
    // The text of the cgroup file, read whole: the cgroups the process is in.
    // Absent when it cannot be read or is longer than 256 KiB.
    std::optional<std::string> cgroups() const;
    // The executable as `executable` gives it, read through a thread of the
    // process that still runs (at most 64 tried): once its first thread has
    // ended, the process's own link reads nothing (ENOENT) while its other
    // threads still run the program.
    Result<std::string, int> executableOfLiveThread() const;

private:
    RunDir(int32_t pid, UniqueFd fd) : pid_(pid), fd_(std::move(fd)) {}
    int32_t pid_;
    UniqueFd fd_;
};

// Open, read once, close.
Result<ProcStat, int> readStat(int32_t pid);
// The owner of a process (see ProcStat) from one stat of /proc/PID.
Result<uint32_t, int> owner(int32_t pid);

// The process's own memory in bytes: resident pages that are not backed by a
// file or shared memory (resident minus shared in /proc/PID/statm), so shared
// libraries are not counted. Parses a statm line into that figure.
std::optional<int64_t> parseFootprint(std::string_view statm, int64_t pageSize);

// The target of a link under /proc (at most 4095 bytes), or the errno.
Result<std::string, int> readLink(const std::string& path);
// The executable of a process (/proc/PID/exe), as RunDir::executable gives it.
Result<std::string, int> executable(int32_t pid);

// The open descriptor numbers of a process (/proc/PID/fd), without the
// listing's own descriptor when the process is this one; fails with the
// errno (EACCES for another user's process, ENOENT once it is gone, E2BIG
// when there are more than `cap`). With `thread`, they are read through that
// thread of the process (/proc/PID/task/TID/fd): once the process's first
// thread has ended, its own folder lists none while the others still hold
// them.
Result<std::vector<int>, int> listDescriptors(int32_t pid, size_t cap, int32_t thread = 0);

// The thread ids of a process (/proc/PID/task), at most `cap` of them (the
// list is partial beyond); fails with the errno (ENOENT once it is gone).
Result<PidList, int> listThreads(int32_t pid, size_t cap);
// The stat fields of one thread of a process (/proc/PID/task/TID/stat).
Result<StatFields, int> readThreadStat(int32_t pid, int32_t thread);

// Whether a link target's " (deleted)" suffix means the file was deleted:
// true when the file reached through `linkPath` has no link left.
bool linkTargetDeleted(const std::string& linkPath);

// Bound Unix-domain sockets of this network namespace: socket inode to the
// path it was bound to (abstract and unnamed sockets are left out).
using UnixSocketPaths = std::unordered_map<uint64_t, std::string>;
std::optional<UnixSocketPaths> unixSocketPaths();
UnixSocketPaths parseUnixSockets(std::string_view table);

// Sends `signal` to the process run (pid, startTicks) through a pidfd, so that
// a reused pid is never signalled. True when the signal was delivered.
bool signalRun(int32_t pid, uint64_t startTicks, int signal);

// A pidfd of exactly the process run (pid, startTicks): the pidfd is taken
// first, then the run is read; nothing when that read shows another run, a
// zombie or (with `uid`) another owner. The pidfd stays bound to that run
// whatever later happens to the pid.
std::optional<UniqueFd> openRun(int32_t pid, uint64_t startTicks, std::optional<uint32_t> uid = std::nullopt);
// Sends a signal through a pidfd; true when it was delivered.
bool signalPidfd(const UniqueFd& pidfd, int signal);
// Whether the process of a pidfd has ended (the pidfd polls readable).
bool pidfdExited(const UniqueFd& pidfd);

} // namespace bw::ProcFs
