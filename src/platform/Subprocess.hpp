#pragma once
// Subprocess: one child program started directly with posix_spawn (never
// through a shell), in a process group of its own, with standard input from
// the null device and standard output and standard error through two pipes
// whose read ends this process holds non-blocking (standard error may instead
// share the output pipe or go to the null device). The child gets exactly the
// given environment and no other open descriptor.
//
// The object owns the child until it has been reaped: the child stays a zombie
// until `reap` or `terminate`, so its pid and its process group id cannot be
// reused by another process while signals are sent to them. An object that is
// dropped with its child still unreaped terminates it first.

#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace bw {

enum class SpawnError {
    badRequest,  // relative executable, or a NUL byte or malformed environment entry
    pipe,        // a pipe could not be made
    nonBlocking, // a read end could not be made non-blocking
    launch,      // posix_spawn failed (missing or non-executable file and the like)
};

// Where the child's standard error goes.
enum class ErrorStream {
    pipe,    // a pipe of its own (errorFd)
    merged,  // the output pipe, interleaved with standard output in write order
    discard, // the null device
};

struct SpawnRequest {
    std::string executable;               // absolute path; also the child's argv[0]
    std::vector<std::string> arguments;   // the rest of the argument vector
    std::vector<std::string> environment; // "NAME=value" entries: the child's whole environment
    std::string workingDirectory = "/";
    ErrorStream errors = ErrorStream::pipe;
};

class Subprocess {
public:
    static Result<Subprocess, SpawnError> spawn(const SpawnRequest& request);

    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&&) = delete;
    Subprocess(const Subprocess&) = delete;
    ~Subprocess();

    pid_t pid() const { return pid_; }
    // Read ends of the two pipes (-1 once closed; errorFd is -1 from the
    // start unless standard error has a pipe of its own).
    int outputFd() const { return out_.get(); }
    int errorFd() const { return err_.get(); }
    // Descriptor that becomes readable when the child ends (-1 when the kernel has no pidfd).
    int exitFd() const { return pidfd_.get(); }
    void closeOutput() { out_.reset(); }
    void closeError() { err_.reset(); }

    // Whether the child has ended; does not reap it.
    bool exited();
    // Waits for the child to end and reaps it. The status is the exit code, or
    // the signal number when a signal ended the child.
    int reap();
    // Ends the child and its process group: SIGTERM to the group, then up to
    // `graceSeconds` for the child to end and both pipes to reach end of file
    // (their output is read and dropped), then SIGKILL to the group, then the
    // pipes are closed and the child reaped. Returns the termination status.
    int terminate(double graceSeconds);

    bool reaped() const { return reaped_; }

private:
    Subprocess(pid_t pid, UniqueFd out, UniqueFd err, UniqueFd pidfd)
        : pid_(pid), out_(std::move(out)), err_(std::move(err)), pidfd_(std::move(pidfd)) {}
    void signalGroup(int signal) const;

    pid_t pid_ = -1;
    UniqueFd out_;
    UniqueFd err_;
    UniqueFd pidfd_;
    bool exited_ = false;
    bool reaped_ = false;
    int status_ = 0;
};

// Starts a program that runs on its own, for a caller that does not wait for
// it: a new session (so it is no part of the caller's process group or
// terminal), standard input, output and error on the null device, no other
// descriptor, default signal handling. The environment is exactly the
// request's; an empty working directory keeps the caller's. A detached thread
// of this process reaps the child whenever it ends, so it never lingers as a
// zombie. Gives the child's pid.
Result<pid_t, SpawnError> spawnDetached(const SpawnRequest& request);

} // namespace bw
