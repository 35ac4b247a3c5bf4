/*
 * Turns a received line into a request, turns results and faults into reply lines, and checks the
 * parameters a request brings. Requests and replies are both written through RPC::line, which
 * measures the object and adds the newline. Faults come from one table, searched by kind when a
 * fault is made and by code and message when one is read back. The RPCParams checks build on each
 * other: id on requiredText, that on text, and text on find. Nothing is kept between calls.
 */
#include "agent/RPC.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace bw {
namespace {

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text of the top-level member `key` of a line that parsed as a JSON
// object, as written; nothing when it is not found as written (an escaped
// key). Strings and nesting are skipped so that inner members never match.
std::optional<std::string_view> rawMember(std::string_view line, std::string_view key) {
    // The one cursor, moved by both lambdas and by the loops below. Since the line has parsed, the
    // colon and the commas are stepped over without being checked.
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < line.size() && jsonSpace(line[i])) ++i;
    };
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    // The cursor ends one past the closing quote.
    const auto skipString = [&] { // at the opening quote
        for (++i; i < line.size() && line[i] != '"'; ++i)
            if (line[i] == '\\') ++i;
        ++i;
    };
    skipSpace();
    if (i >= line.size() || line[i] != '{') return std::nullopt;
    ++i;
    while (i < line.size()) {
        skipSpace();
        if (i >= line.size() || line[i] != '"') return std::nullopt;
        const std::size_t nameStart = i + 1;
        skipString();
        // The cursor is one past the closing quote. In {"id":7} nameStart is 2 and i is 5, so the
        // name is 5 - 1 - 2 = 2 bytes long.
        const std::string_view name = line.substr(nameStart, i - 1 - nameStart);
        skipSpace();
        ++i; // the colon
        skipSpace();
        const std::size_t valueStart = i;
        // The value ends at the first comma or closing bracket met at depth 0. In
        // {"a":{"id":7},"id":5} the inner object raises the depth to 1 and is passed over as the
        // value of "a", so the key "id" gives 5, not 7.
        int depth = 0;
        while (i < line.size()) {
            const char c = line[i];
            if (c == '"') {
                skipString();
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') {
                if (depth == 0) break;
                --depth;
            }
            if (c == ',' && depth == 0) break;
            ++i;
        }
        std::size_t valueEnd = i;
        while (valueEnd > valueStart && jsonSpace(line[valueEnd - 1])) --valueEnd;
        if (name == key) return line.substr(valueStart, valueEnd - valueStart);
        if (i >= line.size() || line[i] == '}') return std::nullopt;
        ++i; // the comma
    }
    return std::nullopt;
}

} // namespace

namespace {

struct FaultRow {
    RPCFault::Kind kind;
    std::int64_t code;
    std::string_view message;
};

// Several kinds share a code: -32004 stands for "unknown-spot", "busy" and others. The message
// tells them apart, so each pair of code and message has to stay unique, or kind() would give the
// first row that matches.
constexpr FaultRow faultRows[] = {
    {RPCFault::Kind::parseError, -32700, "parse-error"},
    {RPCFault::Kind::invalidRequest, -32600, "invalid-request"},
    {RPCFault::Kind::invalidParams, -32602, "invalid-params"},
    {RPCFault::Kind::unknownMethod, -32601, "method-not-found"},
    {RPCFault::Kind::internalError, -32603, "internal-error"},
    {RPCFault::Kind::agentsOff, -32001, "agents-off"},
    {RPCFault::Kind::notPermitted, -32002, "not-permitted"},
    {RPCFault::Kind::spotReadOnly, -32002, "spot-read-only-for-agents"},
    {RPCFault::Kind::tooLarge, -32003, "message-too-large"},
    {RPCFault::Kind::selectionTooLarge, -32003, "selection-too-large"},
    {RPCFault::Kind::unknownSpot, -32004, "unknown-spot"},
    {RPCFault::Kind::unknownItem, -32004, "unknown-item"},
    {RPCFault::Kind::unknownPlan, -32004, "unknown-plan"},
    {RPCFault::Kind::planExpired, -32004, "plan-expired"},
    {RPCFault::Kind::planInvalidated, -32004, "plan-invalidated"},
    {RPCFault::Kind::planAlreadyClaimed, -32004, "plan-already-claimed"},
    {RPCFault::Kind::notApproved, -32004, "not-approved"},
    {RPCFault::Kind::journalUnavailable, -32004, "journal-unavailable"},
    {RPCFault::Kind::busy, -32004, "busy"},
    {RPCFault::Kind::peerListUnavailable, -32004, "peer-list-unavailable"},
    {RPCFault::Kind::noDisplay, -32002, RPCFault::noDisplayMessage},
};

} // namespace

RPCFault RPCFault::of(Kind kind) {
    for (const FaultRow& row : faultRows)
        if (row.kind == kind) return {row.code, std::string(row.message)};
    return {-32603, "internal-error"};
}

// Both parts must match exactly, so rewording a message in the table makes the same fault from a
// peer with the old wording unrecognised.
std::optional<RPCFault::Kind> RPCFault::kind() const {
    for (const FaultRow& row : faultRows)
        if (row.code == code && row.message == message) return row.kind;
    return std::nullopt;
}

// actionNotAllowed and permissionLevel both become "not-permitted", so an agent cannot tell them
// apart. A value that matches no case is answered as an internal error.
RPCFault RPCFault::from(const EngineError& error) {
    using K = EngineError::Kind;
    switch (error.kind()) {
    case K::unknownSpot: return of(Kind::unknownSpot);
    case K::unknownItem: return of(Kind::unknownItem);
    case K::unknownPlan: return of(Kind::unknownPlan);
    case K::actionNotAllowed: return notPermitted();
    case K::internalError: return internalError();
    case K::planExpired: return of(Kind::planExpired);
    case K::planInvalidated: return of(Kind::planInvalidated);
    case K::planAlreadyClaimed: return of(Kind::planAlreadyClaimed);
    case K::notApproved: return of(Kind::notApproved);
    case K::journalUnavailable: return of(Kind::journalUnavailable);
    case K::busy: return of(Kind::busy);
    case K::agentsDisabled: return agentsOff();
    case K::permissionLevel: return notPermitted();
    }
    return internalError();
}

Result<RPCRequest, RPCFault> RPC::parse(std::string_view line) {
    auto parsed = JSON::parse(line);
    if (!parsed) return fail(RPCFault::parseError());
    const JSON& value = *parsed;
    const JSON::Object* members = value.object();
    // An array of requests has no members to read and is refused here, as are a bare value and {}.
    if (members == nullptr || members->empty()) return fail(RPCFault::invalidRequest());

    const JSON* version = value.find("jsonrpc");
    if (version == nullptr || version->string() == nullptr || *version->string() != "2.0") {
        return fail(RPCFault::invalidRequest());
    }
    const JSON* method = value.find("method");
    if (method == nullptr || method->string() == nullptr) return fail(RPCFault::invalidRequest());

    RPCRequest request;
    request.method = *method->string();
    // An id of null is stored as a value, so such a request differs from a notification, whose id
    // stays unset.
    if (const JSON* id = value.find("id")) {
        switch (id->kind()) {
        case JSONKind::number: {
            // Echoed byte for byte, or refused: a number the value does not
            // write back as it came (1E2 as 100.0, 18446744073709551617 as
            // 18446744073709551616.0) is no id that can be answered.
            const auto written = id->write();
            // rawMember gives nothing when the key was written with an escape, and nothing never
            // equals the written text. Such an id is therefore refused unless exactUnsigned holds
            // for it.
            if (!id->exactUnsigned() && (!written || rawMember(line, "id") != std::string_view(*written)))
                return fail(RPCFault::invalidRequest());
            request.id = *id;
            break;
        }
        case JSONKind::integer:
        case JSONKind::string:
        case JSONKind::null: request.id = *id; break;
        default: return fail(RPCFault::invalidRequest());
        }
    }
    // Params of another type, such as [1], do not fail the parse: the request goes back with its
    // id, so the caller can still answer under that id.
    const JSON* params = value.find("params");
    if (params == nullptr) {
        request.params = JSON::Object{};
    } else if (const JSON::Object* map = params->object()) {
        request.params = *map;
    }
    return request;
}

// The limit is compared before the newline is added, so a result can be limit + 1 bytes long.
// LineBuffer counts the same way: a line of exactly maxLine bytes passes on both sides.
Result<std::string, RPCLineError> RPC::line(const JSON& object, std::size_t limit) {
    auto text = object.write(JSONKeyOrder::sorted);
    if (!text) return fail(RPCLineError(text.error()));
    if (text->size() > limit) return fail(RPCLineError(RPCFault::tooLarge()));
    std::string bytes = std::move(*text);
    bytes.push_back('\n');
    return bytes;
}

Result<std::string, RPCLineError> RPC::request(std::string_view method, const JSON::Object& params, const JSON& id) {
    // The order of these members does not reach the wire, because line() sorts the keys.
    JSON::Object members;
    members.emplace_back("jsonrpc", JSON("2.0"));
    members.emplace_back("id", id);
    members.emplace_back("method", JSON(method));
    members.emplace_back("params", JSON(params));
    return line(JSON(std::move(members)), maxLine);
}

namespace {

JSON faultObject(const RPCFault& fault) {
    return JSON(JSON::Object{{"code", JSON(fault.code)}, {"message", JSON(fault.message)}});
}

JSON reply(const JSON& id, const char* key, JSON value) {
    return JSON(JSON::Object{{key, std::move(value)}, {"id", id}, {"jsonrpc", JSON("2.0")}});
}

} // namespace

// Tries up to three replies, each smaller in content. If a result for id 7 is too long, the second
// try sends "message-too-large" under id 7. Only when that does not fit either, as with a very
// long string id, is the id given up. The last try is measured against maxLine instead of the
// caller's limit, so a small limit cannot refuse it, and the line may then be longer than that
// limit.
std::string RPC::response(const JSON& id, const Result<JSON, RPCFault>& result, std::size_t limit) {
    JSON object = result ? reply(id, "result", *result) : reply(id, "error", faultObject(result.error()));
    if (auto bytes = line(object, limit)) return std::move(*bytes);

    const JSON tooLarge = faultObject(RPCFault::tooLarge());
    if (auto bytes = line(reply(id, "error", tooLarge), limit)) return std::move(*bytes);
    // The id itself does not fit (or cannot be written): answer for null.
    if (auto bytes = line(reply(JSON(), "error", tooLarge), maxLine)) return std::move(*bytes);
    return {}; // unreachable: the null-id fault reply is a fixed, short line
}

// ---------------------------------------------------------------------------
// Parameters

namespace {

// The size is in bytes, so text outside ASCII reaches the limit with fewer characters. An empty
// string is invalid, not the same as an absent one.
bool validText(const JSON& value) {
    const std::string* text = value.string();
    return text != nullptr && !text->empty() && text->size() <= RPCParams::maxText;
}

} // namespace

// The pointer leads into values and holds only while that object is left unchanged.
const JSON* RPCParams::find(std::string_view key) const {
    for (const auto& [name, value] : values) {
        if (name == key) return &value;
    }
    return nullptr;
}

// The two dot names are refused although their characters are allowed. As no slash passes either,
// an id used as a file name stays a single path component. The spelled-out ranges keep the locale
// out of the check.
bool RPCParams::validID(std::string_view text) {
    if (text.empty() || text.size() > maxID || text == "." || text == "..") return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

// Only names are checked, not values or missing keys. An empty set of parameters passes whatever
// is permitted.
Result<void, RPCFault> RPCParams::allow(std::initializer_list<std::string_view> permitted) const {
    for (const auto& entry : values) {
        if (std::find(permitted.begin(), permitted.end(), std::string_view(entry.first)) == permitted.end()) {
            return fail(RPCFault::invalidParams());
        }
    }
    return {};
}

Result<std::optional<std::string>, RPCFault> RPCParams::text(std::string_view key) const {
    const JSON* value = find(key);
    if (value == nullptr) return std::optional<std::string>();
    if (!validText(*value)) return fail(RPCFault::invalidParams());
    return std::optional<std::string>(*value->string());
}

Result<std::string, RPCFault> RPCParams::requiredText(std::string_view key) const {
    auto found = text(key);
    if (!found) return fail(found.error());
    // The outer result holds a failed check, the inner optional an absent key; here both end as
    // the same fault.
    if (!*found) return fail(RPCFault::invalidParams());
    return std::move(**found);
}

Result<std::string, RPCFault> RPCParams::id(std::string_view key) const {
    auto found = requiredText(key);
    // The failure test has to come first, since a failed result holds no text to check. Text of
    // 129 to 1,024 bytes passes requiredText and is refused by validID.
    if (!found || !validID(*found)) return fail(RPCFault::invalidParams());
    return std::move(*found);
}

Result<std::optional<std::vector<std::string>>, RPCFault> RPCParams::ids(std::string_view key,
                                                                         std::size_t limit) const {
    using List = std::optional<std::vector<std::string>>;
    const JSON* value = find(key);
    if (value == nullptr) return List();
    const JSON::Array* elements = value->array();
    // An empty list is refused, so it cannot be mistaken for an absent one. Checking the count
    // first also bounds the reserve and the duplicate search below.
    if (elements == nullptr || elements->empty() || elements->size() > limit) return fail(RPCFault::invalidParams());
    std::vector<std::string> list;
    list.reserve(elements->size());
    for (const JSON& element : *elements) {
        const std::string* text = element.string();
        if (text == nullptr || !validID(*text)) return fail(RPCFault::invalidParams());
        // Each id is compared with those already taken, so ["a","b","a"] fails at its third
        // element. One bad element fails the whole call, and no partial list is returned.
        if (std::find(list.begin(), list.end(), *text) != list.end()) return fail(RPCFault::invalidParams());
        list.push_back(*text);
    }
    return List(std::move(list));
}

} // namespace bw
