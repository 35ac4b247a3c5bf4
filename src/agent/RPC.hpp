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
    // Every fault of the agent socket; RPC.cpp gives each its code and
    // message in one table.
    enum class Kind {
        parseError,
        invalidRequest,
        invalidParams,
        unknownMethod,
        internalError,
        agentsOff,
        notPermitted,
        spotReadOnly,
        tooLarge,
        selectionTooLarge,
        unknownSpot,
        unknownItem,
        unknownPlan,
        planExpired,
        planInvalidated,
        planAlreadyClaimed,
        notApproved,
        journalUnavailable,
        busy,
        peerListUnavailable, // the list of paired machines cannot be read (the file is kept as it is)
        noDisplay,           // no display to ask for an approval on
    };

    std::int64_t code = 0;
    std::string message;

    static RPCFault of(Kind kind);
    // The kind of a fault read off the wire, by its code and message;
    // nothing for a fault this build does not declare.
    std::optional<Kind> kind() const;

    static RPCFault parseError() { return of(Kind::parseError); }
    static RPCFault invalidRequest() { return of(Kind::invalidRequest); }
    static RPCFault invalidParams() { return of(Kind::invalidParams); }
    static RPCFault unknownMethod() { return of(Kind::unknownMethod); }
    static RPCFault internalError() { return of(Kind::internalError); }
    static RPCFault agentsOff() { return of(Kind::agentsOff); }
    static RPCFault notPermitted() { return of(Kind::notPermitted); }
    static RPCFault spotReadOnly() { return of(Kind::spotReadOnly); }
    static RPCFault tooLarge() { return of(Kind::tooLarge); }
    static RPCFault selectionTooLarge() { return of(Kind::selectionTooLarge); }
    static RPCFault peerListUnavailable() { return of(Kind::peerListUnavailable); }
    static RPCFault noDisplay() { return of(Kind::noDisplay); }
    static constexpr std::string_view noDisplayMessage = "Brimwell has no display to ask for approval on.";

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
