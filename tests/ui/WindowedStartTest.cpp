// The executable started as a new user would start it: a fresh home and
// support folder, agent access "statusOnly". The windowed start serves the
// agent socket, ends with 0 on SIGTERM and SIGINT with the socket gone,
// says so and still serves without a display, answers the fleet status from
// the machines it watches, and a second start on the same session bus hands
// over to the first.

#include "../app/PrivateBus.hpp"
#include "agent/SocketTransport.hpp"
#include "platform/Subprocess.hpp"
#include "support/BuildPaths.hpp"
#include "support/NewUserHome.hpp"
#include "support/TempDir.hpp"
#include "ui/GUI.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

struct NewUser : test::NewUserHome {
    NewUser() { EXPECT_TRUE(settingsSaved); }
    std::string socket() const { return support + "/agent.sock"; }

    // `extra`: further environment entries (a display choice, a bus).
    std::optional<Subprocess> start(const std::vector<std::string>& extra) const {
        SpawnRequest request;
        request.executable = test::buildPath("BW_BRIMWELL");
        request.environment = {"HOME=" + home,
                               "BRIMWELL_SUPPORT_DIR=" + support,
                               "XDG_CONFIG_HOME=" + home + "/.config",
                               "XDG_DATA_HOME=" + home + "/.local/share",
                               "XDG_RUNTIME_DIR=" + runtime,
                               "PATH=/usr/bin:/bin",
                               "ASAN_OPTIONS=detect_leaks=0"};
        request.environment.insert(request.environment.end(), extra.begin(), extra.end());
        request.errors = ErrorStream::pipe;
        auto spawned = Subprocess::spawn(request);
        if (!spawned) return std::nullopt;
        return std::move(*spawned);
    }

    bool serves() const {
        for (const auto until = Clock::now() + 60s; Clock::now() < until;) {
            if (SocketTransport(socket()).call("hello")) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

// The exit status and how long the end took after `signal`, or nothing when
// still running after 30 s (then killed). The bounds leave room for a start
// and a stop on a busy two-core machine.
std::optional<std::pair<int, Clock::duration>> stop(Subprocess& app, int signal) {
    const auto sent = Clock::now();
    ::kill(app.pid(), signal);
    while (!app.exited()) {
        if (Clock::now() - sent > 30s) {
            app.terminate(0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
    const auto took = Clock::now() - sent;
    return std::make_pair(app.reap(), took);
}

TEST(WindowedStart, SignalsEndItWithZeroAndTheSocketGone) {
    for (const int signal : {SIGTERM, SIGINT}) {
        NewUser user;
        auto app = user.start({"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(app);
        ASSERT_TRUE(user.serves()) << drain(app->errorFd());
        const auto ended = stop(*app, signal);
        ASSERT_TRUE(ended) << "still running 30 s after signal " << signal;
        EXPECT_EQ(ended->first, 0) << signal;
        EXPECT_LT(ended->second, 10s) << signal;
        EXPECT_FALSE(fs::exists(fs::symlink_status(user.socket()))) << signal;
    }
}

TEST(WindowedStart, WithoutADisplayItSaysSoAndStillServes) {
    NewUser user;
    auto app = user.start({});
    ASSERT_TRUE(app);
    ASSERT_TRUE(user.serves());
    const auto ended = stop(*app, SIGTERM);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->first, 0);
    // That one line is all the run wrote: no window or tray item is made for
    // the offscreen platform, whose warnings about them would follow it.
    EXPECT_EQ(drain(app->errorFd()), std::string(GUI::noDisplaySentence) + "\n");

    EXPECT_TRUE(GUI::noDisplay(nullptr, nullptr, nullptr));
    EXPECT_TRUE(GUI::noDisplay("", "", ""));
    EXPECT_FALSE(GUI::noDisplay(":0", nullptr, nullptr));
    EXPECT_FALSE(GUI::noDisplay(nullptr, "wayland-0", nullptr));
    EXPECT_FALSE(GUI::noDisplay(nullptr, nullptr, "offscreen"));
}

TEST(WindowedStart, FleetStatusAnswersFromTheWatchedMachines) {
    NewUser user;
    // A machine paired earlier. It has no key here, so its checks fail, but it is watched and listed.
    {
        std::ofstream peers(user.support + "/fleet-peers.json");
        peers << R"([{"host":"100.64.1.1","id":"0123456789abcdef","label":"Studio","port":47610}])";
    }
    ::chmod((user.support + "/fleet-peers.json").c_str(), 0600);
    auto app = user.start({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(app);
    ASSERT_TRUE(user.serves()) << drain(app->errorFd());
    std::optional<JSON> rows;
    for (int i = 0; i < 500 && !rows; ++i) {
        auto answer = SocketTransport(user.socket()).call("fleet_status");
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->array());
        if (!answer->array()->empty()) rows = std::move(*answer);
        else std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(rows) << "the paired machine never appeared";
    ASSERT_EQ(rows->array()->size(), 1u);
    const JSON* peer = rows->array()->front().find("peer");
    ASSERT_TRUE(peer && peer->find("label") && peer->find("label")->string());
    EXPECT_EQ(*peer->find("label")->string(), "Studio");
    const auto ended = stop(*app, SIGTERM);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->first, 0);
}

TEST(WindowedStart, SecondStartOnTheSameBusHandsOverToTheFirst) {
    NewUser user;
    test::PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    const std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen",
                                                  "DBUS_SESSION_BUS_ADDRESS=" + bus.address()};

    auto first = user.start(environment);
    ASSERT_TRUE(first);
    ASSERT_TRUE(user.serves());
    auto second = user.start(environment);
    ASSERT_TRUE(second);
    const auto started = Clock::now();
    while (!second->exited() && Clock::now() - started < 10s) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(second->exited()) << "the second start kept running";
    EXPECT_EQ(second->reap(), 0);
    // It never reached the socket folder: no lock message, and the first still serves.
    EXPECT_EQ(drain(second->errorFd()), "");
    EXPECT_FALSE(first->exited());
    EXPECT_TRUE(SocketTransport(user.socket()).call("hello"));

    const auto ended = stop(*first, SIGTERM);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->first, 0);
}

} // namespace
} // namespace bw
