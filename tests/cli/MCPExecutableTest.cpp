// `brimwell mcp` as a client starts it: the built executable with its
// standard streams on pipes, in front of a running agent server.
#include "MCPAgentFixture.hpp"
#include "MCPPipeSession.hpp"

#include "agent/SocketLineReader.hpp"
#include "platform/BoundedRead.hpp"
#include "platform/UniqueFd.hpp"
#include "platform/WriteAll.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bw {
namespace {

using test::member;

// The command-line link beside the executable.
std::string commandLineTool() {
    const std::string executable = BW_BRIMWELL;
    return executable.substr(0, executable.rfind('/')) + "/brimwell";
}

struct Child {
    pid_t pid = -1;
    UniqueFd input;   // its standard input
    UniqueFd output;  // its standard output
    UniqueFd errors;  // its standard error

    // Starts `brimwell mcp` with BRIMWELL_SUPPORT_DIR set to `support`.
    bool start(const std::string& support) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return false;
        input.reset(in[1]);
        output.reset(out[0]);
        errors.reset(err[0]);
        UniqueFd childIn(in[0]), childOut(out[1]), childErr(err[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, childIn.get(), 0);
        posix_spawn_file_actions_adddup2(&actions, childOut.get(), 1);
        posix_spawn_file_actions_adddup2(&actions, childErr.get(), 2);
        test::ScopedEnv env("BRIMWELL_SUPPORT_DIR", support.c_str());
        const std::string tool = commandLineTool();
        char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>("mcp"), nullptr};
        const int rc = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }
    // The exit status once it has ended, or -1.
    int wait() {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Child() {
        input.reset();
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

TEST(MCPExecutableTest, ScriptedStdinSessionAgainstARunningAgentServer) {
    std::signal(SIGPIPE, SIG_IGN);
    test::MCPAgentFixture agent;
    ASSERT_TRUE(agent.started());
    const std::string support = agent.socketPath().substr(0, agent.socketPath().rfind('/'));
    Child child;
    ASSERT_TRUE(child.start(support));
    SocketLineReader replies(child.output.get());
    auto line = [&] {
        auto next = replies.next(10, true);
        return next && *next ? **next : std::string("none");
    };
    auto send = [&](const std::string& text) { return writeAll(child.input.get(), text); };

    ASSERT_TRUE(send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"script","version":"1"}}})"
                     "\n"));
    EXPECT_EQ(member(line(), "result.protocolVersion"), R"("2025-06-18")");
    ASSERT_TRUE(send("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"));
    ASSERT_TRUE(send("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n"));
    const std::string listed = line();
    EXPECT_EQ(member(listed, "id"), "2");
    auto golden = BoundedRead::file(BW_CLI_TEST_DATA "/MCPToolList.json", 1 << 20);
    ASSERT_TRUE(golden);
    EXPECT_EQ(*JSON::parse(member(listed, "result.tools")), *JSON::parse(*golden));

    ASSERT_TRUE(send("{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"disk_status\"}}\n"));
    const std::string disk = line();
    const auto text = JSON::parse(member(disk, "result.content"));
    ASSERT_TRUE(text && text->array() && !text->array()->empty());
    EXPECT_EQ(*(*text->array())[0].find("text")->string(), member(disk, "result.structuredContent"));
    EXPECT_EQ(member(disk, "result.structuredContent.volume.name"), R"("Fixture HD")");

    // One byte over the line limit, with no newline: one fault for the id
    // null, then the tool stops reading and exits 0.
    ASSERT_TRUE(send(std::string(RPC::maxLine + 1, ' ')));
    EXPECT_EQ(line(), R"({"error":{"code":-32003,"message":"message-too-large"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(line(), "none");
    auto diagnostics = BoundedRead::fromDescriptor(child.errors.get(), 1 << 16);
    ASSERT_TRUE(diagnostics);
    EXPECT_EQ(*diagnostics, "");
}

} // namespace
} // namespace bw
