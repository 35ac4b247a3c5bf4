#pragma once
// ForceQuitTarget: what the interface needs to offer a force-quit of an
// application that was asked to quit: the process as last sampled and the
// running application kept for that one run, which acts only while the
// process is still the same run.

#include "model/ProcessSample.hpp"
#include "system/Relaunch.hpp"
#include "system/RunningApplication.hpp"

#include <string>

namespace bw {

struct ForceQuitTarget {
    ProcessSample process;
    RetainedProcess<RunningApplication> handle;

    // The row identity is the sampled process's.
    std::string id() const { return process.id(); }
};

} // namespace bw
