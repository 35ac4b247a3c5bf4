/*
 * Starts a child process and collects its two output streams in a single poll loop until both are
 * closed and the child has exited. Success leaves from one place inside the loop, where the child
 * is reaped; a failure after the start goes through one helper that ends the child first. Each
 * pass also looks at the stop token and the deadline, so neither a silent nor a talkative child
 * can hold the thread for good.
 */
#include "system/FixedCommand.hpp"

#include "platform/Subprocess.hpp"
#include "platform/Unicode.hpp"
#include "platform/Uptime.hpp"

#include <array>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace bw {

std::string_view rawValue(CommandFailure failure) {
    switch (failure) {
    case CommandFailure::unavailable: return "Command unavailable";
    case CommandFailure::timeout: return "Command timed out";
    case CommandFailure::outputLimit: return "Command output was too large";
    case CommandFailure::unreadable: return "Could not read command output";
    }
    return "Command unavailable";
}

std::string CommandOutput::text() const { return Unicode::repairedUTF8(stdout); }
std::string CommandOutput::errorText() const { return Unicode::repairedUTF8(stderr); }

// LC_ALL=C keeps tool messages in their untranslated form, whatever the user's language.
CommandEnvironment FixedCommand::defaultEnvironment() { return {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}}; }

Result<CommandOutput, CommandFailure> FixedCommand::run(double timeout, const CommandEnvironment& environment,
                                                        int64_t limit, std::stop_token stop,
                                                        double terminationGrace) const {
    SpawnRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.errors = errors;
    for (const auto& [name, value] : environment) {
        // A name holding "=" would smuggle in a different variable.
        if (name.empty() || name.find('=') != std::string::npos) return fail(CommandFailure::unavailable);
        request.environment.push_back(name + "=" + value);
    }
    auto spawned = Subprocess::spawn(request);
    if (!spawned) {
        return fail(spawned.error() == SpawnError::nonBlocking ? CommandFailure::unreadable
                                                               : CommandFailure::unavailable);
    }
    Subprocess child = std::move(spawned).value();

    // Every exit from here on ends the child's group (unless it finished) and
    // reaps it: the Subprocess destructor would do the same with a short grace.
    auto failWith = [&](CommandFailure failure) -> Result<CommandOutput, CommandFailure> {
        child.terminate(terminationGrace);
        return fail(failure);
    };

    // The clock starts after the spawn, so the time taken to start the child is not counted.
    double deadline = systemUptime() + timeout;
    std::string buffers[2];
    std::array<char, 16384> chunk;
    // Written as a negated comparison so that a NaN timeout also fails here, as zero and negative
    // ones do. The child is already running by now, hence failWith.
    if (!(deadline > systemUptime())) return failWith(CommandFailure::timeout);

    while (!stop.stop_requested()) {
        int fds[2] = {child.outputFd(), child.errorFd()};
        // Both streams are watched together, because a child blocked on one full pipe would never
        // finish the other. poll skips negative descriptors, so closed streams and the unused
        // third slot cost nothing.
        pollfd entries[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {-1, POLLIN, 0}};
        // Once both streams are closed, the end of the child is what we wait for.
        if (fds[0] < 0 && fds[1] < 0) entries[2].fd = child.exitFd();
        // The 30 ms cap brings the loop back to the stop and deadline checks even when nothing
        // happens.
        int ready = ::poll(entries, 3, 30);
        if (ready < 0 && errno != EINTR) return failWith(CommandFailure::unreadable);
        if (ready > 0) {
            for (int i = 0; i < 2; ++i) {
                // Any event leads to a read, not just POLLIN: a hang-up may arrive alone, and only
                // the read shows the end of the stream.
                if (entries[i].fd < 0 || entries[i].revents == 0) continue;
                ssize_t n = ::read(entries[i].fd, chunk.data(), chunk.size());
                if (n == 0) {
                    i == 0 ? child.closeOutput() : child.closeError();
                } else if (n > 0) {
                    int64_t held = static_cast<int64_t>(buffers[0].size() + buffers[1].size());
                    // Checked before appending, over both streams together. With a limit of
                    // 1048576 and 1048000 bytes held, 576 more fit exactly and 577 fail; the
                    // output gathered so far is then dropped.
                    if (limit < held + n) return failWith(CommandFailure::outputLimit);
                    buffers[i].append(chunk.data(), static_cast<size_t>(n));
                } else if (errno != EAGAIN && errno != EINTR) {
                    // EAGAIN and EINTR are not failures; the next pass simply tries again.
                    return failWith(CommandFailure::unreadable);
                }
            }
        }
        // All three are needed: a child can close its streams and keep running, or exit with
        // output still in a pipe. Tested before the deadline, so a child that finishes in the last
        // pass still succeeds.
        if (child.outputFd() < 0 && child.errorFd() < 0 && child.exited()) {
            CommandOutput output;
            output.status = child.reap();
            output.stdout = std::move(buffers[0]);
            output.stderr = std::move(buffers[1]);
            return output;
        }
        if (!(deadline > systemUptime())) break;
    }
    // Reached by a stop request as well as by the deadline, so callers see both as a timeout.
    return failWith(CommandFailure::timeout);
}

} // namespace bw
