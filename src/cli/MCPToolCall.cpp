// Running one found tool: the argument checks, the agent call and the shape
// of its answer. Every failure here is a tool result with "isError", so the
// agent model reads the reason; only a result that cannot be written as JSON
// text fails.
#include "cli/MCPServer.hpp"

#include <algorithm>

namespace bw {
namespace {

// The single "error" member is what the second branch of a tool's output schema describes.
JSON toolError(std::string_view text) { return JSON(JSON::Object{{"error", JSON(text)}}); }

// Works in two passes: each member given must be declared and valid, then each required name must
// be present. For "plan_cleanup", valid "item_ids" alone pass the first and fail the second for
// want of "spot_ids".
bool argumentsValid(const MCPTool& tool, const JSON::Object& arguments) {
    for (const auto& [name, value] : arguments) {
        const MCPTool::Argument* kind = tool.argument(name);
        if (kind == nullptr || !kind->accepts(arguments, name)) return false;
    }
    return std::all_of(tool.required.begin(), tool.required.end(), [&](const std::string& name) {
        return std::any_of(arguments.begin(), arguments.end(),
                           [&](const auto& member) { return member.first == name; });
    });
}

// Picks the most telling sentence for the failure. An RPCFault passes on its message without its
// code, and whatever no test matches becomes "transport-error".
std::string failureText(const TransportFailure& failure) {
    if (const auto* error = std::get_if<AgentTransportError>(&failure);
        error != nullptr && *error == AgentTransportError::appNotRunning) {
        return "Brimwell is not running";
    }
    if (const auto* error = std::get_if<AgentTransportError>(&failure);
        error != nullptr && *error == AgentTransportError::accessOff) {
        return std::string(accessOffSentence);
    }
    if (const auto* down = std::get_if<AgentNotServing>(&failure)) return notServingSentence(*down);
    if (const auto* blocked = std::get_if<LockBlocked>(&failure)) return lockBlockedSentence(*blocked);
    if (const auto* fault = std::get_if<RPCFault>(&failure)) return fault->message;
    return "transport-error";
}

// Works as an allow list: members not named in processFields are dropped, and a named one the
// agent left out is skipped, not filled with null.
JSON onlyProcessFields(const JSON& element) {
    JSON::Object kept;
    for (std::string_view field : MCPTool::processFields) {
        if (const JSON* value = element.find(field)) kept.emplace_back(std::string(field), *value);
    }
    return JSON(std::move(kept));
}

// Folds the plan's state into three words. "running" and "done" count as approved because they lie
// past the approval; a missing or unknown state reads as "pending", so approval is not claimed
// without a known state.
std::string_view approvalOf(const JSON& status) {
    const JSON* state = status.find("state");
    const std::string* text = state != nullptr ? state->string() : nullptr;
    if (text == nullptr) return "pending";
    if (*text == "approved" || *text == "running" || *text == "done") return "approved";
    if (*text == "denied") return "denied";
    if (*text == "expired" || *text == "invalidated") return "expired";
    return "pending";
}

// The result object for the agent's answer, or nothing when it has the wrong shape.
std::optional<JSON> shaped(const MCPTool& tool, JSON answer) {
    if (tool.arrayField) {
        JSON::Array* elements = answer.array();
        if (elements == nullptr) return std::nullopt;
        // One element that is not an object rejects the whole answer, but an empty array passes
        // and gives, for example, {"spots":[]}. Elements are changed in place, before the array is
        // moved into the result.
        for (JSON& element : *elements) {
            if (element.object() == nullptr) return std::nullopt;
            if (tool.name == "processes") element = onlyProcessFields(element);
        }
        return JSON(JSON::Object{{*tool.arrayField, std::move(answer)}});
    }
    if (answer.object() == nullptr) return std::nullopt;
    // Added beside the agent's own members, so the raw state stays readable.
    if (tool.name == "request_cleanup") answer.set("approval", JSON(approvalOf(answer)));
    return answer;
}

} // namespace

Result<JSON, EncodeError> MCPServer::toolResult(JSON object, bool isError) {
    // Must come before the object is moved into "structuredContent" below; both forms then carry
    // the same data.
    auto text = object.write(JSONKeyOrder::sorted);
    if (!text) return fail(text.error());
    JSON::Object result{
        {"content", JSON(JSON::Array{JSON(JSON::Object{{"type", JSON("text")}, {"text", JSON(std::move(*text))}})})},
        {"structuredContent", std::move(object)},
    };
    if (isError) result.emplace_back("isError", JSON(true));
    return JSON(std::move(result));
}

Result<JSON, EncodeError> MCPServer::toolContent(const MCPTool& tool, const JSON::Object& arguments) const {
    // Tested before the transport is called, so arguments that break the declaration do not reach
    // the agent.
    if (!argumentsValid(tool, arguments)) return toolResult(toolError("invalid-params"), true);
    auto answer = transport_(tool.method, arguments);
    if (!answer) return toolResult(toolError(failureText(answer.error())), true);
    auto result = shaped(tool, std::move(*answer));
    if (!result) return toolResult(toolError("invalid-response"), true);
    return toolResult(std::move(*result), false);
}

// Needs a Call with its tool set, as action() makes it; the pointer is null by default and is not
// tested here. Tool replies pass their own, larger size limit to RPC::response.
std::string MCPServer::callReply(const Call& call) const {
    auto content = toolContent(*call.tool, call.arguments);
    if (!content) return RPC::response(call.id, fail(RPCFault::internalError()));
    return RPC::response(call.id, std::move(*content), maxToolReply);
}

MCPServer MCPServer::overSocket(SocketTransport transport) {
    // The closure keeps one transport for all calls, and the pool may enter it from several
    // threads at once.
    return MCPServer([transport = std::move(transport)](std::string_view method, const JSON::Object& params) {
        return transport.call(method, params);
    });
}

} // namespace bw
