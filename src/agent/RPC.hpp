#pragma once
// The wire format of the agent socket: JSON-RPC 2.0 requests and replies, one
// compact JSON object per line, each line at most RPC::maxLine bytes (the
// newline not counted).
//
// - RPCFault: a fault with its numeric code and fixed kebab-case message. The
//   text an engine error carries never reaches a fault.
// - RPC::parse: one line to a request or to the fault that answers it.
// - RPC::request / RPC::response: the bytes of one line, newline included.
//   A reply never fails: an oversized or unencodable one degrades to the
//   "message-too-large" fault for the same id, or for the id null.
// - RPCParams: the shared checks of request parameters.

#include "model/EngineError.hpp"
#include "model/JSON.hpp"
#include "platform/Result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bw {

struct RPCFault {
    std::int64_t code = 0;
    std::string message;

    static RPCFault parseError() { return {-32700, "parse-error"}; }
    static RPCFault invalidRequest() { return {-32600, "invalid-request"}; }
    static RPCFault invalidParams() { return {-32602, "invalid-params"}; }
    static RPCFault unknownMethod() { return {-32601, "method-not-found"}; }
    static RPCFault internalError() { return {-32603, "internal-error"}; }
    static RPCFault agentsOff() { return {-32001, "agents-off"}; }
    static RPCFault notPermitted() { return {-32002, "not-permitted"}; }
    static RPCFault spotReadOnly() { return {-32002, "spot-read-only-for-agents"}; }
    static RPCFault tooLarge() { return {-32003, "message-too-large"}; }
    // The list of paired machines cannot be read (the file is kept as it is).
    static RPCFault peerListUnavailable() { return {-32004, "peer-list-unavailable"}; }

    // The fault an agent sees for an engine error; the error's text is dropped.
    static RPCFault from(const EngineError& error);

    friend bool operator==(const RPCFault&, const RPCFault&) = default;
};

// A parsed request. `id` absent: a notification, neither run nor answered.
// `params` absent: "params" was present but not an object.
struct RPCRequest {
    std::optional<JSON> id;
    std::string method;
    std::optional<JSON::Object> params;
};

// Why a line could not be written: too long for its limit, or a value the
// writer refuses (a non-finite number, text that is not UTF-8).
using RPCLineError = std::variant<RPCFault, EncodeError>;

struct RPC {
    static constexpr std::size_t maxLine = 1'048'576;

    // One line without its newline. Faults: -32700 when it is no JSON (also
    // bad UTF-8, a duplicate key, nesting past JSON::maxDepth), -32600 when it
    // is no valid request; either is answered with the id null.
    static Result<RPCRequest, RPCFault> parse(std::string_view line);

    // {"id":id,"jsonrpc":"2.0","method":method,"params":{...}} and a newline.
    static Result<std::string, RPCLineError> request(std::string_view method, const JSON::Object& params,
                                                     const JSON& id = JSON(1));

    // The reply line for a result or a fault (see the top of this file).
    static std::string response(const JSON& id, const Result<JSON, RPCFault>& result, std::size_t limit = maxLine);

    // A top-level object written with sorted keys, plus a newline; refused
    // when the object's bytes pass `limit`.
    static Result<std::string, RPCLineError> line(const JSON& object, std::size_t limit);
};

// Checks of a request's parameters. Every failure is RPCFault::invalidParams.
struct RPCParams {
    JSON::Object values;

    // The value under exactly this key, or nullptr.
    const JSON* find(std::string_view key) const;
    // Every key present must be one of `permitted`.
    Result<void, RPCFault> allow(std::initializer_list<std::string_view> permitted) const;
    // Absent: nothing. Present: a string of 1 to 1,024 bytes.
    Result<std::optional<std::string>, RPCFault> text(std::string_view key) const;
    Result<std::string, RPCFault> requiredText(std::string_view key) const;
    // Required; a text that passes the id rule.
    Result<std::string, RPCFault> id(std::string_view key) const;
    // Absent: nothing. Present: 1 to `limit` distinct strings, each passing
    // the id rule, in the order given.
    Result<std::optional<std::vector<std::string>>, RPCFault> ids(std::string_view key, std::size_t limit) const;

    // The id rule: 1 to 128 bytes of A-Z, a-z, 0-9, "-", "." and "_", and
    // neither "." nor "..".
    static bool validID(std::string_view text);

    static constexpr std::size_t maxText = 1024;
    static constexpr std::size_t maxID = 128;
};

} // namespace bw
