#include "cli/CLIRun.hpp"

#include "cli/CLICommand.hpp"
#include "cli/CLIText.hpp"
#include "cli/MCPServer.hpp"
#include "model/AppInfo.hpp"
#include "model/Codable.hpp"
#include "model/Plan.hpp"

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <variant>

namespace bw::CLI {
namespace {

constexpr std::string_view notRunningMessage = "Brimwell is not running. Start it, or run with --launch.";
constexpr std::string_view genericMessage = "Could not complete the Brimwell request.";
constexpr std::string_view waitingMessage = "Waiting for approval in Brimwell";

int code(Exit exit) { return static_cast<int>(exit); }

bool writeLine(std::FILE* stream, std::string_view text) {
    const bool written =
        std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fputc('\n', stream) != EOF;
    return std::fflush(stream) == 0 && written;
}

// The message and exit code of a failed call.
int report(const TransportFailure& failure, const Hooks& hooks) {
    if (const auto* error = std::get_if<AgentTransportError>(&failure);
        error && *error == AgentTransportError::appNotRunning) {
        hooks.err(notRunningMessage);
        return code(Exit::notRunning);
    }
    if (const auto* error = std::get_if<AgentTransportError>(&failure);
        error && *error == AgentTransportError::accessOff) {
        hooks.err(accessOffSentence);
        return code(Exit::accessOff);
    }
    // A Brimwell that serves no socket answers no more than one that is not there.
    if (const auto* down = std::get_if<AgentNotServing>(&failure)) {
        hooks.err(notServingSentence(*down));
        return code(Exit::notRunning);
    }
    // Said as the start that it would launch says it; starting is no help.
    if (const auto* blocked = std::get_if<LockBlocked>(&failure)) {
        hooks.err(lockBlockedSentence(*blocked));
        return code(Exit::failure);
    }
    if (const auto* fault = std::get_if<RPCFault>(&failure)) {
        const std::optional<RPCFault::Kind> kind = fault->kind();
        using K = RPCFault::Kind;
        // Access off said by the socket itself reads as when no socket is served.
        hooks.err(kind == K::agentsOff ? accessOffSentence : std::string_view(fault->message));
        // Every refusal of the not-permitted code is one of access.
        if (kind == K::agentsOff || fault->code == RPCFault::notPermitted().code) return code(Exit::accessOff);
        if (kind == K::planExpired || kind == K::planInvalidated) return code(Exit::expired);
        return code(Exit::failure);
    }
    hooks.err(genericMessage);
    return code(Exit::failure);
}

int reportUnreadable(const Hooks& hooks) {
    hooks.err(genericMessage);
    return code(Exit::failure);
}

bool waiting(PlanState state) {
    return state == PlanState::draft || state == PlanState::awaitingApproval || state == PlanState::approved ||
           state == PlanState::running;
}

// Asks for approval and, unless told not to, polls until the plan leaves the
// waiting states. The final reply, or the failure that ended the wait.
Result<JSON, TransportFailure> approve(const Command& command, const Transport& transport, const Hooks& hooks) {
    auto reply = transport(command.method, command.params);
    if (!reply) return reply;
    auto status = decodeJSON<PlanStatus>(*reply);
    if (!status) return fail(TransportFailure(AgentTransportError::invalidResponse));
    if (command.noWait || !waiting(status->state)) return reply;
    hooks.err(waitingMessage);
    for (;;) {
        hooks.wait();
        reply = transport("plan_status", command.params);
        if (!reply) return reply;
        status = decodeJSON<PlanStatus>(*reply);
        if (!status) return fail(TransportFailure(AgentTransportError::invalidResponse));
        if (!waiting(status->state)) return reply;
    }
}

// The exit code an apply run ends with, from its final reply.
int applyExit(const JSON& reply) {
    const JSON* state = reply.find("state");
    if (!state || !state->string()) return code(Exit::success);
    if (*state->string() == "denied") return code(Exit::denied);
    if (*state->string() == "expired" || *state->string() == "invalidated") return code(Exit::expired);
    return code(Exit::success);
}

// `brimwell mcp`: the MCP server over standard input and output until the
// input ends; every tool call goes to the agent socket (and with --launch
// starts the application when needed).
int serveMCP(const Command& command, const Hooks& hooks) {
    const MCPServer server = MCPServer::overSocket(SocketTransport(AppInfo::socketURL(), command.launch));
    auto served = server.run(STDIN_FILENO, STDOUT_FILENO);
    if (!served && served.error().operation == "input-too-large") {
        hooks.err("brimwell mcp: a message longer than 1 MiB ended the session.");
        return code(Exit::failure);
    }
    if (!served) return report(TransportFailure(served.error()), hooks);
    return code(Exit::success);
}

} // namespace

Hooks Hooks::standard() {
    return Hooks{
        [](std::string_view text) { return writeLine(stdout, text); },
        [](std::string_view text) { writeLine(stderr, text); },
        [] { std::this_thread::sleep_for(std::chrono::seconds(1)); },
        systemWallClock(),
    };
}

int run(const std::vector<std::string>& arguments) { return run(arguments, Transport{}, Hooks::standard()); }

int run(const std::vector<std::string>& arguments, const Transport& given, const Hooks& hooks) {
    auto parsed = Command::parse(arguments);
    if (!parsed) {
        hooks.err(usage);
        return code(Exit::usage);
    }
    const Command& command = *parsed;
    if (command.verb == "mcp") return serveMCP(command, hooks);

    Transport transport = given;
    if (!transport) {
        transport = [socket = SocketTransport(AppInfo::socketURL(), command.launch)](
                        std::string_view method, const JSON::Object& params) { return socket.call(method, params); };
    }

    Result<JSON, TransportFailure> reply = JSON();
    if (command.verb == "help") {
        reply = JSON(JSON::Object{{"usage", JSON(usage)}});
    } else if (command.verb == "version") {
        reply = JSON(JSON::Object{{"version", JSON(AppInfo::version())}});
    } else if (command.verb == "apply") {
        reply = approve(command, transport, hooks);
    } else {
        reply = transport(command.method, command.params);
    }
    if (!reply) return report(reply.error(), hooks);

    // The whole text first: a reply that cannot be shown prints nothing.
    std::string text;
    if (command.json) {
        auto encoded = reply->write(JSONKeyOrder::sorted);
        if (!encoded) return reportUnreadable(hooks);
        text = std::move(*encoded);
    } else {
        auto described = describe(command.verb, *reply, hooks.clock());
        if (!described) return reportUnreadable(hooks);
        text = std::move(*described);
    }
    if (!hooks.out(text)) return code(Exit::failure);
    return command.verb == "apply" ? applyExit(*reply) : code(Exit::success);
}

} // namespace bw::CLI
