/*
 * Checks the MCP server at two levels. The first tests hand single lines to reply() with a Session
 * they own, which shows each answer and the phase it leaves behind without threads or pipes. The
 * later ones run the whole loop over real pipes, where concurrency, the line limit, the end of
 * input and stream errors can be seen. Fake transports stand in for the agent: one answers at
 * once, the other holds its calls until the test releases them.
 */
#include "cli/MCPServer.hpp"

#include "MCPPipeSession.hpp"
#include "model/AppInfo.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>

namespace bw {
namespace {

using test::member;
using Phase = MCPServer::Phase;

// The closure keeps its own copy of the answer and ignores method and params, so every call gets
// the same result.
MCPServer::Transport answering(JSON answer) {
    return [answer](std::string_view, const JSON::Object&) -> Result<JSON, TransportFailure> { return answer; };
}

const std::string initialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

// One session fed line by line: each reply (or "nothing") and the phase after it.
TEST(MCPServerTest, SessionRulesInOrder) {
    const MCPServer server(answering(JSON(JSON::Object{{"fake", JSON(true)}})));
    MCPServer::Session session;
    struct Row {
        std::string line;
        std::string reply; // the whole reply line without its newline, or "nothing"
        Phase phase;
    };
    const std::string notReady = R"({"error":{"code":-32000,"message":"not-initialized"},"id":2,"jsonrpc":"2.0"})";
    const std::string badParams7 = R"({"error":{"code":-32602,"message":"invalid-params"},"id":7,"jsonrpc":"2.0"})";
    const std::string badRequest = R"({"error":{"code":-32600,"message":"invalid-request"},"id":null,"jsonrpc":"2.0"})";
    // The rows share one session, so their order is part of the test: a row starts in the phase
    // the row before it left. Refused requests leave the phase alone, and so does an initialized
    // notification sent before initialize. A valid initialize moves starting to initializing,
    // where tools/call still gets not-initialized. Only the notification with acceptable params,
    // here just "_meta", reaches ready; the one with "other" is dropped without a reply. The tool
    // and list rows after it depend on that.
    const Row rows[] = {
        {R"({"jsonrpc":"2.0","id":"p","method":"ping"})", R"({"id":"p","jsonrpc":"2.0","result":{}})", Phase::starting},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", notReady, Phase::starting},
        {"", R"({"error":{"code":-32700,"message":"parse-error"},"id":null,"jsonrpc":"2.0"})", Phase::starting},
        {"[1]", badRequest, Phase::starting},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", badRequest, Phase::starting},
        {R"({"jsonrpc":"2.0","id":2.5,"method":"ping"})", badRequest, Phase::starting},
        {R"({"jsonrpc":"2.0","id":7,"method":"ping","params":[]})", badParams7, Phase::starting},
        {R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"_meta":1}})", badParams7, Phase::starting},
        {R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"x":1}})", badParams7, Phase::starting},
        // clientInfo without a version: refused, and initialize may be tried again.
        {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t"}}})",
         badParams7, Phase::starting},
        {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":"","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})",
         badParams7, Phase::starting},
        {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":"2025-11-25","clientInfo":{"name":"t","version":"1"}}})",
         badParams7, Phase::starting},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "nothing", Phase::starting},
        {initialize, "initialize reply", Phase::initializing},
        {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})",
         badParams7, Phase::initializing},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"disk_status"}})", notReady,
         Phase::initializing},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{"other":1}})", "nothing",
         Phase::initializing},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})", "nothing", Phase::initializing},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{"_meta":{}}})", "nothing", Phase::ready},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"no_such_tool"}})", badParams7,
         Phase::ready},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"disk_status","arguments":"x"}})",
         badParams7, Phase::ready},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"disk_status","extra":{}}})", badParams7,
         Phase::ready},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"cursor":"x"}})", badParams7, Phase::ready},
        {R"({"jsonrpc":"2.0","id":8,"method":"resources/list"})",
         R"({"error":{"code":-32601,"message":"method-not-found"},"id":8,"jsonrpc":"2.0"})", Phase::ready},
        {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"disk_status","_meta":{"progressToken":1}}})",
         R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"{\"fake\":true}","type":"text"}],"structuredContent":{"fake":true}}})",
         Phase::ready},
    };
    for (const Row& row : rows) {
        auto reply = server.reply(row.line, session);
        std::string text = reply ? *reply : "nothing";
        // The newline is checked here and then removed, so the rows can hold bare JSON.
        if (reply) {
            ASSERT_EQ(text.back(), '\n') << row.line;
            text.pop_back();
        }
        // This text marks the row whose full reply is not compared. Only the version is checked
        // here; the next test covers the other members.
        if (row.reply == "initialize reply") {
            EXPECT_EQ(member(text, "result.protocolVersion"), R"("2025-11-25")");
        } else {
            EXPECT_EQ(text, row.reply) << row.line;
        }
        EXPECT_EQ(session.phase, row.phase) << row.line;
    }
}

// A supported version is echoed and an unsupported one is answered with 2025-11-25, so asking for
// 2024-11-05 or "x" still succeeds. The request also carries a "roots" capability and a client
// title, which must not cause a refusal.
TEST(MCPServerTest, InitializeAnswersTheVersionItSupports) {
    const MCPServer server(answering(JSON(JSON::Object{})));
    const std::pair<std::string, std::string> versions[] = {
        {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2024-11-05", "2025-11-25"}, {"x", "2025-11-25"}};
    for (const auto& [asked, answered] : versions) {
        // A fresh session for each version, because initialize is accepted only in the starting
        // phase.
        MCPServer::Session session;
        auto reply =
            server.reply(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" + asked +
                             R"(","capabilities":{"roots":{}},"clientInfo":{"name":"c","version":"2","title":"C"}}})",
                         session);
        ASSERT_TRUE(reply);
        EXPECT_EQ(member(*reply, "result.protocolVersion"), "\"" + answered + "\"");
        EXPECT_EQ(member(*reply, "result.capabilities"), R"({"tools":{}})");
        EXPECT_EQ(member(*reply, "result.serverInfo.name"), R"("brimwell")");
        EXPECT_EQ(member(*reply, "result.serverInfo.version"), "\"" + AppInfo::version() + "\"");
        // The expected text is only put in quotes, so this holds as long as the instructions
        // contain nothing that JSON has to escape.
        EXPECT_EQ(member(*reply, "result.instructions"), "\"" + std::string(MCPServer::instructions) + "\"");
    }
}

// A transport whose calls wait until the test lets them go.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    // Counts the calls that have arrived and never goes down, not even after release().
    int waiting = 0;
    bool open = false;

    MCPServer::Transport transport() {
        return [this](std::string_view, const JSON::Object&) -> Result<JSON, TransportFailure> {
            std::unique_lock guard(lock);
            ++waiting;
            changed.notify_all();
            // The wait gives up the lock, so further calls can enter and be counted. Once open is
            // set the predicate is true at once, and later calls pass straight through. The same
            // condition variable wakes waitFor(), which is why both sides use notify_all and test
            // a predicate.
            changed.wait(guard, [this] { return open; });
            return JSON(JSON::Object{{"ok", JSON(true)}});
        };
    }
    bool waitFor(int count) {
        std::unique_lock guard(lock);
        // The match is exact: one call more than expected makes this time out and return false.
        return changed.wait_for(guard, std::chrono::seconds(5), [&] { return waiting == count; });
    }
    void release() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

TEST(MCPServerTest, SeventeenthCallIsBusyWhileSixteenRun) {
    // Declared before the session so that it is destroyed after it; the server's calls use the
    // gate's lock until they return.
    Gate gate;
    test::MCPPipeSession session(gate.transport());
    ASSERT_TRUE(session.ready());
    for (int id = 1; id <= 16; ++id) {
        ASSERT_TRUE(session.request("tools/call", R"({"name":"disk_status"})", std::to_string(id)));
    }
    // Sending a request does not mean its call has started. Without this wait the seventeenth
    // could arrive before all sixteen slots are taken and would not be refused.
    ASSERT_TRUE(gate.waitFor(16));
    ASSERT_TRUE(session.request("tools/call", R"({"name":"memory_status"})", "17"));
    EXPECT_EQ(session.line(1), R"({"error":{"code":-32004,"message":"busy"},"id":17,"jsonrpc":"2.0"})");
    // A ping is still answered while every slot is taken, so the reading loop itself is not
    // blocked by the running calls.
    ASSERT_TRUE(session.request("ping", "{}", "18"));
    EXPECT_EQ(session.line(1), R"({"id":18,"jsonrpc":"2.0","result":{}})");

    // The input ends while all sixteen still run: each reply is written before run() returns.
    session.closeInput();
    EXPECT_FALSE(session.ended(0.2));
    gate.release();
    // The replies are read only after run() has returned. That works because sixteen short lines
    // fit into the pipe's buffer; much longer ones would block the server's writes, and finish()
    // with them.
    ASSERT_TRUE(session.finish());
    std::set<std::string> ids;
    for (int i = 0; i < 16; ++i) {
        const std::string line = session.line(1);
        EXPECT_EQ(member(line, "result.structuredContent"), R"({"ok":true})") << line;
        // The calls run at the same time, so their replies may come in any order. A set of sixteen
        // different ids shows that each call was answered once.
        ids.insert(member(line, "id"));
    }
    EXPECT_EQ(ids.size(), 16u);
    EXPECT_EQ(session.line(1), "end");
}

// JSON allows spaces after the value, so the padded line is still a valid request. The ping itself
// is 40 characters: a length of 50 adds ten spaces, and a length below 40 would cut the request
// short.
std::string paddedPing(std::size_t length) {
    std::string line = R"({"jsonrpc":"2.0","id":5,"method":"ping"})";
    line.resize(length, ' ');
    return line;
}

TEST(MCPServerTest, LineOfOneMebibyteIsServedAndOneMoreByteEndsTheSession) {
    test::MCPPipeSession session(answering(JSON(JSON::Object{})));
    // The newline is not counted: a line of exactly RPC::maxLine bytes plus its newline is served.
    ASSERT_TRUE(session.send(paddedPing(RPC::maxLine) + "\n"));
    EXPECT_EQ(session.line(), R"({"id":5,"jsonrpc":"2.0","result":{}})");

    // One byte more without a newline, then a line that must never be read.
    ASSERT_TRUE(session.send(std::string(RPC::maxLine + 1, 'x')));
    // The refusal comes before any newline was sent, so the server does not wait for the end of an
    // oversized line. The id is null because the line was never parsed.
    EXPECT_EQ(session.line(), R"({"error":{"code":-32003,"message":"message-too-large"},"id":null,"jsonrpc":"2.0"})");
    // Checked before finish(), which closes the input and would hide whether the server stopped on
    // its own.
    ASSERT_TRUE(session.ended(5));
    (void)session.send("\n" + paddedPing(50) + "\n");
    auto outcome = session.finish();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().operation, "input-too-large");
    EXPECT_EQ(session.line(), "end");
}

// Calls run() directly on this thread with descriptors the test owns, so each failure comes back
// as the return value. The same writer serves both runs.
TEST(MCPServerTest, StreamFailuresEndTheSession) {
    const MCPServer server(answering(JSON(JSON::Object{})));
    test::TempDir dir;
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    UniqueFd replies(out[0]), writer(out[1]);

    // Reading a folder fails.
    UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto unreadable = server.run(folder.get(), writer.get());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), SocketError("read-stdio", EISDIR));

    // A reply of the reading loop to an output nobody reads any more.
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    UniqueFd input(in[0]), requests(in[1]);
    // A lone newline is an empty line, which gets a parse-error reply. That is enough to make the
    // reading loop write.
    ASSERT_EQ(::write(requests.get(), "\n", 1), 1);
    requests.reset();
    replies.reset();
    // No MCPPipeSession is built here to ignore the signal, and without this the write to the
    // closed pipe would kill the test process instead of failing with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    auto unwritable = server.run(input.get(), writer.get());
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error(), SocketError("write-stdio", EPIPE));
}

} // namespace
} // namespace bw
