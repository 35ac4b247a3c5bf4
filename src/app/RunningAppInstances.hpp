#pragma once
// The running applications behind the sampled processes, each kept for the
// one process run it was matched to, so that quitting and force-quitting can
// act only on that run.
//
// A handle is made for a sample of the current user that has an application
// identifier and is not this application's own process when one look at the
// running applications shows that pid under that identifier as an instance
// (not background-only), launched less than 1 s from the sample's start
// time, and when the process, verified before and after its pidfd was taken,
// is still the sampled run. Handles follow the samples: each retain keeps the
// handles of samples still present and alive, makes the missing ones and
// drops the rest.
//
// An instance that stands for a launch unit gives a handle held by that unit
// (RunningApplication::unit), one for the unit's whole life: a later sample
// of the unit's new earliest process, which stands for it once the earlier
// ones have ended, gets that same handle. A unit's handle is kept without a
// read while the pass lists the unit's row; a fresh look whether the unit
// ended is taken only for a unit whose row is gone from the samples.
//
// Only a sample that may be a new instance is looked at: one with an
// application identifier, counted toward no other row (memoryOwnerPID, which
// the process reader sets only for a process that is not an instance), whose
// process is, asked alone, of its application. Interface thread.

#include "model/ProcessSample.hpp"
#include "system/Relaunch.hpp"
#include "system/RunningApplication.hpp"
#include "system/RunningApps.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace bw {

// What a retain reads of the system; tests replace single parts.
struct RunningAppSources {
    // One look at the running applications. Default: WorkspaceApps.
    std::function<RunningAppsSnapshot()> snapshot;
    // The user-visible name of an application identifier.
    std::function<std::optional<std::string>(const std::string& bundleID)> name;
    // The sample's process run now, of the current user. Default:
    // ProcessInstance::verified with getuid().
    std::function<std::optional<ProcessInstance>(const ProcessSample&)> verify;
    // A pidfd of exactly that run. Default: ProcFs::openRun with getuid().
    std::function<std::optional<UniqueFd>(const ProcessInstance&)> open;
    // How an application that is its launch unit is held. Default:
    // UnitApplication::of over this system's units.
    std::function<std::shared_ptr<const UnitApplication>(const LaunchUnit&, const std::string& bundleID)> unit;
    // The launch unit the run is in now (its cgroup read once); nothing for
    // none or once the run has ended. Default: ProcFs::RunDir.
    std::function<std::optional<LaunchUnit>(const ProcessInstance&)> unitOf;
    // The application the run is a running instance (or a unit's process)
    // of, from a look at that process alone. Default: WorkspaceApps::instanceOf.
    std::function<std::optional<std::string>(const ProcessInstance&)> application;
    // This application's own process, which never gets a handle. Default: getpid().
    int32_t ownPID = 0;

    static RunningAppSources system();
    // The Name of the installed desktop entry with that ID (the default `name`).
    static std::optional<std::string> entryName(const std::string& bundleID);
};

class RunningAppInstances {
public:
    using Handle = RetainedProcess<RunningApplication>;
    // Launch dates this far or farther from the sampled start do not match.
    static constexpr double launchTolerance = 1.0;

    explicit RunningAppInstances(RunningAppSources sources = RunningAppSources::system());

    void retain(const std::vector<ProcessSample>& samples);
    // The handle of a sample without state whose application still runs.
    std::optional<Handle> handle(const ProcessSample& sample) const;
    // The handles by the sample (ProcessSample::id) they were given for at
    // the last retain.
    const std::map<std::string, Handle>& byInstance() const { return byInstance_; }
    // What keeps the sample's row: for a sample that stands for a unit's
    // application, or stood for it earlier while that unit's handle is kept,
    // the unit's key; else the sample's id.
    std::string rowKey(const ProcessSample& sample) const;

private:
    // A unit's identity: its hierarchy and its name ("unit:" first, so that
    // it never reads as a ProcessSample::id).
    static std::string unitKey(const LaunchUnit& unit);
    // A unit's handle and the samples that stood for its application.
    struct HeldUnit {
        Handle handle;
        std::set<std::string> rows;
    };
    // The handle of the sampled run, which a look listed as `instance`.
    std::optional<Handle> match(const ProcessSample& sample, const ProcessInstance& run,
                                const RunningBundle& instance) const;

    RunningAppSources sources_;
    std::map<std::string, Handle> byInstance_;
    std::map<std::string, HeldUnit> units_;                 // by unitKey
    std::unordered_map<std::string, std::string> rowUnits_; // sample id -> unitKey, for every HeldUnit::rows
};

} // namespace bw
