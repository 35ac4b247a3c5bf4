#include "app/RunningAppInstances.hpp"

#include "SleeperApp.hpp"
#include "StubbornUnitApp.hpp"
#include "app/ForceQuitGate.hpp"
#include "platform/ProcFs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>
#include <thread>

namespace bw {
namespace {

bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 300; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The application's one running instance, with its launch date moved.
RunningAppSources launchedAway(double seconds) {
    RunningAppSources sources = RunningAppSources::system();
    auto real = sources.snapshot;
    sources.snapshot = [real, seconds] {
        auto snapshot = real();
        for (auto& instance : snapshot.instances) instance.startedAt = instance.startedAt.adding(seconds);
        return snapshot;
    };
    return sources;
}

TEST(RunningAppInstances, RetainsTheSampledRunOnly) {
    test::SleeperApp sleeper;
    EXPECT_TRUE(test::asUnprivilegedUser([&] {
        sleeper.useEnvironment();
        Subprocess app = sleeper.start();
        auto sample = test::SleeperApp::sample(app.pid());
        BW_REQUIRE(sample && sample->isCurrentUser);
        // The desktop index and the process table may take a moment to show it.
        RunningAppInstances apps;
        BW_REQUIRE(waitUntil([&] {
            apps.retain({*sample});
            return apps.handle(*sample).has_value();
        }));
        auto handle = apps.handle(*sample);
        BW_REQUIRE(handle->target.localizedName == "Sleeper");
        BW_REQUIRE(handle->target.bundlePath == sleeper.folder);
        BW_REQUIRE(handle->target.bundleID == "sleeper");
        BW_REQUIRE(!handle->target.backgroundOnly && !handle->target.isTerminated());

        // The same samples again keep the same handle.
        apps.retain({*sample});
        BW_REQUIRE(apps.handle(*sample)->target.pidfd == handle->target.pidfd);
        // A stopped sample gives no handle although one is kept.
        ProcessSample stopped = *sample;
        stopped.state = ProcessState::stopped;
        BW_REQUIRE(!apps.handle(stopped));
        // A sample of another run of the pid, or without identifier, or of
        // another identifier, is never retained.
        ProcessSample earlier = *sample, anonymous = *sample, other = *sample;
        earlier.startedAt = earlier.startedAt.adding(-0.5);
        anonymous.bundleID.reset();
        other.bundleID = "other";
        for (const auto& refused : {earlier, anonymous, other}) {
            RunningAppInstances fresh;
            fresh.retain({refused});
            BW_REQUIRE(fresh.byInstance().empty());
        }
        // The launch date must lie less than 1 s from the sampled start.
        struct Row {
            double away;
            bool retained;
        };
        for (const Row& row : {Row{0.999, true}, Row{-0.999, true}, Row{1.0, false}, Row{-1.0, false}}) {
            RunningAppInstances shifted(launchedAway(row.away));
            shifted.retain({*sample});
            BW_REQUIRE(shifted.handle(*sample).has_value() == row.retained);
        }
        // A background-only program (kept out of menus) has no instance.
        RunningAppSources hidden = RunningAppSources::system();
        hidden.snapshot = [] {
            auto snapshot = WorkspaceApps().snapshot();
            snapshot.instances.clear();
            return snapshot;
        };
        RunningAppInstances background(hidden);
        background.retain({*sample});
        BW_REQUIRE(background.byInstance().empty());

        // Quit: the request is delivered and the pidfd sees the exit.
        auto verify = [&] { return ProcessInstance::verified(*sample, ::getuid()); };
        auto exited = [](const RunningApplication& a) { return a.isTerminated(); };
        auto quit = [](const RunningApplication& a) { return a.terminate(); };
        BW_REQUIRE(handle->request(verify, exited, quit));
        BW_REQUIRE(waitUntil([&] { return handle->target.isTerminated(); }));
        app.reap();
        // Kept past its process, the handle signals nothing.
        BW_REQUIRE(!handle->target.terminate() && !handle->target.forceTerminate());
        apps.retain({*sample});
        BW_REQUIRE(apps.byInstance().empty());
        apps.retain({});
        return apps.byInstance().empty();
    }));
}

TEST(RunningAppInstances, ForceQuitGate) {
    test::SleeperApp sleeper;
    EXPECT_TRUE(test::asUnprivilegedUser([&] {
        sleeper.useEnvironment();
        Subprocess app = sleeper.start(true);
        auto sample = test::SleeperApp::sample(app.pid());
        BW_REQUIRE(sample);
        RunningAppInstances apps;
        BW_REQUIRE(waitUntil([&] {
            apps.retain({*sample});
            return apps.handle(*sample).has_value();
        }));
        const ForceQuitTarget target{*sample, *apps.handle(*sample)};
        const ForceQuitChecks checks = ForceQuitChecks::system();
        auto runs = [](const char* program) {
            return [program](ForceQuitTarget&, ForceQuitChecks& c) {
                c.executable = [program](int32_t) { return std::optional<std::string>(program); };
            };
        };
        // Another user's real process: this test's own parent runs as root.
        auto parent = test::SleeperApp::sample(::getppid());
        BW_REQUIRE(parent && !parent->isCurrentUser);

        using Change = std::function<void(ForceQuitTarget&, ForceQuitChecks&)>;
        struct Row {
            const char* what;
            Change change;
            bool allowed;
        };
        const std::vector<Row> rows = {
            {"application of a desktop entry", [](ForceQuitTarget&, ForceQuitChecks&) {}, true},
            {"this application itself", [](ForceQuitTarget& t, ForceQuitChecks& c) { c.ownPID = t.handle.target.pid; },
             false},
            {"this application's program",
             [this_program = sleeper.program](ForceQuitTarget&, ForceQuitChecks& c) { c.ownExecutable = this_program; },
             false},
            {"background-only", [](ForceQuitTarget& t, ForceQuitChecks&) { t.handle.target.backgroundOnly = true; },
             false},
            {"no desktop entry", [](ForceQuitTarget& t, ForceQuitChecks&) { t.handle.target.bundleID.reset(); }, false},
            {"the shell", runs("/usr/bin/gnome-shell"), false},
            {"a compositor", runs("/usr/bin/kwin_wayland"), false},
            {"a portal", runs("/usr/libexec/xdg-desktop-portal-gtk"), false},
            {"the audio server's helper", runs("/usr/bin/pipewire-pulse"), false},
            {"a file system helper", runs("/usr/libexec/gvfsd-fuse"), false},
            {"the X server", runs("/usr/bin/Xwayland"), false},
            {"a program merely starting like one", runs("/usr/bin/Xorgish"), true},
            {"a session entry",
             [](ForceQuitTarget& t, ForceQuitChecks&) { t.handle.target.bundleID = "gnome-session-properties"; },
             false},
            {"process relaunched since",
             [](ForceQuitTarget& t, ForceQuitChecks&) { t.process.startedAt = t.process.startedAt.adding(1); }, false},
            {"another user's process", [&parent](ForceQuitTarget& t, ForceQuitChecks&) { t.process = *parent; }, false},
        };
        bool all = true;
        for (const auto& row : rows) {
            ForceQuitTarget t = target;
            ForceQuitChecks c = checks;
            row.change(t, c);
            if (MacActions::mayForceQuit(t, c) != row.allowed) {
                std::fprintf(stderr, "row \"%s\" answered wrongly\n", row.what);
                all = false;
            }
        }
        BW_REQUIRE(all);
        BW_REQUIRE(MacActions::mayOfferForceQuit(target.handle.target, ::getpid()));
        // The application ignores SIGTERM; the forced end reaches it.
        BW_REQUIRE(target.handle.target.terminate());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        BW_REQUIRE(!target.handle.target.isTerminated());
        BW_REQUIRE(target.handle.target.forceTerminate());
        BW_REQUIRE(waitUntil([&] { return target.handle.target.isTerminated(); }));
        BW_REQUIRE(!MacActions::mayOfferForceQuit(target.handle.target, ::getpid()));
        return !MacActions::mayForceQuit(target, checks);
    }));
}

// A unit's handle lives with its unit: kept without a look at the unit or at
// all processes while the pass lists its row, the same handle for the next
// process once the first has ended, and looked at afresh only where its row
// is gone.
TEST(RunningAppInstances, AUnitsHandleLivesWithItsUnit) {
    test::StubbornUnitApp unit;
    if (!unit.available()) GTEST_SKIP() << "no cgroup can be made here";
    EXPECT_TRUE(test::asUnprivilegedUser([&] {
        int looks = 0, endedReads = 0;
        RunningAppSources sources = RunningAppSources::system();
        sources.snapshot = [&looks, real = sources.snapshot] {
            ++looks;
            return real();
        };
        sources.unit = [&endedReads, real = sources.unit](const LaunchUnit& in, const std::string& bundleID) {
            auto counted = std::make_shared<UnitApplication>(*real(in, bundleID));
            counted->ended = [&endedReads, ended = counted->ended] {
                ++endedReads;
                return ended();
            };
            return std::shared_ptr<const UnitApplication>(counted);
        };
        RunningAppInstances apps(sources);
        std::vector<ProcessSample> samples;
        std::optional<ProcessSample> first;
        BW_REQUIRE(waitUntil([&] {
            samples = test::StubbornUnitApp::samples();
            first = test::StubbornUnitApp::row(samples);
            apps.retain(samples);
            return samples.size() == 2 && first && apps.handle(*first);
        }));
        BW_REQUIRE(first->pid == unit.launcher);
        const auto handle = *apps.handle(*first);
        // Held by its unit alone: no descriptor is kept for each of many units.
        BW_REQUIRE(handle.target.unit && !handle.target.pidfd);
        looks = endedReads = 0;
        for (int i = 0; i < 3; ++i) apps.retain(samples);
        BW_REQUIRE(looks == 0 && endedReads == 0);
        // A unit that also holds this program gets none.
        RunningAppSources withThisProgram = sources;
        withThisProgram.snapshot = [real = sources.snapshot] {
            auto snapshot = real();
            for (auto& instance : snapshot.instances) instance.withThisProgram = true;
            return snapshot;
        };
        RunningAppInstances beside(withThisProgram);
        beside.retain(samples);
        BW_REQUIRE(!beside.handle(*first));
        looks = 0;

        // The launcher ends at the request; the application runs on and its
        // process stands for the unit, with the unit's handle.
        BW_REQUIRE(handle.target.terminate());
        std::optional<ProcessSample> next;
        BW_REQUIRE(waitUntil([&] {
            samples = test::StubbornUnitApp::samples();
            next = test::StubbornUnitApp::row(samples);
            return next && next->pid != first->pid;
        }));
        apps.retain(samples);
        BW_REQUIRE(apps.handle(*next) && apps.handle(*next)->target.unit == handle.target.unit);
        BW_REQUIRE(apps.handle(*first) && apps.handle(*first)->target.unit == handle.target.unit);
        BW_REQUIRE(apps.rowKey(*next) != next->id() && apps.rowKey(*next) == apps.rowKey(*first));
        BW_REQUIRE(looks == 0 && endedReads == 0);

        // Its row gone while the unit runs: kept after a look at the unit.
        apps.retain({});
        BW_REQUIRE(endedReads == 1 && apps.handle(*next));
        // Dropped once nothing of it is left.
        BW_REQUIRE(handle.target.forceTerminate());
        BW_REQUIRE(waitUntil([&] { return handle.target.isTerminated(); }));
        apps.retain({});
        return !apps.handle(*next) && apps.rowKey(*next) == next->id() && !test::StubbornUnitApp::alive(next->pid);
    }));
}

} // namespace
} // namespace bw
