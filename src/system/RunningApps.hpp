#pragma once
// Running applications: which installed applications run, under which pids,
// and their instances with folder, owner and start time.
//
// On this platform an application is an installed desktop entry (see
// platform/DesktopEntries.hpp) and its identifier, used wherever a bundle
// identifier is asked for, is the desktop entry's ID. Which application a
// process of the current user is, is decided here and nowhere else:
// - A process in the unit the desktop launched an entry in (see
//   platform/LaunchUnit.hpp) belongs to that entry's application; the unit's
//   running instance is its earliest process that does not run other
//   programs (a wrapper script or sandbox launcher is passed over for the
//   program it runs).
// - Any other process belongs to an entry when its executable is the
//   program that identifies the entry and its command line begins with the
//   entry's literal arguments; it is a running instance when its parent is
//   not a process of the same application (a multi-process program counts
//   once; its helper processes are charged to it by the process reader's
//   memory owner rule).
// A program that runs other programs (see runsOtherPrograms) never
// identifies an application, nor does this program's own executable (its
// command-line tool and MCP server) other than in this process itself. The
// desktop session's own processes and those this program runs within
// (system/SessionProcesses.hpp) are never running applications, whatever
// entries name their programs.

#include "model/ProcessSample.hpp"
#include "platform/Date.hpp"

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
    std::string executable;             // see ProcFs::RunDir::executable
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
    // `cgroups` stands for the cgroups a process is in (tests place
    // processes in units this way); the read process's own by default.
    using CgroupsOf = std::function<std::string(const SeenProcess&)>;
    WorkspaceApps(int32_t self, CgroupsOf cgroups);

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
    // instance of, from a look at the system now; nothing when it is none.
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
    CgroupsOf cgroups_;
    std::shared_ptr<SettledCgroups> settled_; // shared by the provider's copies
};

} // namespace bw
