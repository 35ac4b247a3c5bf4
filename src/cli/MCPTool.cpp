/*
 * Declares the tools in one fixed table and derives from each entry both what clients are told and
 * what calls are held to. An argument's kind drives schema(), which goes into the tool list, and
 * accepts(), which tests a real call, so a change to a kind has to be made in both or clients will
 * be refused for following the schema. named() finds the entry for a call and argument() the
 * declaration of one member. Both return pointers into the entries they search, which for the
 * table stay valid because it is not altered once built.
 */
#include "cli/MCPTool.hpp"

#include "agent/AgentRPC.hpp"
#include "agent/RPC.hpp"
#include "model/EnumText.hpp"
#include "model/SpotScan.hpp"

#include <algorithm>

namespace bw {
namespace {

// Shared by single ids and id lists. The check in accepts() goes through RPCParams and not through
// this pattern, so the two have to be kept in step.
JSON idSchema() {
    return JSON(JSON::Object{{"type", JSON("string")},
                             {"minLength", JSON(1)},
                             {"maxLength", JSON(static_cast<std::int64_t>(RPCParams::maxID))},
                             {"pattern", JSON("^[A-Za-z0-9._-]+$")}});
}

JSON stringArray(const std::vector<std::string>& texts) {
    JSON::Array array;
    for (const auto& text : texts) array.emplace_back(text);
    return JSON(std::move(array));
}

// {"properties":{field: schema},"required":[field],"additionalProperties":false}
JSON singleMemberSchema(const std::string& field, JSON schema) {
    // The field is required and also the only one allowed, so an object that fits one branch of
    // the "oneOf" in definition() cannot fit the other.
    return JSON(JSON::Object{{"properties", JSON(JSON::Object{{field, std::move(schema)}})},
                             {"required", JSON(JSON::Array{JSON(field)})},
                             {"additionalProperties", JSON(false)}});
}

// Taken from the enum, so the published choices and the check both follow SpotClass without a
// second list to maintain.
std::vector<std::string> spotClassTexts() {
    std::vector<std::string> texts;
    for (SpotClass c : enumAllCases<SpotClass>()) texts.emplace_back(enumText(c));
    return texts;
}

// Rows are filled by position, so the order of the members in MCPTool matters; two swapped flags
// at the end would still compile. The first two texts may differ: "list_spots" is the tool's name,
// "spots" the method sent. The array field must be set exactly where the agent answers with an
// array, since shaped() refuses the other shape.
std::vector<MCPTool> makeTable() {
    using A = MCPTool::Argument;
    // The agent's own limits, so the published "maxItems" and the check in accepts() change along
    // with them.
    const std::size_t spots = AgentRPC::spotLimit;
    const std::size_t items = AgentRPC::itemLimit;
    // clang-format off
    // name, method, description, arguments, required, arrayField, readOnly, destructive, idempotent
    return {
        // The reply holds no other available space: Linux reports one free figure.
        {"disk_status", "disk_status", "Read Available, Free now and In Trash on this computer.",
         {}, {}, std::nullopt, true, false, true},
        {"backup_status", "backup_status",
         "Read backup destination, connection and last completed backup when available.", {}, {},
         std::nullopt, true, false, true},
        {"list_spots", "spots", "List cleanup spots and their classes.", {{"class", A::oneOf(spotClassTexts())}}, {},
         "spots", true, false, true},
        {"scan", "scan", "Scan the requested spot IDs. Omit the IDs to scan all spots.",
         {{"spot_ids", A::idList(spots)}}, {}, "scans", false, false, false},
        {"plan_cleanup", "plan",
         "Create a Trash plan with an up-to size and a complete item list. Review spots require explicit item IDs.",
         {{"spot_ids", A::idList(spots)}, {"item_ids", A::idList(items)}}, {"spot_ids"}, std::nullopt, false, false,
         false},
        {"request_cleanup", "request_approval",
         "Ask to move the named plan to Trash. The user must approve in the Brimwell app. Cleanup does not run "
         "without approval.",
         {{"plan_id", A::singleID()}}, {"plan_id"}, std::nullopt, false, true, true},
        {"cleanup_status", "plan_status", "Read approval state and per-item outcomes for a plan.",
         {{"plan_id", A::singleID()}}, {"plan_id"}, std::nullopt, true, false, true},
        {"processes", "processes", "Read process resource use and flags.",
         {{"filter", A::oneOf({"long", "runaway", "all"})}}, {}, "processes", true, false, true},
        {"fleet_status", "fleet_status", "Read cached status from paired computers.", {}, {}, "peers", true, false, true},
        {"history", "history", "Read counts and sizes from recent cleanup results.", {{"limit", A::count()}}, {},
         std::nullopt, true, false, true},
        {"memory_status", "memory_status", "Read memory pressure and measured memory counters.", {}, {},
         std::nullopt, true, false, true},
        {"process_states", "process_states",
         "Read exited and stopped process states with sample time, partial coverage and an unavailable flag.", {},
         {}, std::nullopt, true, false, true},
        {"list_fixes", "list_fixes", "List fixes and their last recorded results.", {}, {}, "fixes", true, false,
         true},
        {"apps", "apps",
         "Read a bounded inventory of installed applications. lastUsed is Last opened.",
         {}, {}, std::nullopt, true, false, true},
        {"updates", "updates", "Read cached update results. This does not start a check.", {}, {}, std::nullopt,
         true, false, true},
    };
    // clang-format on
}

} // namespace

JSON MCPTool::Argument::schema() const {
    switch (kind) {
    case Kind::ids:
        // An empty list does not fit: to scan all spots a client leaves "spot_ids" out and does
        // not send [].
        return JSON(JSON::Object{{"type", JSON("array")},
                                 {"items", idSchema()},
                                 {"minItems", JSON(1)},
                                 {"maxItems", JSON(static_cast<std::int64_t>(limit))},
                                 {"uniqueItems", JSON(true)}});
    case Kind::options: return JSON(JSON::Object{{"type", JSON("string")}, {"enum", stringArray(values)}});
    case Kind::id: return idSchema();
    case Kind::limit:
        // Both bounds are inclusive, as in accepts().
        return JSON(JSON::Object{{"type", JSON("integer")}, {"minimum", JSON(1)}, {"maximum", JSON(maxLimit)}});
    }
    // Reached only if kind holds a value outside the enum. An empty schema permits anything, but
    // accepts() refuses in the same case.
    return JSON(JSON::Object{});
}

// Wraps the arguments in RPCParams so that ids pass through its checks, with this argument's own
// limit for a list.
bool MCPTool::Argument::accepts(const JSON::Object& arguments, std::string_view name) const {
    const RPCParams params{arguments};
    const JSON* value = params.find(name);
    if (value == nullptr) return false;
    switch (kind) {
    case Kind::ids: return params.ids(name, limit).ok();
    case Kind::id: return params.id(name).ok();
    case Kind::options: {
        const std::string* text = value->string();
        // An exact comparison: for the "filter" of "processes", "all" passes and "All" does not.
        return text != nullptr && std::find(values.begin(), values.end(), *text) != values.end();
    }
    case Kind::limit: {
        const auto number = value->integer();
        // Tests first that there is an integer at all; then 1 and 500 pass while 0 and 501 fail.
        return number && *number >= 1 && *number <= maxLimit;
    }
    }
    return false;
}

// Null means that the tool does not declare the name, which argumentsValid treats as a reason to
// refuse the call. A linear search is enough for the one or two arguments a tool has.
const MCPTool::Argument* MCPTool::argument(std::string_view argumentName) const {
    for (const auto& [declared, kindOf] : arguments) {
        if (declared == argumentName) return &kindOf;
    }
    return nullptr;
}

// Builds the entry from the same declarations the call is checked against. A tool without
// arguments gets empty "properties" with no additions allowed, so only {} fits its schema.
JSON MCPTool::definition() const {
    JSON::Object properties;
    for (const auto& [declared, kindOf] : arguments) properties.emplace_back(declared, kindOf.schema());
    JSON::Object input{
        {"type", JSON("object")}, {"properties", JSON(std::move(properties))}, {"additionalProperties", JSON(false)}};
    // Left out altogether when nothing is required, so no empty list is published.
    if (!required.empty()) input.emplace_back("required", stringArray(required));

    // The hints come from the row's flags, so "request_cleanup" is published as not read-only,
    // destructive and idempotent. The open-world hint is the same for every tool.
    JSON::Object entry{
        {"name", JSON(name)},
        {"description", JSON(description + std::string(dataNotice))},
        {"inputSchema", JSON(std::move(input))},
        {"annotations", JSON(JSON::Object{{"readOnlyHint", JSON(readOnly)},
                                          {"destructiveHint", JSON(destructive)},
                                          {"idempotentHint", JSON(idempotent)},
                                          {"openWorldHint", JSON(false)}})},
    };
    // Only tools with an array field publish an output schema. For "list_spots" it admits
    // {"spots":[...]} with objects as elements, or {"error":"..."}, the two forms toolContent can
    // produce for it.
    if (arrayField) {
        const JSON objects =
            JSON(JSON::Object{{"type", JSON("array")}, {"items", JSON(JSON::Object{{"type", JSON("object")}})}});
        // Either the agent's list or a tool error.
        JSON::Array branches{singleMemberSchema(*arrayField, objects),
                             singleMemberSchema("error", JSON(JSON::Object{{"type", JSON("string")}}))};
        entry.emplace_back("outputSchema",
                           JSON(JSON::Object{{"type", JSON("object")}, {"oneOf", JSON(std::move(branches))}}));
    }
    return JSON(std::move(entry));
}

// Initialising a function-local static is thread-safe, so the first use may come from any thread.
const std::vector<MCPTool>& MCPTool::table() {
    static const std::vector<MCPTool> tools = makeTable();
    return tools;
}

// Matches the tool's name and not its method: "list_spots" is found, while "spots" gives null.
const MCPTool* MCPTool::named(std::string_view toolName) {
    for (const MCPTool& tool : table()) {
        if (tool.name == toolName) return &tool;
    }
    return nullptr;
}

} // namespace bw
