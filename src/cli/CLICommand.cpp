/*
 * Sorts an argument list into a Command in two stages. One pass over the words turns options
 * directly into flags or params and holds the positional arguments back; only after it does the
 * verb decide whether those become spot ids, a plan id or a refusal. Ids are then checked through
 * RPCParams, and the params move into the result last. Each failure leaves through the same
 * refused() value.
 */
#include "cli/CLICommand.hpp"

#include "agent/AgentRPC.hpp"
#include "model/EnumText.hpp"
#include "model/SpotScan.hpp"

#include <algorithm>
#include <set>

namespace bw::CLI {
namespace {

Failure<RPCFault> refused() { return fail(RPCFault::invalidParams()); }

JSON textArray(const std::vector<std::string>& texts) {
    JSON::Array array;
    for (const auto& text : texts) array.emplace_back(text);
    return JSON(std::move(array));
}

// "a,,b," gives "a", "", "b", "": every piece counts, none is trimmed.
std::vector<std::string> commaPieces(std::string_view list) {
    std::vector<std::string> pieces;
    for (;;) {
        // With no comma left, substr(0, npos) takes the whole rest, so an empty list still yields
        // one empty piece.
        const auto comma = list.find(',');
        pieces.emplace_back(list.substr(0, comma));
        if (comma == std::string_view::npos) return pieces;
        list.remove_prefix(comma + 1);
    }
}

// The method of a verb that sends no positional arguments.
std::string_view methodOf(std::string_view verb) {
    if (verb == "status") return "disk_status";
    if (verb == "procs") return "processes";
    if (verb == "fleet") return "fleet_status";
    if (verb == "backup") return "backup_status";
    // The other verbs already carry their method's name, or, like mcp, are never sent.
    return verb;
}

} // namespace

bool isVerb(std::string_view word) { return std::find(verbs.begin(), verbs.end(), word) != verbs.end(); }

Result<Command, RPCFault> Command::parse(const std::vector<std::string>& arguments) {
    if (arguments.empty() || !isVerb(arguments.front())) return refused();
    Command command;
    command.verb = arguments.front();
    // This view borrows command.verb, so that string must stay unchanged while the parse runs.
    const std::string_view verb = command.verb;

    JSON::Object params;
    std::vector<std::string> positional;
    std::set<std::string> seen;
    bool optionsOpen = true;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsOpen && argument == "--") {
            optionsOpen = false;
            continue;
        }
        // An empty argument has no dash and counts as positional; a lone "-" before "--" goes on
        // to the option branches and is refused.
        if (!optionsOpen || !argument.starts_with("-")) {
            positional.push_back(argument);
            continue;
        }
        // Only option names reach this set: value() moves i past a value, so "--items --json"
        // takes "--json" as the list and does not set the flag.
        if (!seen.insert(argument).second) return refused();
        // The value of --class or --items: the next argument, taken as it is.
        const auto value = [&]() -> const std::string* { return i + 1 < arguments.size() ? &arguments[++i] : nullptr; };
        if (argument == "--json") {
            command.json = true;
        } else if (argument == "--launch") {
            command.launch = true;
        } else if (verb == "apply" && argument == "--no-wait") {
            command.noWait = true;
        } else if (verb == "spots" && argument == "--class") {
            const std::string* spotClass = value();
            if (!spotClass || !enumFromText<SpotClass>(*spotClass)) return refused();
            params.emplace_back("class", JSON(*spotClass));
        } else if (verb == "plan" && argument == "--items") {
            const std::string* list = value();
            if (!list) return refused();
            params.emplace_back("item_ids", textArray(commaPieces(*list)));
        } else if (verb == "procs" && (argument == "--long" || argument == "--runaway")) {
            // The seen set stops "--long --long" but not "--long --runaway", which are different
            // words for the one filter parameter. The substr(2) below drops the dashes, so
            // "--long" sends "long".
            const bool filtered =
                std::any_of(params.begin(), params.end(), [](const auto& m) { return m.first == "filter"; });
            if (filtered) return refused();
            params.emplace_back("filter", JSON(argument.substr(2)));
        } else {
            return refused();
        }
    }

    if (verb == "scan" || verb == "plan") {
        if (verb == "plan" && positional.empty()) return refused();
        // A scan without spots leaves the key out and does not send an empty array.
        if (!positional.empty()) params.emplace_back("spot_ids", textArray(positional));
        const RPCParams checked{params};
        if (!checked.ids("spot_ids", AgentRPC::spotLimit) || !checked.ids("item_ids", AgentRPC::itemLimit))
            return refused();
        command.method = command.verb;
    } else if (verb == "apply") {
        if (positional.size() != 1) return refused();
        params.emplace_back("plan_id", JSON(positional.front()));
        if (!RPCParams{params}.id("plan_id")) return refused();
        command.method = "request_approval";
    } else {
        if (!positional.empty()) return refused();
        command.method = std::string(methodOf(verb));
    }
    command.params = std::move(params);
    return command;
}

} // namespace bw::CLI
