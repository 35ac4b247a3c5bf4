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
// is still the sampled run. An instance that stands for a launch unit gives
// a handle held by that unit (RunningApplication::unit). Handles follow the samples:
// each retain keeps the handles of samples still present and alive, makes
// the missing ones and drops the rest. Interface thread.

#include "model/ProcessSample.hpp"
#include "system/Relaunch.hpp"
#include "system/RunningApplication.hpp"
#include "system/RunningApps.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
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
    const std::map<std::string, Handle>& byInstance() const { return byInstance_; }

private:
    std::optional<Handle> match(const ProcessSample& sample, const ProcessInstance& run,
                                const RunningAppsSnapshot& snapshot) const;

    RunningAppSources sources_;
    std::map<std::string, Handle> byInstance_;
};

} // namespace bw
