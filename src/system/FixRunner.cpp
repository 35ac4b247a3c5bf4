/*
 * Runs a fix by choosing one of the runner's replaceable hooks and translating what it returns
 * into a recorded result. The coroutine only moves the blocking run to a worker; the blocking run
 * checks what the fix needs, calls the hook and passes command outcomes through the result
 * mappers. The default hooks at the end connect it to real commands, the system bus and the
 * desktop.
 */
#include "system/FixRunner.hpp"

#include "model/DesktopWords.hpp"
#include "platform/Offload.hpp"
#include "system/FacilityProbe.hpp"
#include "system/Relaunch.hpp"

#include <asio/use_awaitable.hpp>

#include <unistd.h>

namespace bw {

FixedCommand FixRunner::administratorDNSCommand() {
    // Both programs are given by absolute path, so no PATH search decides what runs as
    // administrator.
    return FixedCommand{std::string(pkexec), {std::string(resolvectl), "flush-caches"}};
}

// Must name the same programs as administratorDNSCommand, because runBlocking checks this list
// before it starts that command.
std::vector<std::string> FixRunner::dnsTools() { return {std::string(pkexec), std::string(resolvectl)}; }

MaintenanceResult FixRunner::dnsResult(const Result<CommandOutput, CommandFailure>& outcome) {
    // An error means there is no exit status to read, so it must be handled before the switch.
    if (!outcome) return MaintenanceResult::failed(std::string(rawValue(outcome.error())));
    switch (outcome->status) {
    case 0: return MaintenanceResult::done();
    case 84: return MaintenanceResult::failed("DNS responder not found");
    case 83: return MaintenanceResult::failed("Cache flushed. The DNS responder could not be signalled");
    case 126: return MaintenanceResult::cancelled();
    case 127: return MaintenanceResult::failed("Administrator authorization was denied");
    // The status may also be a signal number: a child ended by signal 15 is reported as "returned
    // error 15".
    default: return MaintenanceResult::failed("DNS command returned error " + std::to_string(outcome->status));
    }
}

MaintenanceResult FixRunner::commandResult(const Result<CommandOutput, CommandFailure>& outcome) {
    if (!outcome) return MaintenanceResult::failed(std::string(rawValue(outcome.error())));
    if (outcome->status != 0) {
        return MaintenanceResult::failed("Command exited with code " + std::to_string(outcome->status));
    }
    return MaintenanceResult::done();
}

MaintenanceResult FixRunner::runBlocking(Fix fix, std::stop_token stop) const {
    const FixDetails& details = Fixes::details(fix);
    switch (fix) {
    case Fix::dns: {
        if (!resolver()) return MaintenanceResult::failed(std::string(rawValue(CommandFailure::unavailable)));
        // Checked before the prompt because pkexec also exits with 127 when it cannot run its
        // program; a missing resolvectl would then be recorded as denied authorization.
        for (const auto& tool : dnsTools()) {
            if (!executable(tool)) {
                return MaintenanceResult::failed(std::string(rawValue(CommandFailure::unavailable)));
            }
        }
        // With the default runner, a stop request comes back as a timeout, so it is recorded as
        // failed with "Command timed out", not as cancelled.
        return dnsResult(runCommand(administratorDNSCommand(), authorizationTimeout, stop));
    }
    case Fix::quickLook:
    case Fix::finder:
    case Fix::dock:
        // A relaunch record wins over a command when a fix has both.
        if (details.relaunchBundleID) return relaunch(fix, stop);
        if (details.command) return commandResult(runCommand(*details.command, quickLookTimeout, stop));
        return MaintenanceResult::failed(std::string(rawValue(CommandFailure::unavailable)));
    case Fix::loginItems:
        // The hook is tested first because calling an empty std::function throws.
        if (openLoginItems && openLoginItems())
            return MaintenanceResult::requested(std::string(DesktopWords::openedStartupApplications));
        return MaintenanceResult::failed(std::string(rawValue(CommandFailure::unavailable)));
    }
    return MaintenanceResult::failed(std::nullopt);
}

asio::awaitable<MaintenanceResult> FixRunner::run(Fix fix, asio::any_io_executor workers, std::stop_token stop) const {
    // The lambda holds copies of the runner, the fix and the stop token, so the work does not
    // depend on this object still existing when a worker gets to it.
    return offload<MaintenanceResult>(
        std::move(workers), [runner = *this, fix, stop] { return runner.runBlocking(fix, stop); }, asio::use_awaitable);
}

Result<CommandOutput, CommandFailure> FixRunner::defaultRunCommand(const FixedCommand& command, double timeout,
                                                                   std::stop_token stop) {
    return command.run(timeout, FixedCommand::defaultEnvironment(), FixedCommand::defaultLimit, std::move(stop));
}

MaintenanceResult FixRunner::defaultRelaunch(Fix fix, std::stop_token stop) {
    return Relaunch::run(fix, std::move(stop));
}

bool FixRunner::defaultOpenLoginItems() { return FacilityProbe::openStartupPanel(); }

bool FixRunner::defaultResolver() { return FacilityProbe::present(FacilityProbe::Need::resolver); }

bool FixRunner::defaultExecutable(const std::string& path) {
    // Relative names are refused first, since access would resolve them against the current
    // working folder.
    return !path.empty() && path[0] == '/' && ::access(path.c_str(), X_OK) == 0;
}

} // namespace bw
