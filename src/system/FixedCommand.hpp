#pragma once
// FixedCommand: one external tool with a fixed executable path and argument
// vector, run without a shell under a clean environment, with "/" as working
// folder, no input, a deadline and a cap on the output it captures.
//
// `run` blocks its thread for at most about the timeout plus one poll pass and
// the termination grace: call it from a worker thread, never from an event
// loop thread. On every failure the child's process group gets SIGTERM, then
// SIGKILL after the grace, and the child is reaped, so a run leaves neither a
// zombie nor a stray descendant behind (a descendant that left the group with
// setsid/setpgid is out of reach).

#include "platform/Result.hpp"
#include "platform/Subprocess.hpp"

#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

enum class CommandFailure {
    unavailable, // the child could not be started
    timeout,     // deadline passed, or the caller asked to stop, before the child finished
    outputLimit, // stdout and stderr together would exceed the limit
    unreadable,  // a pipe could not be made non-blocking, or a read failed
};

// The user-facing text of a failure ("Command timed out" and the others).
std::string_view rawValue(CommandFailure failure);

struct CommandOutput {
    int32_t status = 0; // exit code, or the signal number when a signal ended the child
    std::string stdout; // raw bytes
    std::string stderr; // raw bytes

    // The two streams decoded as UTF-8, every ill-formed sequence replaced by U+FFFD.
    std::string text() const;
    std::string errorText() const;
};

using CommandEnvironment = std::map<std::string, std::string>;

struct FixedCommand {
    static constexpr int64_t defaultLimit = 1'048'576;
    // Exactly PATH=/usr/bin:/bin and LC_ALL=C.
    static CommandEnvironment defaultEnvironment();

    std::string executable;
    std::vector<std::string> arguments;
    // Standard error in `stderr` (pipe), inside `stdout` in write order
    // (merged), or dropped (discard); the limit counts what is captured.
    ErrorStream errors = ErrorStream::pipe;

    // `timeout` in seconds from the start of the child, on the monotonic
    // clock. A non-zero exit status is not a failure. `stop` is checked once
    // per 30 ms poll pass; `terminationGrace` is the time between SIGTERM and
    // SIGKILL when the child has to be ended.
    Result<CommandOutput, CommandFailure> run(double timeout,
                                              const CommandEnvironment& environment = defaultEnvironment(),
                                              int64_t limit = defaultLimit, std::stop_token stop = {},
                                              double terminationGrace = 1.0) const;

    friend bool operator==(const FixedCommand&, const FixedCommand&) = default;
};

} // namespace bw
