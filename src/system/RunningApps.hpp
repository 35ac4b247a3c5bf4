#pragma once
// Running applications: which installed applications run, under which pids,
// and their instances with folder, owner and start time.
//
// On this platform an application is an installed desktop entry (see
// platform/DesktopEntries.hpp) and its identifier, used wherever a bundle
// identifier is asked for, is the desktop entry's ID. Which process of the
// current user is which application is decided here and nowhere else, by the
// program the process runs:
// - An entry that names its own program (AppMatch::program) has as its
//   application a process whose executable is that program, in any unit or
//   none; arguments only choose between entries naming the same program
//   (DesktopEntryIndex::byCommand).
// - An entry that names an interpreter with literal arguments
//   (AppMatch::command) has as its application a process of that
//   interpreter whose arguments begin with them.
// Of such processes, one whose parent is a process of the same application,
// or a process of the user whose program cannot be read, is not an instance:
// a multi-process program counts once (its helpers are charged to it by the
// process reader's memory owner rule).
// - An entry that runs a launcher (AppMatch::unit) has an application only in
//   the unit the desktop launched it in (platform/LaunchUnit.hpp). The unit's
//   leader is its earliest process whose parent is outside it; from the
//   leader, shells and launchers (also an application image's runtime) are
//   passed through to the processes they run within the unit. The one
//   process so reached that runs no other program, or an interpreter, is
//   the application when it started within `unitStartWindowSeconds` of the
//   leader. None is when none or several are reached, when what is reached
//   cannot be read or is another entry's by its program, when the leader
//   cannot be read, and once the leader this program saw in the unit ended
//   (a leftover never stands for the application).
// A process whose program cannot be read (it is not dumpable) is no one's
// application; one whose first thread ended is read through a live thread.
// This program's own executable is an application in this process only
// (never its command-line tool or MCP server), and a unit this process sits
// in has no other application. The desktop session's own processes and
// those this program runs within (system/SessionProcesses.hpp) are never
// running applications, whatever entries name their programs.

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

    friend bool operator==(const RunningBundle&, const RunningBundle&) = default;
};

struct RunningAppsSnapshot {
    std::unordered_map<int32_t, std::string> idsByPID;
    std::vector<RunningBundle> instances;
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
    virtual RunningAppsSnapshot snapshot() const { return {bundleIDsByPID(), bundleInstances()}; }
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
        double startWindowSeconds = 10.0; // see unitStartWindowSeconds
    };
    WorkspaceApps(int32_t self, UnitProbes probes);

    // How long after a unit's leader its application may have started.
    static constexpr double unitStartWindowSeconds = 10.0;
    // A run's cgroups are read again at every pass until a reading taken this
    // long after the run started (desktops move a process into its unit right
    // after they start it); later passes over the process table reuse it.
    static constexpr double cgroupsSettleSeconds = 2.0;

    std::set<std::string> runningBundleIDs() const override;
    std::unordered_map<int32_t, std::string> bundleIDsByPID() const override;
    std::vector<RunningBundle> bundleInstances() const override;
    RunningAppsSnapshot snapshot() const override;
    std::optional<AppsFromProcessTable> fromProcessTable() const override;

    // The desktop entry of the installed application with that identifier.
    static std::optional<std::string> applicationURL(const std::string& bundleID);
    // The application the process run (pid, start ticks) is a running
    // instance of, from a look at that process now (and, for an entry found
    // through its launch unit, at the unit's processes); nothing when it is none.
    std::optional<std::string> instanceOf(int32_t pid, uint64_t startTicks) const;
    // Asks exactly the sampled process run to quit (SIGTERM through a pidfd):
    // only a process of the current user that is a running instance of the
    // application named by the sample's bundle ID and whose start time equals
    // the sample's. True when the request was delivered; does not wait for exit.
    static bool quit(const ProcessSample& sample);

    // How many runs of the last pass have settled cgroups.
    size_t settledRuns() const;

private:
    struct SettledCgroups;
    int32_t self_;
    std::string ownExecutable_; // self's program, read once
    UnitProbes probes_;
    std::shared_ptr<SettledCgroups> settled_; // shared by the provider's copies
};

} // namespace bw
