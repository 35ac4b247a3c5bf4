#pragma once
// ForceQuitTarget: what the interface needs to offer a force-quit of an
// application that was asked to quit: the process as last sampled and the
// running application kept for that one run, which acts only while the
// process is still the same run (or, for an application that is its launch
// unit, while the unit still is that application).

#include "model/ProcessSample.hpp"
#include "system/Relaunch.hpp"
#include "system/RunningApplication.hpp"

#include <string>
#include <utility>

namespace bw {

struct ForceQuitTarget {
    ProcessSample process;
    RetainedProcess<RunningApplication> handle;
    // The row's identity where it is not the sampled process's (the launch
    // unit that an application is); empty: the process's.
    std::string row;

    ForceQuitTarget(ProcessSample process, RetainedProcess<RunningApplication> handle, std::string row = {})
        : process(std::move(process)), handle(std::move(handle)), row(std::move(row)) {}

    std::string id() const { return row.empty() ? process.id() : row; }
};

} // namespace bw
