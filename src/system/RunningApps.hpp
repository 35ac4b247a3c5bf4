#pragma once
// Running applications: which installed applications run, under which pids,
// and their instances with folder, owner and start time.
//
// On this platform an application is an installed desktop entry (see
// platform/DesktopEntries.hpp) and its identifier, used wherever a bundle
// identifier is asked for, is the desktop entry's ID. Which process of the
// current user is which application is decided here and nowhere else, as the
// desktop's own system monitors decide it:
// - An entry that names its own program (AppMatch::program) has as its
//   application a process whose executable is that program, in any unit or
//   none. In a launch unit named for an entry that names the program, the
//   process is that entry's; elsewhere arguments choose between entries
//   naming the same program, and where they cannot, one of them in a stable
//   order (DesktopEntryIndex::byCommand).
// - An entry that names an interpreter with literal arguments
//   (AppMatch::command) has as its application a process of that
//   interpreter whose arguments begin with them (and whose working folder is
//   the entry's, where an argument is a relative path).
// Of such processes, one whose parent is a process of the same application,
// or a process of the user whose program cannot be read, is not an instance:
// a multi-process program counts once (its helpers are charged to it by the
// process reader's memory owner rule). Quit signals that one process.
// - An entry that runs a launcher or a wrapper (AppMatch::unit) has as its
//   application the launch unit the desktop started it in
//   (platform/LaunchUnit.hpp), whole, with every cgroup below it: it runs
//   while any process of the user is in the unit, every such process
//   carries the entry's ID, the unit's earliest process stands for it (its
//   instance) and the others count toward that one
//   (`RunningAppsSnapshot::countsToward`). Quit signals each of them, read
//   from the unit right before (`signalUnit`).
// Never part of a unit's application (for any question: the list, Quit,
// the ended check): a process that another entry names as its own program
// (it is that entry's, or no one's), this program's own processes, what
// runs below any of these in the unit (the shell and jobs of a terminal a
// script started, what this program runs), and other users' processes. A
// process whose program cannot be read is never listed or signalled, but
// the application has not ended while one runs in its unit. A unit that
// holds this program's own process lists its application's other
// processes, those this program runs within included, which are never
// ended from here (`RunningBundle::withThisProgram`).
// This program's own executable is an application in this process only
// (never its command-line tool or MCP server). The desktop session's own
// processes and those this program runs within (system/SessionProcesses.hpp)
// are never running applications, whatever entries name their programs.
//
// The list reads each process's cgroups from the pass over the process
// table and may reuse a settled reading; the unit questions (its
// processes, the re-check, the signals, the ended check) read the unit and
// its processes afresh, and drop the reused readings they contradict.
//
// "Is it running?" (`runningBundleIDs`, for cleanup's in-use refusal) is
// answered more generously than the list: an entry runs when any process of
// the user is in a launch unit named for it, runs a program it names as its
// own or wraps, or runs its interpreter's command, wherever.

#include "model/ProcessSample.hpp"
#include "platform/Date.hpp"
#include "platform/LaunchUnit.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace bw {

struct RunningBundle {
    int32_t pid = 0;
    std::string path;        // the application's folder, symbolic links resolved
    Date startedAt;          // as the process reader computes it for the same run
    uint64_t startTicks = 0; // the run's start in clock ticks after boot (its identity)
    uint32_t uid = ::getuid();
    // For an application that is its launch unit: that unit, which this
    // instance (its earliest process) stands for; shared, not copied, by
    // the look that found it.
    std::shared_ptr<const LaunchUnit> unit;
    // The unit also holds this program's own process: its application is
    // listed, but never ended from here.
    bool withThisProgram = false;

    friend bool operator==(const RunningBundle&, const RunningBundle&) = default;
};

struct RunningAppsSnapshot {
    std::unordered_map<int32_t, std::string> idsByPID;
    std::vector<RunningBundle> instances;
    // The other processes of a unit's application, by pid: the pid of its
    // instance, toward which they count.
    std::unordered_map<int32_t, int32_t> countsToward;
};

// One process run of a unit, as read right before it is signalled.
struct UnitProcess {
    int32_t pid = 0;
    uint64_t startTicks = 0;
    friend bool operator==(const UnitProcess&, const UnitProcess&) = default;
};

// One process as a pass over the process table saw it.
struct SeenProcess {
    int32_t pid = 0;
    int32_t ppid = 0;
    uint64_t startTicks = 0;
    uint32_t uid = 0;
    char state = '?';
    std::string executable;             // see ProcFs::RunDir::executable; empty when it cannot be read
    std::string cgroups;                // see ProcFs::RunDir::cgroups
    bool cgroupsRead = false;           // false: the provider knows them already (`needsCgroups`)
    std::vector<std::string> arguments; // after argv[0]; read only where `AppsFromProcessTable::needsArguments`
    std::string folder;                 // the working folder; read only where `AppsFromProcessTable::needsFolder`
};

// How a provider that finds the running applications in the process table
// answers from a pass over it that its caller makes anyway (the process
// reader), so that a pass lists the table once.
struct AppsFromProcessTable {
    // The user whose processes' executables `answer` needs; absent when it
    // needs none (the answer is empty then).
    std::optional<uint32_t> executablesOf;
    // Whether a process with this executable needs its arguments read too.
    std::function<bool(const std::string& executable)> needsArguments;
    // Whether such a process needs its working folder read too.
    std::function<bool(const std::string& executable)> needsFolder;
    // Whether the pass reads the cgroups of the run (pid, start ticks); for a
    // run it does not, `answer` knows them from an earlier pass.
    std::function<bool(int32_t pid, uint64_t startTicks)> needsCgroups;
    // Those processes of the pass whose executable was read, with their
    // cgroups.
    std::function<RunningAppsSnapshot(const std::vector<SeenProcess>&)> answer;
};

// The running applications as the rest of the system asks about them. The
// operations never fail and may be called from any thread.
class RunningAppsProvider {
public:
    virtual ~RunningAppsProvider() = default;
    virtual std::set<std::string> runningBundleIDs() const = 0;
    virtual std::unordered_map<int32_t, std::string> bundleIDsByPID() const { return {}; }
    virtual std::vector<RunningBundle> bundleInstances() const { return {}; }
    // The last two from one look at the system (the process reader asks for both).
    virtual RunningAppsSnapshot snapshot() const { return {bundleIDsByPID(), bundleInstances(), {}}; }
    // Absent unless the provider can answer snapshot() from a pass over the
    // process table (see AppsFromProcessTable).
    virtual std::optional<AppsFromProcessTable> fromProcessTable() const { return std::nullopt; }
};

// The live provider over the process table and the installed desktop entries.
class WorkspaceApps : public RunningAppsProvider {
public:
    // `self`: the process whose ancestors and session leader are no one's
    // application (SessionProcesses::chainOf) and whose executable is no
    // other process's application; this program's by default.
    explicit WorkspaceApps(int32_t self = ::getpid());

    // How launch units are seen; tests place processes in units this way.
    struct UnitProbes {
        // The cgroups a process is in; the read process's own when empty.
        std::function<std::string(const SeenProcess&)> cgroups;
        // The processes in a unit; launchUnitProcesses when empty.
        std::function<std::optional<std::vector<int32_t>>(const LaunchUnit&)> processes;
    };
    WorkspaceApps(int32_t self, UnitProbes probes);
    // A run's cgroups are read again at every pass until a reading taken this
    // long after the run started (desktops move a process into its unit right
    // after they start it); later passes over the process table reuse it,
    // until it is about this old (runs spread over half a minute more), or
    // a fresh reading of a unit contradicts it.
    static constexpr double cgroupsSettleSeconds = 2.0;
    static constexpr double cgroupsRecheckSeconds = 60.0;
    // The readings passes reuse: one table for the whole process.
    struct SettledCgroups;

    std::set<std::string> runningBundleIDs() const override;
    std::unordered_map<int32_t, std::string> bundleIDsByPID() const override;
    std::vector<RunningBundle> bundleInstances() const override;
    RunningAppsSnapshot snapshot() const override;
    std::optional<AppsFromProcessTable> fromProcessTable() const override;

    // The desktop entry of the installed application with that identifier.
    static std::optional<std::string> applicationURL(const std::string& bundleID);
    // The application the process run (pid, start ticks) is a running
    // instance of (or, in a unit's application, a process of), from a look
    // at that process now; nothing when it is none.
    std::optional<std::string> instanceOf(int32_t pid, uint64_t startTicks) const;
    // Whether `unit` is still the application `bundleID` with a process in
    // it, and without this program's own process, from a look at the unit now.
    bool unitStands(const LaunchUnit& unit, const std::string& bundleID) const;
    // The processes of a unit's application, read now from the unit's
    // cgroup and every cgroup below it (from the process table where that
    // cannot be read): those of the user that do not stand apart (see
    // above). Absent when neither can be read.
    std::optional<std::vector<UnitProcess>> unitProcesses(const LaunchUnit& unit) const;
    // Whether no process of the user is left in `unit` that may be its
    // application's: none of `unitProcesses`, and none whose program cannot
    // be read (such a process is never signalled from here, and the
    // application has not ended while it runs).
    bool unitEnded(const LaunchUnit& unit) const;
    // Sends `signal` to each process of the unit `unitProcesses` reads, while
    // the unit stands for the application `bundleID` and holds no process of
    // this program's own, through a pidfd taken
    // right before and checked to be, after it was taken, still that
    // process, in the unit and the user's. The number of processes signalled.
    size_t signalUnit(const LaunchUnit& unit, const std::string& bundleID, int signal) const;
    // Asks exactly the sampled process run to quit (SIGTERM through a pidfd):
    // only a process of the current user that is a running instance of the
    // application named by the sample's bundle ID and whose start time equals
    // the sample's. True when the request was delivered; does not wait for exit.
    static bool quit(const ProcessSample& sample);

    // How many runs of the last pass have settled cgroups.
    size_t settledRuns() const;

private:
    int32_t self_;
    std::string ownExecutable_; // self's program, read once
    UnitProbes probes_;
    std::shared_ptr<SettledCgroups> settled_; // shared by the provider's copies
};

} // namespace bw
