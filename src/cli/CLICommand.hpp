#pragma once
// The command-line tool's verbs and their grammar: one argument list (the
// verb first, the program name left out) becomes one Command, the agent
// method to call and its parameters. Parsing reads nothing but the list; it
// never touches the socket, the settings or the environment.
//
// Ids are checked here with the agent's own rules (RPCParams), so a request
// the application would refuse is never sent: every parse failure is
// RPCFault::invalidParams, and the run step answers each one alike with the
// usage text and exit code 2.

#include "agent/RPC.hpp"
#include "model/JSON.hpp"
#include "platform/Result.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace bw::CLI {

inline constexpr std::array<std::string_view, 17> verbs = {
    "status", "spots",   "scan",          "plan",           "apply",      "procs", "fleet",   "history", "mcp",
    "help",   "version", "memory_status", "process_states", "list_fixes", "apps",  "updates", "backup"};

// The help text and what a usage error prints (without a final line feed).
inline constexpr std::string_view usage = "Usage: brimwell <verb> [--json] [--launch]\n"
                                          "  status\n"
                                          "  spots [--class regenerable|review|owner|report]\n"
                                          "  scan [spot ...]\n"
                                          "  plan <spot ...> [--items id,id]\n"
                                          "  apply <plan-id> [--no-wait]\n"
                                          "  procs [--long|--runaway]\n"
                                          "  fleet\n"
                                          "  history\n"
                                          "  memory_status | process_states | list_fixes | apps | updates | backup\n"
                                          "  mcp\n"
                                          "  help\n"
                                          "  version";

// True for exactly one of the verbs (case-sensitive).
bool isVerb(std::string_view word);

struct Command {
    std::string verb;
    // The agent method; for mcp, help and version nothing is sent and this
    // holds the verb itself.
    std::string method;
    JSON::Object params;
    bool json = false;   // --json: print the reply as JSON
    bool launch = false; // --launch: start the application when it is not running
    bool noWait = false; // --no-wait (apply): do not wait for the user's decision

    // Options may come in any order between positional arguments, each at
    // most once; "--" ends the options (a later "--" is an argument). Forms
    // like "--class=review" and single-dash words are refused.
    static Result<Command, RPCFault> parse(const std::vector<std::string>& arguments);

    friend bool operator==(const Command&, const Command&) = default;
};

} // namespace bw::CLI
