#include "system/AppleTool.hpp"

#include "ProcessTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace bw {
namespace {

using test::childrenOfThisProcess;
using test::secondsSince;

std::optional<AppleTool::Capture> sh(const std::string& script, double timeout = 10, bool includeErrors = false,
                                     std::int64_t limit = AppleTool::defaultLimit) {
    return AppleTool::capture("/bin/sh", {"-c", script}, timeout, std::nullopt, includeErrors, limit);
}

// Live processes anywhere on the system whose command line holds `marker`
// (a zombie's is empty: childrenOfThisProcess finds those).
int processesWithMarker(const std::string& marker) {
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        pid_t pid = ::atoi(entry.path().filename().c_str());
        if (pid <= 0) continue;
        std::string line = test::procFile(pid, "cmdline");
        for (char& c : line)
            if (c == '\0') c = ' ';
        if (line.find(marker) != std::string::npos) ++found;
    }
    return found;
}

// Waits up to `seconds` for the marked processes to end: a sleeper killed
// with its group may still be on its way out when its run returns.
int processesWithMarkerAfter(const std::string& marker, double seconds) {
    auto start = std::chrono::steady_clock::now();
    int found = processesWithMarker(marker);
    while (found > 0 && secondsSince(start) < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        found = processesWithMarker(marker);
    }
    return found;
}

TEST(AppleTool, OutputCapIsInclusive) {
    const std::int64_t cap = AppleTool::defaultLimit;
    auto exact = sh("head -c " + std::to_string(cap) + " /dev/zero");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->output.size(), static_cast<std::size_t>(cap));
    EXPECT_EQ(exact->status, 0);
    EXPECT_FALSE(sh("head -c " + std::to_string(cap + 1) + " /dev/zero"));
    // The cap counts standard error only when it is part of the output.
    EXPECT_TRUE(sh("echo 12345678 >&2; printf 1234", 10, false, 4));
    EXPECT_FALSE(sh("echo 12345678 >&2; printf 1234", 10, true, 4));
}

TEST(AppleTool, StatusIsReturnedByCaptureAndJudgedByRead) {
    auto captured = sh("printf out; exit 1");
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->output, "out");
    EXPECT_EQ(captured->status, 1);
    EXPECT_FALSE(AppleTool::read("/bin/sh", {"-c", "printf out; exit 1"}, 10, std::nullopt));
    EXPECT_EQ(AppleTool::read("/bin/sh", {"-c", "printf out"}, 10, std::nullopt), "out");
    EXPECT_FALSE(AppleTool::read("/nonexistent/tool", {}, 10, std::nullopt));
    EXPECT_FALSE(AppleTool::read("relative/sh", {}, 10, std::nullopt));
}

TEST(AppleTool, ErrorsAreDroppedOrInterleavedInWriteOrder) {
    const std::string script = "echo one; echo two >&2; echo three; echo four >&2";
    auto dropped = sh(script, 10, false);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->output, "one\nthree\n");
    auto merged = sh(script, 10, true);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->output, "one\ntwo\nthree\nfour\n");
}

TEST(AppleTool, EnvironmentIsExactlyPathAndTheDeveloperFolder) {
    auto plain = AppleTool::capture("/usr/bin/env", {}, 10, std::nullopt, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->output, "PATH=/usr/bin:/bin\n");
    auto developer = AppleTool::capture("/usr/bin/env", {}, 10, std::string("/opt/dev tools"), false);
    ASSERT_TRUE(developer);
    EXPECT_EQ(developer->output, "DEVELOPER_DIR=/opt/dev tools\nPATH=/usr/bin:/bin\n");
}

TEST(AppleTool, NoChildWithoutAPositiveTimeout) {
    test::TempDir dir;
    for (double timeout : {0.0, -1.0}) {
        EXPECT_FALSE(sh("touch " + (dir / "ran"), timeout));
        EXPECT_FALSE(std::filesystem::exists(dir / "ran")) << timeout;
    }
}

TEST(AppleTool, ChildThatClosesItsOutputIsWaitedFor) {
    auto start = std::chrono::steady_clock::now();
    auto captured = sh("echo early; exec >&-; sleep 0.4; exit 3");
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->output, "early\n");
    EXPECT_EQ(captured->status, 3);
    EXPECT_GE(secondsSince(start), 0.4);
    // The same child with a deadline before its end gives nothing.
    EXPECT_FALSE(sh("echo early; exec >&-; sleep 5", 0.2));
}

TEST(AppleTool, TimedOutRunsOfAChildIgnoringTermLeaveNothingBehind) {
    // The marker names this test's sleepers among every process on the system.
    const std::string marker = "29.0" + std::to_string(::getpid());
    std::vector<std::thread> workers;
    std::atomic<int> absent = 0;
    std::atomic<double> longest = 0; // seconds of the longest run
    for (int t = 0; t < 10; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto start = std::chrono::steady_clock::now();
                if (!sh("trap '' TERM; sleep " + marker, 0.05)) ++absent;
                const double took = secondsSince(start);
                double seen = longest;
                while (took > seen && !longest.compare_exchange_weak(seen, took)) {
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(absent, 100);
    // Each run ended after its timeout and the half-second grace (and what a
    // loaded machine adds), never with its 29 s sleeper.
    EXPECT_LT(longest, 15.0);
    EXPECT_TRUE(childrenOfThisProcess().empty());
    EXPECT_EQ(processesWithMarkerAfter("sleep " + marker, 10), 0);
}

TEST(AppleTool, StopRequestEndsTheRunWithNothing) {
    std::stop_source source;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        source.request_stop();
    });
    auto start = std::chrono::steady_clock::now();
    auto captured = AppleTool::capture("/bin/sh", {"-c", "echo partial; sleep 30"}, 60, std::nullopt, false,
                                       AppleTool::defaultLimit, source.get_token());
    stopper.join();
    EXPECT_FALSE(captured);
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_TRUE(childrenOfThisProcess().empty());
}

} // namespace
} // namespace bw
