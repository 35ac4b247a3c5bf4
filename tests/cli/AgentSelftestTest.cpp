/*
 * Runs the agent's self-checks twice: directly in this process, and through the built executable,
 * whose printed lines and exit status are compared.
 */
#include "cli/AgentSelftest.hpp"

#include "support/BuildPaths.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bw {
namespace {

TEST(AgentSelftestTest, ChecksPassInTheirOrder) {
    // With SIGPIPE ignored, writing to a closed pipe returns an error instead of ending the test
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto checks = AgentSelftest::checks();
    ASSERT_EQ(checks.size(), 3u);
    const char* names[] = {"agent MCP stdio round trip", "fleet HMAC known answer", "fleet tailnet interface shape"};
    for (std::size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(checks[i].name, names[i]);
        EXPECT_TRUE(checks[i].run()) << checks[i].name;
    }
}

// The executable runs the three after the engine's five and passes them.
TEST(AgentSelftestTest, ExecutableRunsThemAfterTheEngineChecks) {
    const std::string command = "'" + test::buildPath("BW_BRIMWELL") + "' --selftest";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    std::vector<std::string> lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) lines.emplace_back(buffer);
    // Releasing the stream first keeps the deleter from closing it again, and pclose returns the
    // exit status.
    const int status = ::pclose(pipe.release());
    // Indexes 0 to 4 belong to the engine's checks; at least one more line follows these three.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[5], "PASS  agent MCP stdio round trip\n");
    EXPECT_EQ(lines[6], "PASS  fleet HMAC known answer\n");
    EXPECT_EQ(lines[7], "PASS  fleet tailnet interface shape\n");
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace bw
