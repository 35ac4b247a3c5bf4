/*
 * Checks how an argument list becomes a command: a verb picks the method, ids and filters become
 * its JSON params, and switches such as --json are kept as flags beside them. Malformed lists all
 * end in the same invalid-params error. The limits on the number and length of ids are tested on
 * both sides, and the verb list is checked for exact matching.
 */
#include "cli/CLICommand.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

using Args = std::vector<std::string>;

// The numbers make the ids distinct, so a long list tests the count limit without also breaking
// the rule against repeated ids.
std::vector<std::string> numberedIDs(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// The comma goes in only once the output has text, so the result has no leading or trailing comma,
// which would be an empty id to the parser.
std::string joined(const std::vector<std::string>& pieces) {
    std::string out;
    for (const auto& p : pieces) out += (out.empty() ? "" : ",") + p;
    return out;
}

// The first "--" ends the options and is dropped, while a second one is an ordinary id: "scan --
// -- a" sends "--" and "a". The method can differ from the verb, as with apply, which sends
// request_approval. Options may stand before or after the ids without changing the params.
TEST(CLICommand, AcceptedCommandsSendTheirMethodAndParams) {
    struct Case {
        Args args;
        const char* method;
        const char* params; // the params object as sorted JSON
    } cases[] = {
        {{"status"}, "disk_status", "{}"},
        {{"status", "--json", "--launch"}, "disk_status", "{}"},
        {{"spots", "--class", "review"}, "spots", R"({"class":"review"})"},
        {{"scan"}, "scan", "{}"},
        {{"scan", "a", "b"}, "scan", R"({"spot_ids":["a","b"]})"},
        {{"scan", "--", "-x"}, "scan", R"({"spot_ids":["-x"]})"},
        {{"scan", "--", "--", "a"}, "scan", R"({"spot_ids":["--","a"]})"},
        {{"plan", "a", "--items", "x,y"}, "plan", R"({"item_ids":["x","y"],"spot_ids":["a"]})"},
        {{"plan", "--items", "x", "a", "--json"}, "plan", R"({"item_ids":["x"],"spot_ids":["a"]})"},
        {{"apply", "p1", "--no-wait"}, "request_approval", R"({"plan_id":"p1"})"},
        {{"procs", "--runaway"}, "processes", R"({"filter":"runaway"})"},
        {{"procs", "--long"}, "processes", R"({"filter":"long"})"},
        {{"fleet"}, "fleet_status", "{}"},
        {{"backup"}, "backup_status", "{}"},
        {{"history"}, "history", "{}"},
        {{"memory_status"}, "memory_status", "{}"},
        {{"updates", "--launch"}, "updates", "{}"},
        {{"help"}, "help", "{}"},
        {{"mcp", "--launch"}, "mcp", "{}"},
    };
    for (const auto& c : cases) {
        auto command = CLI::Command::parse(c.args);
        ASSERT_TRUE(command) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(command->method, c.method);
        EXPECT_EQ(JSON(command->params).write().value(), c.params) << c.method;
    }
    // Flags are accepted on both sides of the plan id, and json stays false unless asked for.
    auto flags = CLI::Command::parse({"apply", "--json", "p1", "--no-wait", "--launch"});
    ASSERT_TRUE(flags);
    EXPECT_TRUE(flags->json && flags->launch && flags->noWait);
    EXPECT_FALSE(CLI::Command::parse({"status"})->json);
}

TEST(CLICommand, RefusesEveryMalformedListTheSameWay) {
    Args many = {"scan"};
    // One id more than the 64 that a scan accepts.
    for (const auto& id : numberedIDs("s", 65)) many.push_back(id);
    const Args refused[] = {
        {},
        {"nonsense"},
        {"Status"},
        {"--json", "status"}, // an option before the verb
        {"help", "extra"},
        {"status", "--json", "--json"}, // every option at most once
        {"status", "extra"},
        {"history", "20"},
        {"status", "-h"},
        {"status", "-"},
        {"spots", "--class", "Review"},
        {"spots", "--class"},
        {"spots", "--class=review"},
        {"scan", "--class", "review"}, // another verb's option
        {"status", "--no-wait"},
        {"scan", "a", "a"}, // repeated id
        {"scan", "a/b"},
        {"scan", ".."},
        {"scan", std::string(129, 'a')},
        many,
        {"plan"},
        {"plan", "--items", "x"},
        {"plan", "a", "--items"},
        {"plan", "a", "--items", "x,,y"},
        {"plan", "a", "--items", "x,"},
        {"plan", "a", "--items", ""},
        {"plan", "a", "--items", "x", "--items", "y"},
        {"apply"},
        {"apply", "p", "q"},
        {"apply", "p q"},
        {"procs", "--long", "--runaway"},
    };
    for (const auto& args : refused) {
        auto command = CLI::Command::parse(args);
        ASSERT_FALSE(command) << (args.empty() ? "(empty)" : args[0]) << " " << args.size();
        // The error does not depend on which rule was broken, so callers cannot tell the cases
        // apart by it.
        EXPECT_EQ(command.error(), RPCFault::invalidParams());
    }
}

TEST(CLICommand, IdListLimitsAreTheAgents) {
    Args spots = {"scan"};
    for (const auto& id : numberedIDs("s", 64)) spots.push_back(id);
    EXPECT_TRUE(CLI::Command::parse(spots));
    // The limit of 500 counts the ids inside the single --items value, not the arguments.
    EXPECT_TRUE(CLI::Command::parse({"plan", "a", "--items", joined(numberedIDs("i", 500))}));
    EXPECT_FALSE(CLI::Command::parse({"plan", "a", "--items", joined(numberedIDs("i", 501))}));
    EXPECT_TRUE(CLI::Command::parse({"scan", std::string(128, 'a')}));
    // The value of --items is taken as it is, even when it begins with a dash.
    EXPECT_TRUE(CLI::Command::parse({"plan", "a", "--items", "-x"}));
}

TEST(CLICommand, VerbsAreExactWords) {
    // The fixed count makes this test fail when a verb is added or removed, so the change has to
    // be made here as well.
    EXPECT_EQ(CLI::verbs.size(), 17u);
    for (auto verb : CLI::verbs) EXPECT_TRUE(CLI::isVerb(verb));
    // Case, a trailing space and a longer word with a verb as its prefix all prevent a match.
    for (auto word : {"", "STATUS", "status ", "--help", "-h", "mcp2"}) EXPECT_FALSE(CLI::isVerb(word)) << word;
}

} // namespace
} // namespace bw
