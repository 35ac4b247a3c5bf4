// The MCP server in front of a running agent server: every tool call goes
// over the real socket to the real request handler.
#include "MCPAgentFixture.hpp"
#include "MCPPipeSession.hpp"
#include "cli/MCPServer.hpp"
#include "platform/BoundedRead.hpp"
#include "support/BuildPaths.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::member;

// The version is pasted in unescaped, so it must not contain quotes or backslashes.
std::string initializeAsking(const std::string& version) {
    return R"({"protocolVersion":")" + version + R"(","capabilities":{},"clientInfo":{"name":"script","version":"1"}})";
}

// Requests and replies go in lockstep: each request is followed by exactly one line read, so a
// stray reply would shift every later comparison.
TEST(MCPAgentServerTest, ScriptedSession) {
    test::MCPAgentFixture agent;
    ASSERT_TRUE(agent.started());
    test::MCPPipeSession session(MCPServer::overSocket(agent.transport()));

    ASSERT_TRUE(session.request("initialize", initializeAsking("2025-06-18")));
    EXPECT_EQ(member(session.line(), "result.protocolVersion"), R"("2025-06-18")");
    // The notification is not answered: the next line is the reply to the list.
    ASSERT_TRUE(session.send("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"));
    ASSERT_TRUE(session.request("tools/list", "{}", "2"));
    const std::string listed = session.line();
    EXPECT_EQ(member(listed, "id"), "2");

    // Both sides are parsed before they are compared, so the layout of the golden file does not
    // matter. The read is limited to 1 MiB.
    auto golden = BoundedRead::file(test::buildPath("BW_CLI_TEST_DATA") + "/MCPToolList.json", 1 << 20);
    ASSERT_TRUE(golden);
    const JSON expected = *JSON::parse(*golden);
    const JSON tools = *JSON::parse(member(listed, "result.tools"));
    EXPECT_EQ(tools, expected);

    ASSERT_TRUE(session.request("tools/call", R"({"name":"disk_status"})", "3"));
    const std::string disk = session.line();
    const std::string structured = member(disk, "result.structuredContent");
    EXPECT_EQ(member(disk, "result.structuredContent.volume.name"), R"("Fixture HD")") << disk;
    // The result is carried twice: as structured content and as a single text item holding the
    // same JSON. This is a comparison of text, so the spelling of the structured content must
    // match exactly.
    EXPECT_EQ(
        member(disk, "result.content"),
        JSON(JSON::Array{JSON(JSON::Object{{"text", JSON(structured)}, {"type", JSON("text")}})}).write().value());
    // A successful call leaves isError out altogether instead of sending false; member gives
    // "absent" for a path that is not there.
    EXPECT_EQ(member(disk, "result.isError"), "absent");

    // The agent's own refusal reaches the model as a tool error.
    ASSERT_TRUE(session.request("tools/call", R"({"name":"request_cleanup","arguments":{"plan_id":"p1"}})", "4"));
    EXPECT_EQ(member(session.line(), "result.structuredContent"), R"({"error":"unknown-plan"})");
    ASSERT_TRUE(session.request("tools/call", R"({"name":"processes","arguments":{"filter":"all"}})", "5"));
    // Only part of the engine's sample is passed on: the bundle ID and start time do not appear.
    // The 60 running seconds are written as 60.0, since the comparison is on the exact text.
    EXPECT_EQ(
        member(session.line(), "result.structuredContent"),
        R"({"processes":[{"cpuPercent":12.5,"flags":[],"memoryBytes":1000000,"name":"node","pid":4242,"runningSeconds":60.0}]})");
    EXPECT_TRUE(session.finish());
}

TEST(MCPAgentServerTest, EachVersionIsAnsweredAndUnknownOnesGetTheDefault) {
    // Each pair is the version asked for and the one answered. 2025-03-26 is not echoed but gets
    // 2025-11-25, while the other two come back unchanged.
    const std::pair<std::string, std::string> versions[] = {
        {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-11-25"}};
    for (const auto& [asked, answered] : versions) {
        // The socket path leads nowhere, which shows that initialize is answered without reaching
        // the agent.
        test::MCPPipeSession session(MCPServer::overSocket(SocketTransport("/nonexistent/agent.sock")));
        ASSERT_TRUE(session.request("initialize", initializeAsking(asked)));
        EXPECT_EQ(member(session.line(), "result.protocolVersion"), "\"" + answered + "\"");
    }
}

TEST(MCPAgentServerTest, WithoutTheApplicationEveryToolSaysSoAndTheSessionGoesOn) {
    test::TempDir empty;
    test::MCPPipeSession session(MCPServer::overSocket(SocketTransport(empty / "agent.sock")));
    ASSERT_TRUE(session.ready());
    int id = 10;
    // Going through the tool table itself means a newly added tool is tested here too.
    for (const MCPTool& tool : MCPTool::table()) {
        // Fills in just the first required argument, as a list: a required "x" gives {"x":["a"]}.
        // A tool that requires a second argument, or one of another type, needs its own case
        // below.
        const std::string arguments = tool.required.empty() ? "{}" : R"({")" + tool.required[0] + R"(":["a"]})";
        // These two tools take their plan ID as a string, so the list form is replaced. The
        // arguments must be acceptable for the missing application to be the error that comes
        // back.
        const std::string fixed =
            tool.name == "request_cleanup" || tool.name == "cleanup_status" ? R"({"plan_id":"p"})" : arguments;
        ASSERT_TRUE(session.request("tools/call", R"({"name":")" + tool.name + R"(","arguments":)" + fixed + "}",
                                    std::to_string(id++)));
        const std::string line = session.line();
        EXPECT_EQ(member(line, "result.structuredContent"), R"({"error":"Brimwell is not running"})") << tool.name;
        EXPECT_EQ(member(line, "result.isError"), "true");
    }
    // The session still ends normally after every call in it has failed.
    EXPECT_TRUE(session.finish());
}

} // namespace
} // namespace bw
