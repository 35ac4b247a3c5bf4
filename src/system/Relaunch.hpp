#pragma once
// Relaunch of a desktop process (the Finder and Dock fixes) and the two guards
// it rests on, which the interface also uses when it quits or force-quits
// applications:
//
// - ProcessInstance: one run of a process. A pid is reused by the system; a
//   pid with its start ticks is not.
// - RetainedProcess: acts on a kept target only while it is still the same run.
//
// The relaunch asks the one instance of the current user to end (SIGTERM,
// through a pidfd of exactly that run), waits for the system to start a new
// one, and counts as done only when a single new instance is seen within
// 10 seconds. It never signals a process it has not just identified twice by
// pid and start time, never signals a second time, and never acts for or on
// root (user id 0).

#include "model/ProcessSample.hpp"
#include "platform/Date.hpp"
#include "system/Fix.hpp"
#include "system/MaintenanceEvent.hpp"
#include "system/ProcessReader.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

struct ProcessInstance {
    int32_t pid = 0;
    Date startedAt;          // as the process reader reports it
    uint64_t startTicks = 0; // the run's start in clock ticks after boot

    // An instance for the sample only when, re-read now, the process still is
    // that run: `uid` is not 0, the sample is the user's own and neither
    // zombie nor stopped, and a fresh read shows the same owner, no zombie or
    // stopped state, and the same start time. Callers pass getuid().
    static std::optional<ProcessInstance>
    verified(const ProcessSample& sample, uint32_t uid,
             const std::function<std::optional<ProcessInfo>(int32_t)>& readInfo = ProcessReader::info);

    friend bool operator==(const ProcessInstance&, const ProcessInstance&) = default;
};

struct ProcessInstanceHash {
    size_t operator()(const ProcessInstance& p) const noexcept {
        return std::hash<int64_t>()(p.pid) ^ (std::hash<uint64_t>()(p.startTicks) << 1) ^
               (std::hash<double>()(p.startedAt.sinceEpoch) << 2);
    }
};

template <class Target>
struct RetainedProcess {
    ProcessInstance instance;
    Target target;

    // False without acting when the target has exited, or when `resolve`
    // gives nothing or another run; otherwise what `action` answers.
    bool request(const std::function<std::optional<ProcessInstance>()>& resolve,
                 const std::function<bool(const Target&)>& exited,
                 const std::function<bool(const Target&)>& action) const {
        if (exited(target)) return false;
        auto current = resolve();
        if (!current || *current != instance) return false;
        return action(target);
    }
};

namespace Relaunch {

inline constexpr std::string_view unverified = "Could not verify the relaunch";
inline constexpr double deadlineSeconds = 10;
inline constexpr double pauseSeconds = 0.2;

// One observed process that could be the one to relaunch.
struct Candidate {
    ProcessInstance instance;
    std::string bundleID;
    std::string executable; // as read from the process
    uint32_t uid = 0;

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

struct Parts {
    uint32_t uid = 0;                                               // the user to require
    std::function<double()> uptime;                                 // monotonic seconds
    std::function<std::optional<std::vector<Candidate>>()> observe; // nothing: cannot be trusted
    std::function<bool(const ProcessInstance&)> signal;             // asks that run to end
    std::function<std::optional<bool>(int32_t)> exited;             // nothing: cannot tell
    std::function<void()> pause;                                    // between checks
};

// The relaunch loop for a fix's relaunch record (its identifier, program and
// done text; without a record it fails at once) over the injected parts.
// `stop` is the caller's cancellation, tested before the first check and
// after every pause.
MaintenanceResult run(const FixDetails& fix, const Parts& parts, std::stop_token stop = {});

// The relaunch with this system's clock, processes and signals; blocks for up
// to about 10 seconds: call it from a worker thread.
MaintenanceResult run(Fix fix, std::stop_token stop = {});

// How the running applications registered under an identifier are read.
struct AppRecord {
    int32_t pid = 0;
    std::optional<std::string> executable; // the program the registration names
};
struct ObserveProbes {
    std::function<std::vector<AppRecord>(const std::string& bundleID)> apps;
    std::function<bool(int32_t)> terminated; // the process is gone
    std::function<std::optional<ProcessInfo>(int32_t)> readInfo;
    std::function<std::optional<std::string>(int32_t)> executable;

    static ObserveProbes system();
};

// The candidates registered under `bundleID`, in the listed order; nothing
// when a record that is still running fails a check (the observation cannot
// be trusted). Terminated records and zombies are passed over.
std::optional<std::vector<Candidate>> observe(const std::string& bundleID,
                                              const ObserveProbes& probes = ObserveProbes::system());

} // namespace Relaunch
} // namespace bw
