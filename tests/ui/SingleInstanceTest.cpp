// A later start of the executable on a session bus where Brimwell already
// runs: a plain start asks the running one to show its window, a hidden
// start leaves that window as it is. The running one is a SingleInstance in
// this process on a private bus, counting the Show calls it gets.

#include "ui/SingleInstance.hpp"

#include "../app/PrivateBus.hpp"
#include "../app/QtTestApp.hpp"
#include "platform/Subprocess.hpp"
#include "support/BuildPaths.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

TEST(SingleInstance, AHiddenStartLeavesTheRunningWindowAsItIsAndAPlainStartShowsIt) {
    test::QtTestApp app;
    test::PrivateBus bus;
    ASSERT_TRUE(bus.ready()) << "no private bus";
    SingleInstance running(bus.connect(QStringLiteral("running-brimwell")));
    int shows = 0;
    running.onShow([&shows] { ++shows; });
    ASSERT_EQ(running.claim(false), SingleInstance::Claim::first);

    test::TempDir tmp;
    struct Case {
        std::vector<std::string> arguments;
        int showsAfter;
    };
    for (const Case& start : {Case{{"--hidden"}, 0}, Case{{"--hidden"}, 0}, Case{{}, 1}, Case{{"--hidden"}, 1}}) {
        SpawnRequest request;
        request.executable = test::buildPath("BW_BRIMWELL");
        request.arguments = start.arguments;
        request.environment = {"HOME=" + tmp.path(),
                               "BRIMWELL_SUPPORT_DIR=" + tmp.path() + "/support",
                               "XDG_CONFIG_HOME=" + tmp.path() + "/config",
                               "XDG_DATA_HOME=" + tmp.path() + "/data",
                               "XDG_RUNTIME_DIR=" + tmp.path(),
                               "PATH=/usr/bin:/bin",
                               "QT_QPA_PLATFORM=offscreen",
                               "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                               "ASAN_OPTIONS=detect_leaks=0"};
        request.errors = ErrorStream::pipe;
        auto later = Subprocess::spawn(request);
        ASSERT_TRUE(later);
        // The running one answers on this thread while the later start waits.
        const bool ended = test::QtTestApp::runUntil([&] { return later->exited(); }, 30'000);
        if (!ended) later->terminate(1);
        ASSERT_TRUE(ended) << "the later start kept running";
        EXPECT_EQ(later->reap(), 0);
        // It ended at the bus: it never reached the support folder.
        EXPECT_EQ(readAll(later->errorFd()), "");
        EXPECT_EQ(shows, start.showsAfter) << (start.arguments.empty() ? "plain" : "hidden") << " start";
    }
}

} // namespace
} // namespace bw
