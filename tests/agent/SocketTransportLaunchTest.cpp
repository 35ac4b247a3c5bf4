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
        if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
    }
    return {};
}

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
    EXPECT_TRUE(gone(pid));
}

TEST(SocketTransportLaunchTest, ProgramThatNeverListens) {
    test::TempDir dir;
    const double start = systemUptime();
    auto reply = SocketTransport{dir / "agent.sock", true, "/bin/true"}.call("hello");
    const double took = systemUptime() - start;
    ASSERT_FALSE(reply);
    EXPECT_EQ(std::get<AgentTransportError>(reply.error()), AgentTransportError::appNotRunning);
    EXPECT_GE(took, 9.9);
    EXPECT_LT(took, 12.0);
}

TEST(SocketTransportLaunchTest, ProgramThatCannotStart) {
    test::TempDir dir;
    for (const std::string& program : {dir / "missing", dir.write("not-executable", "x"), std::string("relative")}) {
        auto reply = SocketTransport{dir / "agent.sock", true, program}.call("hello");
        ASSERT_FALSE(reply) << program;
        EXPECT_EQ(std::get<AgentTransportError>(reply.error()), AgentTransportError::launchFailed) << program;
    }
    // Without the launch option nothing is started.
    auto plain = SocketTransport{dir / "agent.sock", false, "/bin/true"}.call("hello");
    EXPECT_EQ(std::get<AgentTransportError>(plain.error()), AgentTransportError::appNotRunning);
}

// A process owns the socket's folder but nothing listens: agent access is
// off, with or without the launch option, and nothing is started.
TEST(SocketTransportLaunchTest, AnOwnedFolderWithoutAListenerIsAccessOff) {
    test::TempDir dir;
    const std::string report = dir / "report";
    test::ScopedEnv r("BW_TEST_REPORT", report.c_str());
    auto claim = AgentSocketSetup::claimFolder(dir.path());
    ASSERT_TRUE(claim);
    for (const bool launch : {false, true}) {
        const double start = systemUptime();
        auto reply =
            SocketTransport{dir / "agent.sock", launch, test::buildPath("BW_AGENT_TEST_LISTENER")}.call("hello");
        ASSERT_FALSE(reply);
        EXPECT_EQ(std::get<AgentTransportError>(reply.error()), AgentTransportError::accessOff) << launch;
        EXPECT_LT(systemUptime() - start, 2.0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(test::slurp(report), "");
    // Released, the folder is nobody's: the application is not running.
    claim->lock.reset();
    auto plain = SocketTransport{dir / "agent.sock"}.call("hello");
    ASSERT_FALSE(plain);
    EXPECT_EQ(std::get<AgentTransportError>(plain.error()), AgentTransportError::appNotRunning);
}

} // namespace
} // namespace bw
