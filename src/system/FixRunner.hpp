#pragma once
// FixRunner: runs one maintenance fix and turns its outcome into the result
// that is recorded. Every run happens on a worker executor; the caller's
// thread (the interface, an event loop) never waits.
//
// - dns: flushes the caches of systemd-resolved, when it answers on the
//   system bus, as administrator: /usr/bin/pkexec /usr/bin/resolvectl
//   flush-caches, a fixed argument vector; polkit asks for authorization.
//   Without the resolver, or when a program is not installed, the run is
//   reported as the command runner's "Command unavailable" without asking.
// - quickLook, finder, dock: the verified relaunch (Relaunch.hpp) when the
//   fix has a relaunch record, else its fixed command through the command
//   runner (10 s), else "Command unavailable". This system's table gives
//   them neither.
// - loginItems: opens the desktop's Startup Applications panel through
//   `openLoginItems`; without one it reports "Command unavailable".
//
// Which fixes exist here at all is FacilityProbe's table; only those are
// offered.

#include "platform/Result.hpp"
#include "system/Fix.hpp"
#include "system/FixedCommand.hpp"
#include "system/MaintenanceEvent.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

struct FixRunner {
    using CommandRun =
        std::function<Result<CommandOutput, CommandFailure>(const FixedCommand&, double timeout, std::stop_token)>;

    static constexpr double quickLookTimeout = 10;
    // The administrator run waits for the user to answer the authorization
    // prompt; it is still bounded.
    static constexpr double authorizationTimeout = 300;
    static constexpr std::string_view pkexec = "/usr/bin/pkexec";
    static constexpr std::string_view resolvectl = "/usr/bin/resolvectl";

    // Runs a command with the runner's default environment and limit.
    CommandRun runCommand = defaultRunCommand;
    std::function<MaintenanceResult(Fix, std::stop_token)> relaunch = defaultRelaunch;
    // Whether an absolute path names an executable file.
    std::function<bool(const std::string&)> executable = defaultExecutable;
    // Opens the Startup Applications panel; true when it was opened.
    std::function<bool()> openLoginItems = defaultOpenLoginItems;
    // Whether the local resolver answers on the system bus.
    std::function<bool()> resolver = defaultResolver;

    // The fixed administrator command of the DNS fix.
    static FixedCommand administratorDNSCommand();
    // The programs that command needs.
    static std::vector<std::string> dnsTools();

    // The recorded result of the administrator run: exit 0 done; 84 "DNS
    // responder not found"; 83 "Cache flushed. The DNS responder could not be
    // signalled" (the codes of the original script line, kept for records
    // that carry them); pkexec's 126 (the authorization dialog was dismissed)
    // cancelled; pkexec's 127 (not authorized) "Administrator authorization
    // was denied"; any other n "DNS command returned error n"; a runner
    // failure its own text.
    static MaintenanceResult dnsResult(const Result<CommandOutput, CommandFailure>& outcome);
    // The recorded result of a fix's fixed command: a runner failure its own
    // text, a non-zero status "Command exited with code n", 0 done.
    static MaintenanceResult commandResult(const Result<CommandOutput, CommandFailure>& outcome);

    // Blocks its thread: call it from a worker.
    MaintenanceResult runBlocking(Fix fix, std::stop_token stop = {}) const;
    // Runs the fix on `workers` and resumes the caller on its own executor.
    asio::awaitable<MaintenanceResult> run(Fix fix, asio::any_io_executor workers, std::stop_token stop = {}) const;

    static Result<CommandOutput, CommandFailure> defaultRunCommand(const FixedCommand& command, double timeout,
                                                                   std::stop_token stop);
    static MaintenanceResult defaultRelaunch(Fix fix, std::stop_token stop);
    static bool defaultExecutable(const std::string& path);
    static bool defaultOpenLoginItems();
    static bool defaultResolver();
};

} // namespace bw
