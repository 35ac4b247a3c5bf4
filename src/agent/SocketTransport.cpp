#include "agent/SocketTransport.hpp"

#include "agent/AgentSocketSetup.hpp"
#include "agent/LocalSocket.hpp"
#include "agent/SocketLineReader.hpp"
#include "model/AppInfo.hpp"
#include "model/FSPath.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Subprocess.hpp"
#include "platform/UniqueFd.hpp"
#include "platform/Uptime.hpp"

#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace bw {
namespace {

using Connection = Result<UniqueFd, TransportFailure>;

// A connection whose listener belongs to this user, or why not. A refused
// connection or a missing file means the application is not running.
Connection connectOnce(const std::string& path) {
    auto fd = LocalSocket::connect(path);
    if (!fd) {
        const SocketError& error = fd.error();
        if (error.operation == "connect" && (error.code == ECONNREFUSED || error.code == ENOENT)) {
            return fail(TransportFailure(AgentTransportError::appNotRunning));
        }
        return fail(TransportFailure(error));
    }
    auto owner = LocalSocket::peer(fd->get());
    if (!owner) return fail(TransportFailure(owner.error()));
    if (owner->uid != ::getuid()) return fail(TransportFailure(SocketError("peer-owner", EACCES)));
    return std::move(*fd);
}

bool notRunning(const Connection& c) {
    if (c) return false;
    const auto* e = std::get_if<AgentTransportError>(&c.error());
    return e != nullptr && *e == AgentTransportError::appNotRunning;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        // Entries without a name are no variables; the spawn would refuse them.
        const auto eq = entry.find('=');
        if (eq != std::string_view::npos && eq > 0) entries.emplace_back(entry);
    }
    return entries;
}

// Starts the application in the background, not waiting for it.
Result<void, TransportFailure> launchApplication(const SocketTransport& transport) {
    SpawnRequest request;
    if (transport.launchExecutable.empty()) {
        auto self = ProcFs::readLink("/proc/self/exe");
        if (!self) return fail(TransportFailure(AgentTransportError::launchFailed));
        request.executable = *self;
    } else {
        request.executable = transport.launchExecutable;
    }
    // In the background: the user did not ask for its window.
    request.arguments = {std::string(AppInfo::hiddenStartArgument)};
    request.environment = currentEnvironment();
    request.workingDirectory.clear(); // the caller's
    if (!spawnDetached(request)) return fail(TransportFailure(AgentTransportError::launchFailed));
    return {};
}

// Nothing answered. Until a connection succeeds, the folder's owner ends the
// wait when it recorded access off or a socket that could not start; a start
// on its way, a server between a stop and a start, or an owner that recorded
// nothing is waited for. With no owner the call launches, once, when asked
// to, unless something at the lock's path would end that start.
Connection connectLaunching(const SocketTransport& transport) {
    const std::string folder = FSPath::parent(transport.path);
    auto connection = connectOnce(transport.path);
    if (connection) return connection;
    bool launched = false;
    double deadline = systemUptime() + SocketTransport::launchWait;
    for (;;) {
        const bool owned = AgentSocketSetup::held(folder);
        if (owned) {
            const auto state = AgentSocketSetup::ownerState(folder);
            using Stage = AgentSocketState::Stage;
            if (state && state->stage == Stage::off) return fail(TransportFailure(AgentTransportError::accessOff));
            if (state && state->stage == Stage::failed) return fail(TransportFailure(AgentNotServing{state->reason}));
        }
        if (!notRunning(connection)) return connection;
        if (!owned && !launched) {
            if (auto blocked = AgentSocketSetup::lockBlocked(folder))
                return fail(TransportFailure(std::move(*blocked)));
            if (!transport.launch) return connection;
            if (auto started = launchApplication(transport); !started) return fail(started.error());
            launched = true;
            deadline = systemUptime() + SocketTransport::launchWait;
        }
        if (systemUptime() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::duration<double>(SocketTransport::reconnectPause));
        connection = connectOnce(transport.path);
        if (connection) return connection;
    }
    if (AgentSocketSetup::held(folder)) return fail(TransportFailure(AgentNotServing{}));
    return fail(TransportFailure(AgentTransportError::appNotRunning));
}

constexpr auto failWith = [](const auto& error) -> Result<JSON, TransportFailure> {
    return fail(TransportFailure(error));
};

bool isInteger(const JSON* value, std::int64_t expected) { return value != nullptr && value->integer() == expected; }

} // namespace

std::string notServingSentence(const AgentNotServing& failure) {
    if (failure.reason) return "Brimwell is running, but could not start the agent socket: " + *failure.reason + ".";
    return "Brimwell is running, but did not open the agent socket within " +
           std::to_string(static_cast<int>(SocketTransport::launchWait)) + " seconds.";
}

Result<JSON, TransportFailure> SocketTransport::call(std::string_view method, const JSON::Object& params) const {
    auto connection = connectLaunching(*this);
    if (!connection) return fail(connection.error());
    const int fd = connection->get();
    LocalSocket::setTimeout(fd, static_cast<int>(sendTimeout), SO_SNDTIMEO);
    auto requestLine = RPC::request(method, params, JSON(1));
    if (!requestLine) return std::visit(failWith, requestLine.error());
    if (auto sent = LocalSocket::send(*requestLine, fd, sendTimeout); !sent)
        return fail(TransportFailure(sent.error()));

    SocketLineReader reader(fd);
    auto line = reader.next(replyTimeout);
    if (!line) return std::visit(failWith, line.error());
    if (!*line) return fail(TransportFailure(AgentTransportError::invalidResponse));
    auto parsed = JSON::parse(**line);
    if (!parsed) return fail(TransportFailure(parsed.error()));

    const JSON& reply = *parsed;
    const JSON::Object* members = reply.object();
    const JSON* version = reply.find("jsonrpc");
    if (members == nullptr || members->empty() || version == nullptr || !(*version == JSON("2.0"))) {
        return fail(TransportFailure(AgentTransportError::invalidResponse));
    }
    const JSON* id = reply.find("id");
    if (const JSON* error = reply.find("error"); error != nullptr && error->object() != nullptr) {
        const JSON* code = error->find("code");
        const JSON* message = error->find("message");
        if (code != nullptr && code->integer() && message != nullptr && message->string() != nullptr) {
            RPCFault fault{*code->integer(), *message->string()};
            // The server answers a line it could not take with -32003 for the id null.
            if (isInteger(id, 1) || (id != nullptr && id->isNull() && fault.code == RPCFault::tooLarge().code)) {
                return fail(TransportFailure(std::move(fault)));
            }
        }
    }
    if (isInteger(id, 1)) {
        if (const JSON* result = reply.find("result")) return *result;
    }
    return fail(TransportFailure(AgentTransportError::invalidResponse));
}

} // namespace bw
