#pragma once
// SocketTransport: one JSON-RPC call over the agent socket per connection, as
// the command-line tool and the MCP server make them. When nothing listens
// and a process holds the socket folder's claim, a Brimwell runs, and what it
// recorded of its socket (AgentSocketSetup::ownerState) decides: access off
// and a socket that could not start end the call at once; a start on its way
// is waited for, at most launchWait, as a launched one is. Only when no
// process holds the folder can the call start the application (never a
// second one), in the background (its window hidden); and only when nothing
// is in the way of the folder's lock: a link, a folder or any other thing at
// its path ends the call at once with what a start would say (LockBlocked),
// since no start could take the folder. Calls block the
// calling thread; a value may serve several threads, each call having its
// own connection.
//
// Before anything is sent, the listener must belong to this user (its
// credentials, read with SO_PEERCRED): a socket planted by another user gets
// no request and cannot answer one ("peer-owner", EACCES).

#include "agent/LockObstacle.hpp"
#include "agent/RPC.hpp"
#include "agent/SocketError.hpp"
#include "model/JSON.hpp"
#include "platform/Result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace bw {

enum class AgentTransportError {
    appNotRunning,   // nothing listens on the socket path
    invalidResponse, // no reply, or no valid reply to this call
    launchFailed,    // the application could not be started
    accessOff,       // a Brimwell owns the socket's folder, but nothing listens: agent access is off
};

// What the tools tell the user for accessOff.
inline constexpr std::string_view accessOffSentence =
    "Brimwell is running, but agent access is off. Turn it on in Brimwell's settings (Agents).";

// A Brimwell holds the socket's folder with agent access on, but serves no
// socket: it could not start one (the reason, the error's English text as
// the application recorded it), or it opened none within launchWait (no
// reason).
struct AgentNotServing {
    std::optional<std::string> reason;
    friend bool operator==(const AgentNotServing&, const AgentNotServing&) = default;
};

// What the tools tell the user for it.
std::string notServingSentence(const AgentNotServing& failure);

// Every way a call can fail. An RPCFault is the server's answer (or a line
// over the limit); JSONParseError a reply line that is no JSON; EncodeError
// parameters that cannot be written; LockBlocked something in the way of the
// folder's lock (the tools say lockBlockedSentence).
using TransportFailure =
    std::variant<AgentTransportError, RPCFault, SocketError, JSONParseError, EncodeError, AgentNotServing, LockBlocked>;

struct SocketTransport {
    explicit SocketTransport(std::string path, bool launch = false, std::string launchExecutable = {})
        : path(std::move(path)), launch(launch), launchExecutable(std::move(launchExecutable)) {}

    std::string path;    // the socket file, in practice agent.sock in the support folder
    bool launch = false; // start the application when nothing listens
    // The program to start; empty: this program's own executable.
    std::string launchExecutable;

    static constexpr double sendTimeout = 5;
    static constexpr double replyTimeout = 300;
    static constexpr double launchWait = 10;
    static constexpr double reconnectPause = 0.1;

    // The "result" of the reply to {"method": method, "params": params, "id": 1}.
    Result<JSON, TransportFailure> call(std::string_view method, const JSON::Object& params = {}) const;
};

} // namespace bw
