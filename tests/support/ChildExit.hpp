#pragma once
// Waiting for a child process that a test started.

#include <chrono>
#include <sys/types.h>

namespace bw::test {

// The child's exit status once it ends within `limit`; -1 when it was ended
// by a signal, or is still running after `limit` (it is then killed and reaped).
int exitStatusWithin(pid_t pid, std::chrono::milliseconds limit);

} // namespace bw::test
