#include "system/RunningApplication.hpp"

#include "platform/ProcFs.hpp"

#include <csignal>

namespace bw {

bool RunningApplication::isTerminated() const { return !pidfd || ProcFs::pidfdExited(*pidfd); }

bool RunningApplication::terminate() const { return pidfd && ProcFs::signalPidfd(*pidfd, SIGTERM); }

bool RunningApplication::forceTerminate() const { return pidfd && ProcFs::signalPidfd(*pidfd, SIGKILL); }

} // namespace bw
