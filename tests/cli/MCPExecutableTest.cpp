// `brimwell mcp` as an MCP client starts it: the built tool with its standard
// streams on pipes, in front of a running Brimwell (the built executable over
// a fresh home, agent access statusAndPlans, the real agent socket).
#include "MCPPipeSession.hpp"
#include "agent/SocketLineReader.hpp"
#include "agent/SocketTransport.hpp"
#include "model/BWSettings.hpp"
#include "model/FileUserDefaults.hpp"
#include "platform/BoundedRead.hpp"
#include "platform/UniqueFd.hpp"
#include "platform/WriteAll.hpp"
#include "support/BuildPaths.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

using test::member;
using namespace std::chrono_literals;

// A program with its standard streams on pipes and exactly the environment given.
struct Program {
    pid_t pid = -1;
    UniqueFd input;  // its standard input
    UniqueFd output; // its standard output
    UniqueFd errors; // its standard error

    bool start(const std::string& path, std::vector<std::string> arguments, std::vector<std::string> environment) {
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
        arguments.insert(arguments.begin(), path);
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        for (auto& e : environment) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }
    // The exit status once it has ended within `limit`, else -1 (it is killed).
    int ended(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) return -1;
            std::this_thread::sleep_for(5ms);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Program() {
        input.reset();
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// A user with a fresh home, agent access statusAndPlans, and Brimwell running.
struct BrimwellProcess {
    test::TempDir tmp;
    std::string home = tmp.mkdir("home");
    std::string support = tmp.mkdir("home/support");
    std::vector<std::string> environment = {"HOME=" + home,
                                            "BRIMWELL_SUPPORT_DIR=" + support,
                                            "XDG_CONFIG_HOME=" + home + "/.config",
                                            "XDG_DATA_HOME=" + home + "/.local/share",
                                            "PATH=/usr/bin:/bin",
                                            "ASAN_OPTIONS=detect_leaks=0"};
    Program app;

    bool start() {
        ::chmod(support.c_str(), 0700);
        tmp.write("home/.cache/tool/blob", std::string(4096, 'x'));
        BWSettings settings;
        settings.setAgentAccess(AgentAccess::statusAndPlans);
        FileUserDefaults defaults(home + "/.config/Brimwell/defaults.json");
        if (!settings.save(defaults)) return false;
        if (!app.start(test::buildPath("BW_BRIMWELL"), {}, environment)) return false;
        for (int i = 0; i < 1000; ++i) {
            if (SocketTransport(support + "/agent.sock").call("hello")) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    ~BrimwellProcess() {
        if (app.pid > 0 && ::kill(app.pid, SIGTERM) == 0) (void)app.ended(5s);
    }
};

std::string commandLineTool() {
    const std::string executable = test::buildPath("BW_BRIMWELL");
    return executable.substr(0, executable.rfind('/')) + "/brimwell";
}

TEST(MCPExecutableTest, ScriptedStdinSessionAgainstRunningBrimwell) {
    std::signal(SIGPIPE, SIG_IGN);
    BrimwellProcess brimwell;
    ASSERT_TRUE(brimwell.start());
    Program tool;
    std::vector<std::string> environment = brimwell.environment;
    environment.back() = "ASAN_OPTIONS=detect_leaks=1"; // the tool itself must not leak
    ASSERT_TRUE(tool.start(commandLineTool(), {"mcp"}, environment));
    SocketLineReader replies(tool.output.get());
    auto line = [&] {
        auto next = replies.next(20, true);
        return next && *next ? **next : std::string("none");
    };
    auto send = [&](const std::string& text) { return writeAll(tool.input.get(), text); };

    ASSERT_TRUE(send(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"script","version":"1"}}})"
        "\n"));
    EXPECT_EQ(member(line(), "result.protocolVersion"), R"("2025-06-18")");
    // Nothing answers the notification: the next line is the list.
    ASSERT_TRUE(send("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"));
    ASSERT_TRUE(send("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n"));
    const std::string listed = line();
    EXPECT_EQ(member(listed, "id"), "2");
    auto golden = BoundedRead::file(test::buildPath("BW_CLI_TEST_DATA") + "/MCPToolList.json", 1 << 20);
    ASSERT_TRUE(golden);
    EXPECT_EQ(*JSON::parse(member(listed, "result.tools")), *JSON::parse(*golden));

    // The same JSON as structured content and as text.
    ASSERT_TRUE(
        send("{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"disk_status\"}}\n"));
    const std::string disk = line();
    const auto content = JSON::parse(member(disk, "result.content"));
    ASSERT_TRUE(content && content->array() && content->array()->size() == 1u) << disk;
    EXPECT_EQ(*(*content->array())[0].find("text")->string(), member(disk, "result.structuredContent"));
    EXPECT_NE(member(disk, "result.structuredContent.volume.capacity"), "absent") << disk;
    EXPECT_EQ(member(disk, "result.isError"), "absent");

    // One byte over the line limit, with no newline: one fault for the id
    // null, then the tool stops reading and exits 1 with the reason.
    ASSERT_TRUE(send(std::string(RPC::maxLine + 1, ' ')));
    EXPECT_EQ(line(), R"({"error":{"code":-32003,"message":"message-too-large"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(tool.ended(20s), 1);
    EXPECT_EQ(line(), "none");
    auto diagnostics = BoundedRead::fromDescriptor(tool.errors.get(), 1 << 16);
    ASSERT_TRUE(diagnostics);
    EXPECT_EQ(*diagnostics, "brimwell mcp: a message longer than 1 MiB ended the session.\n");
}

} // namespace
} // namespace bw
