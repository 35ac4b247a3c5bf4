// The built executable under both of its names, as a user starts it: which
// starts reach the command-line tool, what the tool prints when no Brimwell
// is running, and what it makes of a Brimwell it starts itself.
#include "agent/AgentSocketSetup.hpp"
#include "cli/CLICommand.hpp"
#include "model/AppInfo.hpp"
#include "platform/Subprocess.hpp"
#include "support/BuildPaths.hpp"
#include "support/NewUserHome.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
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

// A user whose agent access is on, with a home, support and runtime folder of
// its own. The tool's --launch starts the real Brimwell in the background in
// smoke mode (no window, no tray item) without a session bus, so the support
// folder's lock alone keeps its instances apart.
class LaunchingTool : public ::testing::Test, protected test::NewUserHome {
protected:
    std::string built = std::filesystem::canonical(test::buildPath("BW_BRIMWELL"));

    void SetUp() override { ASSERT_TRUE(settingsSaved); }
    void TearDown() override { EXPECT_TRUE(endEveryBrimwell()); }

    Outcome tool(std::vector<std::string> arguments) {
        const std::string link = test::buildPath("BW_BRIMWELL");
        return runProgram(link.substr(0, link.rfind('/') + 1) + "brimwell", std::move(arguments),
                          {"HOME=" + home, "BRIMWELL_SUPPORT_DIR=" + support, "XDG_CONFIG_HOME=" + home + "/.config",
                           "XDG_DATA_HOME=" + home + "/.local/share", "XDG_RUNTIME_DIR=" + runtime,
                           "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0", "QT_QPA_PLATFORM=offscreen",
                           "BRIMWELL_SMOKE=1"});
    }

    // The processes of the executable that run for this user's folder.
    std::set<pid_t> brimwells() const {
        const std::string marker = "BRIMWELL_SUPPORT_DIR=" + support + '\0';
        std::set<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code ec;
            if (std::filesystem::read_symlink(entry.path() / "exe", ec) != built) continue;
            if ((test::slurp(entry.path() / "environ") + '\0').find(marker) != std::string::npos)
                found.insert(std::stoi(name));
        }
        return found;
    }

    // Ends every one at once, as a crash would: the next start finds a stale
    // socket and state, as after a crash. True once none is left (within 30 s).
    bool endEveryBrimwell() const {
        for (int i = 0; i < 1500; ++i) {
            const std::set<pid_t> left = brimwells();
            if (left.empty()) return true;
            for (const pid_t pid : left) ::kill(pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

// Several tools at once find no Brimwell and each starts one; one start
// takes the folder, and a tool that finds it taken before its socket is
// bound waits for the socket: none of them says agent access is off.
TEST_F(LaunchingTool, ToolsThatStartBrimwellAtOnceAllGetTheirAnswer) {
    for (int round = 0; round < 20; ++round) {
        std::vector<std::future<Outcome>> calls;
        for (int i = 0; i < 5; ++i)
            calls.push_back(std::async(std::launch::async, [this] { return tool({"status", "--launch", "--json"}); }));
        for (auto& call : calls) {
            const Outcome outcome = call.get();
            EXPECT_EQ(outcome.status, 0) << "round " << round << ": " << outcome.err;
        }
        ASSERT_TRUE(endEveryBrimwell()) << "round " << round;
        if (HasFailure()) break;
    }
}

// Something that is no socket of this user's sits where the socket goes: the
// Brimwell that holds the folder cannot serve, and the tool says why at
// once, the first time as the one that started it.
TEST_F(LaunchingTool, ASocketThatCannotStartIsSaidWithItsReason) {
    ASSERT_EQ(::mkfifo((support + "/agent.sock").c_str(), 0600), 0);
    const std::string said = "Brimwell is running, but could not start the agent socket: Address already in use.\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"status", "--launch"}, std::vector<std::string>{"status"}}) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = tool(arguments);
        EXPECT_EQ(outcome.status, 3) << arguments.size();
        EXPECT_EQ(outcome.err, said) << arguments.size();
        EXPECT_EQ(outcome.out, "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << arguments.size();
    }
}

} // namespace
} // namespace bw
