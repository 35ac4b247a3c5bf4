/*
 * Answers JSON-RPC lines for one session, with classifying a line kept apart from running a tool.
 * action() turns a line into a finished reply, a Call still to be run, or nothing, and is the one
 * place that moves the phase. reply() then runs a Call in place, while run() hands it to a thread
 * pool and goes on reading. In run() the session belongs to the reading thread alone; the pool's
 * tasks share with it the output lock and the permits. Lines must be classified in input order,
 * because each may depend on the phase the one before it left.
 */
#include "cli/MCPServer.hpp"

#include "agent/LineBuffer.hpp"
#include "model/AppInfo.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/WriteAll.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <semaphore>
#include <unistd.h>

namespace bw {
namespace {

using Answer = Result<JSON, RPCFault>;

std::string errorLine(const JSON& id, const RPCFault& fault) { return RPC::response(id, fail(fault)); }

// The params without "_meta", which must be an object when present.
Result<RPCParams, RPCFault> withoutMeta(JSON::Object params) {
    // Taking "_meta" out here means the allow lists further on need not name it:
    // {"_meta":{},"name":"scan"} goes on as {"name":"scan"}.
    const auto meta = std::find_if(params.begin(), params.end(), [](const auto& m) { return m.first == "_meta"; });
    if (meta != params.end()) {
        if (meta->second.object() == nullptr) return fail(RPCFault::invalidParams());
        params.erase(meta);
    }
    return RPCParams{std::move(params)};
}

// False for a missing key as well as for a value of another kind; an empty object passes.
bool isObject(const RPCParams& params, std::string_view key) {
    const JSON* value = params.find(key);
    return value != nullptr && value->object() != nullptr;
}

// The object is dereferenced unchecked, so the caller must have ruled out null. An empty string
// counts as text.
bool hasText(const JSON* object, std::string_view key) {
    const JSON* value = object->find(key);
    return value != nullptr && value->string() != nullptr;
}

// Only checks the params and builds the answer; the phase is left to action(), which moves it when
// this succeeds.
Answer initializeResult(const RPCParams& params) {
    if (auto allowed = params.allow({"protocolVersion", "capabilities", "clientInfo"}); !allowed) {
        return fail(allowed.error());
    }
    auto requested = params.requiredText("protocolVersion");
    if (!requested) return fail(requested.error());
    if (!isObject(params, "capabilities") || !isObject(params, "clientInfo")) return fail(RPCFault::invalidParams());
    // Cannot be null here, since isObject has just found the same key.
    const JSON* client = params.find("clientInfo");
    if (!hasText(client, "name") || !hasText(client, "version")) return fail(RPCFault::invalidParams());

    const auto& supported = MCPServer::protocolVersions;
    // An unlisted version is not a fault: a request for "2025-06-18" gets it back, one for
    // "2024-01-01" is offered "2025-11-25", and the client decides whether to go on.
    const bool known = std::find(supported.begin(), supported.end(), *requested) != supported.end();
    return JSON(JSON::Object{
        {"protocolVersion", JSON(known ? std::string_view(*requested) : MCPServer::defaultProtocolVersion)},
        {"capabilities", JSON(JSON::Object{{"tools", JSON(JSON::Object{})}})},
        {"serverInfo", JSON(JSON::Object{{"name", JSON(AppInfo::cliName)}, {"version", JSON(AppInfo::version())}})},
        {"instructions", JSON(MCPServer::instructions)},
    });
}

JSON toolList() {
    // Built on the first request and copied for each one after, which works because the tool table
    // does not change.
    static const JSON list = [] {
        JSON::Array definitions;
        for (const MCPTool& tool : MCPTool::table()) definitions.push_back(tool.definition());
        return JSON(JSON::Object{{"tools", JSON(std::move(definitions))}});
    }();
    return list;
}

// "notifications/initialized" counts only with params that are empty but
// for an object "_meta".
bool validInitialized(const std::optional<JSON::Object>& params) {
    if (!params) return false;
    auto rest = withoutMeta(*params);
    return rest && rest->values.empty();
}

} // namespace

// The checks run from the outside in: parse, id, params, then method. An unknown method with a
// malformed "_meta" is therefore reported as invalid params, not as an unknown method.
MCPServer::RequestAction MCPServer::action(std::string_view line, Session& session) const {
    auto request = RPC::parse(line);
    if (!request) return errorLine(JSON(), request.error());

    // Without an id there is nothing to match a reply to, so even an unknown or ill-timed
    // notification is dropped silently. An "initialized" sent before "initialize", or a second
    // time, leaves the phase as it is.
    if (!request->id) {
        if (request->method == "notifications/initialized" && session.phase == Phase::initializing &&
            validInitialized(request->params)) {
            session.phase = Phase::ready;
        }
        return Ignore{};
    }
    const JSON& id = *request->id;
    // An id of another kind, such as an object, is not echoed; the error carries the id null
    // instead.
    if (id.kind() != JSONKind::string && id.kind() != JSONKind::integer) {
        return errorLine(JSON(), RPCFault::invalidRequest());
    }
    if (!request->params) return errorLine(id, RPCFault::invalidParams());
    // Empties request->params, which must not be read below; the id and the method are separate
    // members and stay usable.
    auto params = withoutMeta(std::move(*request->params));
    if (!params) return errorLine(id, params.error());

    const std::string& method = request->method;
    // Stands as the answer when no branch below matches.
    Answer answer = fail(RPCFault::unknownMethod());
    if (method == "initialize") {
        if (session.phase != Phase::starting) return errorLine(id, RPCFault::invalidParams());
        answer = initializeResult(*params);
        // Moves only on success, so a client whose "initialize" was refused can send it again.
        if (answer) session.phase = Phase::initializing;
    } else if (method == "ping") {
        auto allowed = params->allow({});
        answer = allowed ? Answer(JSON(JSON::Object{})) : Answer(fail(allowed.error()));
    } else if (method == "tools/list") {
        // The phase is tested before the params, so a call that is both too early and malformed is
        // told "not-initialized".
        if (session.phase != Phase::ready) return errorLine(id, notInitialized());
        auto allowed = params->allow({});
        answer = allowed ? Answer(toolList()) : Answer(fail(allowed.error()));
    } else if (method == "tools/call") {
        if (session.phase != Phase::ready) return errorLine(id, notInitialized());
        if (!params->allow({"name", "arguments"})) return errorLine(id, RPCFault::invalidParams());
        auto name = params->requiredText("name");
        // Points into the static tool table, so it stays valid when the Call moves to another
        // thread. A missing name and an unknown one end in the same fault.
        const MCPTool* tool = name ? MCPTool::named(*name) : nullptr;
        if (tool == nullptr) return errorLine(id, RPCFault::invalidParams());
        // Left out means no arguments, but an explicit null is refused. Only the shape is tested
        // here; the tool's own declaration is tested in toolContent, where a mismatch becomes a
        // tool result.
        const JSON* arguments = params->find("arguments");
        if (arguments != nullptr && arguments->object() == nullptr) return errorLine(id, RPCFault::invalidParams());
        return Call{id, tool, arguments != nullptr ? *arguments->object() : JSON::Object{}};
    }
    return RPC::response(id, answer);
}

// Takes no permit, so "busy" cannot come from here.
std::optional<std::string> MCPServer::reply(std::string_view line, Session& session) const {
    RequestAction next = action(line, session);
    if (auto* ready = std::get_if<std::string>(&next)) return std::move(*ready);
    if (auto* call = std::get_if<Call>(&next)) return callReply(*call);
    return std::nullopt;
}

Result<void, SocketError> MCPServer::run(int input, int output) const {
    std::mutex writing;
    // As many permits as pool threads, so accepted calls do not pile up in the pool's queue.
    std::counting_semaphore<maxRunningCalls> permits(maxRunningCalls);
    asio::thread_pool pool(static_cast<std::size_t>(maxRunningCalls));
    LineBuffer lines;
    Session session;

    auto write = [&](std::string_view line) {
        std::lock_guard guard(writing);
        return writeAll(output, line);
    };
    auto start = [&](Call call) {
        // Does not block, so the reading loop can still answer a "ping" while all permits are
        // taken.
        if (!permits.try_acquire()) {
            return write(errorLine(call.id, busy()));
        }
        // The call is moved into the task because the caller's variant is gone by the next line;
        // the lock and the permits are only referenced and must outlive the task.
        asio::post(pool, [this, &write, &permits, call = std::move(call)] {
            // A reply that cannot be written is dropped: the reading loop
            // meets the same closed output on its next write or read.
            (void)write(callReply(call));
            // Given back after the write, so a call counts as running until its reply is out.
            permits.release();
        });
        return true;
    };

    // The session itself; every way out of it waits for the running calls.
    auto serve = [&]() -> Result<void, SocketError> {
        char area[readSize];
        for (;;) {
            const ssize_t n = retryRead(input, area, sizeof area);
            if (n < 0) {
                // A non-blocking descriptor with nothing to read ends up here. Waiting in poll
                // without a timeout avoids a busy loop, and a poll cut short by a signal just
                // leads to another read.
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    pollfd entry{input, POLLIN, 0};
                    if (::poll(&entry, 1, -1) < 0 && errno != EINTR) return fail(SocketError("read-stdio"));
                    continue;
                }
                return fail(SocketError("read-stdio"));
            }
            if (n == 0) return {};
            lines.append(std::string_view(area, static_cast<std::size_t>(n)));
            // One read may bring several lines or only part of one, so the buffer is drained until
            // it has no whole line left. The result has two layers: an error, or a success that
            // may hold no line.
            for (;;) {
                auto line = lines.next();
                if (!line) {
                    // Answered for the id null; the rest of the input is not
                    // read, and the session ends as a failure of its input.
                    if (!write(errorLine(JSON(), line.error()))) return fail(SocketError("write-stdio"));
                    return fail(SocketError("input-too-large", EMSGSIZE));
                }
                if (!*line) break;
                RequestAction next = action(**line, session);
                bool written = true;
                if (auto* ready = std::get_if<std::string>(&next)) {
                    written = write(*ready);
                } else if (auto* call = std::get_if<Call>(&next)) {
                    written = start(std::move(*call));
                }
                if (!written) return fail(SocketError("write-stdio"));
            }
        }
    };
    auto outcome = serve();
    // Needed before returning on success and failure alike: the tasks refer to locals of this
    // function.
    pool.join();
    return outcome;
}

} // namespace bw
