/*
 * Calls an agent socket that nobody serves yet and checks how the call ends: with the answer of a
 * program it started, with a launch failure, or with the state recorded by the process that owns
 * the folder. A helper program describes itself in a report file, which the tests read back to
 * check its session, arguments and descriptors, or to show that it never ran. Environment
 * variables and the claim on the folder must be in place before the call.
 */
#include "ScriptedServer.hpp"
#include "agent/AgentSocketSetup.hpp"
#include "agent/SocketTransport.hpp"
#include "platform/Uptime.hpp"
#include "support/BuildPaths.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

// Reads "key=value" words from the listener's report.
std::string field(const std::string& report, const std::string& key) {
    std::istringstream words(report);
    std::string word;
    while (words >> word) {
        // A match at position 0 makes this a prefix test: for the key "pid", the word "pid=12"
        // gives "12" and "ppid=12" is passed over.
        if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
    }
    // A missing key gives an empty text, and std::stoi throws on that when the process id is read.
    return {};
}

// A zombie keeps its /proc entry until its parent reaps it, so this turns true after the reaping
// and not at the exit.
bool gone(pid_t pid) {
    struct stat st;
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0;
}

TEST(SocketTransportLaunchTest, StartsTheProgramAndReconnects) {
    test::TempDir dir;
    const std::string socket = dir / "agent.sock";
    const std::string report = dir / "report";
    test::ScopedEnv s("BW_TEST_SOCKET", socket.c_str());
    test::ScopedEnv r("BW_TEST_REPORT", report.c_str());
    // This delay is what the 0.5 s lower bound below measures: the call has to outlast the
    // program's slow start.
    test::ScopedEnv d("BW_TEST_DELAY_MS", "500");

    const double start = systemUptime();
    auto reply = SocketTransport{socket, true, test::buildPath("BW_AGENT_TEST_LISTENER")}.call("hello");
    ASSERT_TRUE(reply) << reply.error().index();
    EXPECT_EQ(*reply, JSON("launched"));
    EXPECT_GE(systemUptime() - start, 0.5);

    const std::string facts = test::slurp(report);
    const pid_t pid = std::stoi(field(facts, "pid"));
    EXPECT_EQ(field(facts, "sid"), field(facts, "pid")) << facts; // leads a session of its own
    EXPECT_EQ(field(facts, "args"), "--hidden");                  // in the background, its window hidden
    EXPECT_EQ(field(facts, "stdin"), "/dev/null");
    EXPECT_EQ(field(facts, "stdout"), "/dev/null");
    EXPECT_EQ(field(facts, "stderr"), "/dev/null");
    EXPECT_EQ(field(facts, "others"), "0");
    // The program exits after its one answer; it must not stay a zombie.
    for (int i = 0; i < 500 && !gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above allows 500 waits of 10 ms, about five seconds, for the reaping.
    EXPECT_TRUE(gone(pid));
}

TEST(SocketTransportLaunchTest, ProgramThatNeverListens) {
    test::TempDir dir;
    const double start = systemUptime();
    // /bin/true starts and exits at once, so the launch works but no socket appears, and the call
    // gives up after about ten seconds.
    auto reply = SocketTransport{dir / "agent.sock", true, "/bin/true"}.call("hello");
    const double took = systemUptime() - start;
    ASSERT_FALSE(reply);
    EXPECT_EQ(std::get<AgentTransportError>(reply.error()), AgentTransportError::appNotRunning);
    EXPECT_GE(took, 9.9);
    EXPECT_LT(took, 12.0);
}

TEST(SocketTransportLaunchTest, ProgramThatCannotStart) {
    test::TempDir dir;
    // Three starts that fail: a missing file, a file that is not executable, and a path that is
    // not absolute.
    for (const std::string& program : {dir / "missing", dir.write("not-executable", "x"), std::string("relative")}) {
        auto reply = SocketTransport{dir / "agent.sock", true, program}.call("hello");
        ASSERT_FALSE(reply) << program;
        EXPECT_EQ(std::get<AgentTransportError>(reply.error()), AgentTransportError::launchFailed) << program;
    }
    // Without the launch option nothing is started.
    auto plain = SocketTransport{dir / "agent.sock", false, "/bin/true"}.call("hello");
    EXPECT_EQ(std::get<AgentTransportError>(plain.error()), AgentTransportError::appNotRunning);
}

// A process owns the socket's folder but nothing listens: what it recorded
// decides, with or without the launch option, and nothing is started. Access
// off and a socket that could not start end the call at once; a start on its
// way is waited for until it serves.
TEST(SocketTransportLaunchTest, AnOwnedFolderWithoutAListenerSaysWhy) {
    test::TempDir dir;
    const std::string report = dir / "report";
    const std::string socket = dir / "agent.sock";
    test::ScopedEnv r("BW_TEST_REPORT", report.c_str());
    // The claim holds the folder's lock until it is reset at the end; the recorded states count
    // while it is held.
    auto claim = AgentSocketSetup::claimFolder(dir.path());
    ASSERT_TRUE(claim);
    using Stage = AgentSocketState::Stage;
    for (const bool launch : {false, true}) {
        const SocketTransport transport{socket, launch, test::buildPath("BW_AGENT_TEST_LISTENER")};
        ASSERT_TRUE(AgentSocketSetup::recordState(dir.path(), {Stage::off, {}}));
        double start = systemUptime();
        auto off = transport.call("hello");
        ASSERT_FALSE(off);
        EXPECT_EQ(off.error(), TransportFailure(AgentTransportError::accessOff)) << launch;
        EXPECT_LT(systemUptime() - start, 2.0);

        ASSERT_TRUE(AgentSocketSetup::recordState(dir.path(), {Stage::failed, "Address already in use"}));
        start = systemUptime();
        auto failed = transport.call("hello");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), TransportFailure(AgentNotServing{"Address already in use"})) << launch;
        EXPECT_LT(systemUptime() - start, 2.0);
        EXPECT_EQ(notServingSentence(AgentNotServing{"Address already in use"}),
                  "Brimwell is running, but could not start the agent socket: Address already in use.");

        // Starting: the socket comes 300 ms later and answers.
        ASSERT_TRUE(AgentSocketSetup::recordState(dir.path(), {Stage::starting, {}}));
        // listenAt does not unlink, so the thread removes the socket file after its one answer;
        // otherwise the next round could not bind the same path.
        std::thread serving([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            UniqueFd listener = test::listenAt(socket);
            UniqueFd client(::accept(listener.get(), nullptr, nullptr));
            (void)test::readLine(client.get());
            (void)test::writeAll(client.get(), R"({"jsonrpc":"2.0","id":1,"result":"served"})"
                                               "\n");
            ::unlink(socket.c_str());
        });
        start = systemUptime();
        auto reply = transport.call("hello");
        // Joined before the assertions: one that returned past a joinable thread would terminate
        // the whole process.
        serving.join();
        ASSERT_TRUE(reply) << launch << " " << reply.error().index();
        EXPECT_EQ(*reply, JSON("served"));
        EXPECT_GE(systemUptime() - start, 0.3);
    }
    // A program started by mistake gets a moment to write its report before the check that it is
    // empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(test::slurp(report), "");
    // Released, the folder is nobody's: the application is not running.
    claim->lock.reset();
    auto plain = SocketTransport{socket}.call("hello");
    ASSERT_FALSE(plain);
    EXPECT_EQ(std::get<AgentTransportError>(plain.error()), AgentTransportError::appNotRunning);
}

} // namespace
} // namespace bw
