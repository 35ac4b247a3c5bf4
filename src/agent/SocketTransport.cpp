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

// Nothing answers on the socket: a process that owns its folder runs with
// agent access off.
Connection nobodyAnswers(const std::string& path, Connection refused) {
    if (AgentSocketSetup::held(FSPath::parent(path))) return fail(TransportFailure(AgentTransportError::accessOff));
    return refused;
}

Connection connectLaunching(const SocketTransport& transport) {
    auto first = connectOnce(transport.path);
    if (!notRunning(first)) return first;
    first = nobodyAnswers(transport.path, std::move(first));
    if (!notRunning(first) || !transport.launch) return first;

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

    const double deadline = systemUptime() + SocketTransport::launchWait;
    while (systemUptime() < deadline) {
        auto next = connectOnce(transport.path);
        if (!notRunning(next)) return next;
        std::this_thread::sleep_for(std::chrono::duration<double>(SocketTransport::reconnectPause));
    }
    return nobodyAnswers(transport.path, fail(TransportFailure(AgentTransportError::appNotRunning)));
}

constexpr auto failWith = [](const auto& error) -> Result<JSON, TransportFailure> {
    return fail(TransportFailure(error));
};

bool isInteger(const JSON* value, std::int64_t expected) { return value != nullptr && value->integer() == expected; }

} // namespace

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
