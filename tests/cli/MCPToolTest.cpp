/*
 * Checks how tool calls become agent calls and how the agent's answers become tool results. A
 * Recorder plays the agent: it notes what it is asked and gives back a set answer or failure. Most
 * tests look up a tool by name, pass arguments straight to toolContent() without a session, and
 * compare a short text form of the result. The last two cover replies that cannot be sent and the
 * published tool list.
 */
#include "cli/MCPTool.hpp"

#include "cli/MCPServer.hpp"
#include "platform/BoundedRead.hpp"
#include "support/BuildPaths.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace bw {
namespace {

// Records every agent call and answers with a set reply.
struct Recorder {
    std::mutex lock;
    std::vector<std::string> calls; // "<method> <params>"
    Result<JSON, TransportFailure> answer = JSON(JSON::Object{});

    // The server's transport points back to this Recorder, which must therefore outlive it. The
    // answer is read at the time of each call, so a test may change it after the server is made.
    MCPServer server() {
        return MCPServer([this](std::string_view method, const JSON::Object& params) -> Result<JSON, TransportFailure> {
            std::lock_guard guard(lock);
            calls.push_back(std::string(method) + " " + JSON(params).write().valueOr(std::string("?")));
            return answer;
        });
    }
};

// Takes any JSON value, arrays included. A parse error is recorded with EXPECT, since ASSERT
// cannot be used in a function that returns a value, and an empty JSON lets the test go on.
JSON object(std::string_view text) {
    auto parsed = JSON::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : JSON();
}

// The structured content of a tool result, with "(error)" in front for an error result.
std::string outcome(const Result<JSON, EncodeError>& result) {
    if (!result) return "unencodable";
    const JSON* structured = result->find("structuredContent");
    const std::string text = structured->write().valueOr(std::string("?"));
    // The same JSON is also the text content.
    EXPECT_EQ(*result->find("content"),
              JSON(JSON::Array{JSON(JSON::Object{{"type", JSON("text")}, {"text", JSON(text)}})}));
    // Successful results may leave isError out, so a missing member counts as no error. A refused
    // call reads (error) {"error":"invalid-params"}.
    const JSON* isError = result->find("isError");
    return (isError != nullptr && *isError == JSON(true) ? "(error) " : "") + text;
}

// ids(3) gives ["s0","s1","s2"] and ids(0) gives []. The entries all differ, so a long list is
// refused for its length and not for duplicates.
std::string ids(int count, const std::string& prefix = "s") {
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += (i ? ",\"" : "\"") + prefix + std::to_string(i) + "\"";
    return list + "]";
}

TEST(MCPToolTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
    struct Row {
        std::string tool;
        std::string arguments;
        bool sent; // false: "invalid-params" and no agent call
    };
    // Limits are tested from both sides where it matters: 64 spots and 500 items pass while 65 or
    // 501 fail, and a history limit may be 1 to 500 but not 0 or 501. Lists must not be empty or
    // repeat an entry, and plan_cleanup needs spot_ids even when item_ids is given. Ids such as
    // ".", ".." or "a/b" are refused, as is one of 129 characters. Unknown keys, wrong types and
    // values outside a fixed set fail too.
    const Row rows[] = {
        {"disk_status", "{}", true},
        {"disk_status", R"({"x":1})", false},
        {"scan", "{}", true},
        {"scan", R"({"spot_id":["a"]})", false},
        {"scan", R"({"spot_ids":[]})", false},
        {"scan", R"({"spot_ids":["a","a"]})", false},
        {"scan", R"({"spot_ids":"a"})", false},
        {"plan_cleanup", R"({"item_ids":["i"]})", false},
        {"plan_cleanup", R"({"spot_ids":)" + ids(64) + R"(,"item_ids":)" + ids(500, "i") + "}", true},
        {"plan_cleanup", R"({"spot_ids":)" + ids(65) + "}", false},
        {"plan_cleanup", R"({"spot_ids":["a"],"item_ids":)" + ids(501, "i") + "}", false},
        {"plan_cleanup", R"({"spot_ids":["."]})", false},
        {"plan_cleanup", R"({"spot_ids":["a/b"]})", false},
        {"request_cleanup", R"({"plan_id":"plan-1"})", true},
        {"request_cleanup", R"({"plan_id":".."})", false},
        {"request_cleanup", "{}", false},
        {"cleanup_status", R"({"plan_id":")" + std::string(129, 'p') + "\"}", false},
        {"history", R"({"limit":500})", true},
        {"history", R"({"limit":1})", true},
        {"history", R"({"limit":0})", false},
        {"history", R"({"limit":501})", false},
        {"history", R"({"limit":2.5})", false},
        {"history", R"({"limit":"5"})", false},
        {"processes", R"({"filter":"runaway"})", true},
        {"processes", R"({"filter":"ALL"})", false},
        {"list_spots", R"({"class":"review"})", true},
        {"list_spots", R"({"class":"system"})", false},
    };
    for (const Row& row : rows) {
        Recorder agent;
        // An array does not suit every tool; disk_status turns it into invalid-response. That does
        // no harm, because for sent rows only the recorded call is compared and the result just
        // appears in the failure message.
        agent.answer = JSON(JSON::Array{});
        const MCPServer server = agent.server();
        const MCPTool* tool = MCPTool::named(row.tool);
        ASSERT_NE(tool, nullptr) << row.tool;
        const JSON arguments = object(row.arguments);
        const std::string result = outcome(server.toolContent(*tool, *arguments.object()));
        if (row.sent) {
            ASSERT_EQ(agent.calls.size(), 1u) << row.tool << " " << row.arguments << ": " << result;
            // The arguments go out unchanged as the method's params.
            EXPECT_EQ(agent.calls[0], tool->method + " " + *arguments.write()) << row.tool;
        } else {
            EXPECT_TRUE(agent.calls.empty()) << row.tool << " " << row.arguments;
            EXPECT_EQ(result, R"((error) {"error":"invalid-params"})") << row.tool << " " << row.arguments;
        }
    }
}

TEST(MCPToolTest, AnswersAreShapedPerTool) {
    struct Row {
        std::string tool;
        std::string answer;
        std::string expected;
    };
    // List tools wrap the agent's array under a key of their own and refuse an answer that is not
    // an array or, as with scan, has an element that is not an object. The processes tool drops
    // members such as bundleID and state but does not fill in missing ones. For request_cleanup,
    // approval is worked out from state and replaces any value the agent sent: done and running
    // give approved, invalidated gives expired, and a missing or non-string state gives pending.
    // Expected texts have their keys in alphabetical order.
    const Row rows[] = {
        {"disk_status", R"({"volume":{"name":"HD"}})", R"({"volume":{"name":"HD"}})"},
        {"disk_status", "[]", R"((error) {"error":"invalid-response"})"},
        {"list_spots", R"([{"id":"a"}])", R"({"spots":[{"id":"a"}]})"},
        {"scan", "[]", R"({"scans":[]})"},
        {"scan", R"({"scans":[]})", R"((error) {"error":"invalid-response"})"},
        {"scan", R"([{"spotID":"a"},1])", R"((error) {"error":"invalid-response"})"},
        {"fleet_status", "[]", R"({"peers":[]})"},
        {"processes",
         R"([{"pid":7,"name":"n","cpuPercent":1.5,"memoryBytes":9,"runningSeconds":3,"flags":["long"],"bundleID":"b","startedAt":"2026-01-01T00:00:00Z","state":"zombie"},{"pid":8}])",
         R"({"processes":[{"cpuPercent":1.5,"flags":["long"],"memoryBytes":9,"name":"n","pid":7,"runningSeconds":3},{"pid":8}]})"},
        {"request_cleanup", R"({"planID":"p","state":"awaitingApproval"})",
         R"({"approval":"pending","planID":"p","state":"awaitingApproval"})"},
        {"request_cleanup", R"({"state":"done","approval":"x"})", R"({"approval":"approved","state":"done"})"},
        {"request_cleanup", R"({"state":"running"})", R"({"approval":"approved","state":"running"})"},
        {"request_cleanup", R"({"state":"denied"})", R"({"approval":"denied","state":"denied"})"},
        {"request_cleanup", R"({"state":"invalidated"})", R"({"approval":"expired","state":"invalidated"})"},
        {"request_cleanup", R"({"state":"expired"})", R"({"approval":"expired","state":"expired"})"},
        {"request_cleanup", R"({"state":7})", R"({"approval":"pending","state":7})"},
        {"request_cleanup", "{}", R"({"approval":"pending"})"},
        {"cleanup_status", R"({"state":"done"})", R"({"state":"done"})"},
    };
    const JSON::Object noArguments;
    for (const Row& row : rows) {
        Recorder agent;
        agent.answer = object(row.answer);
        const MCPTool* tool = MCPTool::named(row.tool);
        ASSERT_NE(tool, nullptr);
        JSON::Object arguments;
        // Without its required argument a tool would be refused before the agent is asked. In
        // these rows plan_id is the only one needed; a tool requiring something else would need
        // its own argument here.
        if (!tool->required.empty()) arguments.emplace_back("plan_id", JSON("p"));
        EXPECT_EQ(outcome(agent.server().toolContent(*tool, arguments)), row.expected) << row.tool << " " << row.answer;
    }
}

TEST(MCPToolTest, AgentFailuresBecomeToolErrors) {
    // Failures the user can act on become full sentences, and a fault reported by the agent keeps
    // its own message, such as plan-expired. The others, from a failed launch to a socket timeout
    // or a parse error, all become transport-error.
    const std::pair<TransportFailure, std::string> rows[] = {
        {AgentTransportError::appNotRunning, "Brimwell is not running"},
        {AgentTransportError::accessOff,
         "Brimwell is running, but agent access is off. Turn it on in Brimwell's settings (Agents)."},
        {LockBlocked{"brimwell.lock", LockObstacle::folder},
         "Brimwell cannot lock its support folder: brimwell.lock is a folder. Move it aside, then start Brimwell "
         "again."},
        {AgentTransportError::launchFailed, "transport-error"},
        {AgentTransportError::invalidResponse, "transport-error"},
        {RPCFault::agentsOff(), "agents-off"},
        {RPCFault{-32004, "plan-expired"}, "plan-expired"},
        {SocketError("receive", ETIMEDOUT), "transport-error"},
        {JSONParseError{}, "transport-error"},
    };
    for (const auto& [failure, text] : rows) {
        Recorder agent;
        agent.answer = fail(failure);
        // The updates tool accepts empty arguments, so the call gets as far as the agent. The text
        // is placed in the expected JSON as it is and must not need escaping.
        EXPECT_EQ(outcome(agent.server().toolContent(*MCPTool::named("updates"), {})),
                  R"((error) {"error":")" + text + "\"}");
    }
}

TEST(MCPToolTest, ResultThatCannotBeWrittenIsAnInternalError) {
    Recorder agent;
    // The byte 0xff is never valid in UTF-8, so this answer cannot be written as JSON. The caller
    // still gets an error reply with its own id.
    agent.answer = JSON(JSON::Object{{"bad", JSON(std::string("\xff"))}});
    const MCPServer server = agent.server();
    const MCPServer::Call call{JSON("c1"), MCPTool::named("apps"), {}};
    EXPECT_EQ(server.callReply(call),
              "{\"error\":{\"code\":-32603,\"message\":\"internal-error\"},\"id\":\"c1\",\"jsonrpc\":\"2.0\"}\n");

    // A result over four times the line limit is refused for its id.
    agent.answer = JSON(JSON::Object{{"big", JSON(std::string(2 * RPC::maxLine + 1, 'x'))}});
    // The answer appears twice in a result, as text and as structured content. A string of 2 *
    // maxLine + 1 bytes therefore takes at least 4 * maxLine + 2, just over the limit.
    EXPECT_EQ(server.callReply(call),
              "{\"error\":{\"code\":-32003,\"message\":\"message-too-large\"},\"id\":\"c1\",\"jsonrpc\":\"2.0\"}\n");
    // Under it, a result may pass the plain line limit.
    agent.answer = JSON(JSON::Object{{"big", JSON(std::string(RPC::maxLine, 'x'))}});
    // Two copies of maxLine bytes plus the JSON around them come to a little over 2 * maxLine,
    // which is still sent.
    EXPECT_GT(server.callReply(call).size(), 2 * RPC::maxLine);
}

// The published table, compared as JSON with a reviewed file.
TEST(MCPToolTest, ToolListMatchesGoldenFile) {
    // The read is capped at one mebibyte (1 << 20 bytes).
    auto golden = BoundedRead::file(test::buildPath("BW_CLI_TEST_DATA") + "/MCPToolList.json", 1 << 20);
    ASSERT_TRUE(golden);
    JSON::Array listed;
    for (const MCPTool& tool : MCPTool::table()) listed.push_back(tool.definition());
    const JSON expected = object(*golden);
    ASSERT_NE(expected.array(), nullptr);
    // Tools are compared by position, so their order in the table counts as well. Equal sizes must
    // be certain first, or the loop could index past the end of the expected array.
    ASSERT_EQ(listed.size(), expected.array()->size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i], (*expected.array())[i]) << *listed[i].write();
    }
}

} // namespace
} // namespace bw
