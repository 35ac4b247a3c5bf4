// The built executable under both of its names, as a user starts it: which
// starts reach the command-line tool, and what the tool prints when no
// Brimwell is running.
#include "cli/CLICommand.hpp"
#include "model/AppInfo.hpp"
#include "platform/Subprocess.hpp"
#include "support/BuildPaths.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program to its end (at most 60 s) with exactly this environment.
Outcome runProgram(const std::string& executable, std::vector<std::string> arguments,
                   std::vector<std::string> environment) {
    auto child = Subprocess::spawn(
        SpawnRequest{executable, std::move(arguments), std::move(environment), "/", ErrorStream::pipe});
    EXPECT_TRUE(child);
    if (!child) return {};
    Outcome outcome;
    std::string* sinks[] = {&outcome.out, &outcome.err};
    for (int rounds = 0; rounds < 600 && (child->outputFd() >= 0 || child->errorFd() >= 0); ++rounds) {
        pollfd fds[] = {{child->outputFd(), POLLIN, 0}, {child->errorFd(), POLLIN, 0}};
        if (::poll(fds, 2, 100) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EAGAIN) {
                i == 0 ? child->closeOutput() : child->closeError();
            }
        }
    }
    outcome.status = child->exited() || child->outputFd() < 0 ? child->reap() : child->terminate(1);
    return outcome;
}

class Executable : public ::testing::Test {
protected:
    test::TempDir support; // empty: nothing listens

    Outcome run(const std::string& name, std::vector<std::string> arguments) {
        const std::string built = test::buildPath("BW_BRIMWELL"); // the link brimwell sits beside it
        return runProgram(built.substr(0, built.rfind('/') + 1) + name, std::move(arguments),
                          {"BRIMWELL_SUPPORT_DIR=" + support.path(), "HOME=" + support.path(), "PATH=/usr/bin:/bin",
                           "ASAN_OPTIONS=detect_leaks=0"});
    }
};

const std::string usageLine = std::string(CLI::usage) + "\n";
const std::string notRunning = "Brimwell is not running. Start it, or run with --launch.\n";

TEST_F(Executable, TheToolWithoutARunningBrimwell) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string out, err;
    } cases[] = {
        {"brimwell", {"status"}, 3, "", notRunning},
        {"Brimwell", {"status", "--json"}, 3, "", notRunning},
        {"brimwell", {"scan", "a", "a"}, 2, "", usageLine},
        {"brimwell", {}, 0, usageLine, ""},
        {"brimwell", {"-h"}, 0, usageLine, ""},
        {"Brimwell", {"--help"}, 0, usageLine, ""},
        {"Brimwell", {"help"}, 0, usageLine, ""},
        {"Brimwell", {"--version"}, 0, AppInfo::version() + "\n", ""},
        {"brimwell", {"version"}, 0, AppInfo::version() + "\n", ""},
        {"brimwell", {"--json", "status"}, 2, "", usageLine}, // an option before the verb
        {"brimwell", {"--help", "extra"}, 2, "", usageLine},
        {"brimwell", {"nonsense"}, 2, "", usageLine},
    };
    for (const auto& c : cases) {
        const Outcome outcome = run(c.name, c.arguments);
        const std::string what = std::string(c.name) + " " + (c.arguments.empty() ? "" : c.arguments[0]);
        EXPECT_EQ(outcome.status, c.status) << what;
        EXPECT_EQ(outcome.out, c.out) << what;
        EXPECT_EQ(outcome.err, c.err) << what;
    }
}

} // namespace
} // namespace bw
