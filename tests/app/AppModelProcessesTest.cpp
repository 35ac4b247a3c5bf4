#include "MaintainedEngine.hpp"
#include "ModelWorld.hpp"
#include "SleeperApp.hpp"
#include "StubbornUnitApp.hpp"
#include "app/AppModel.hpp"
#include "app/PreviewFleetModel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace bw {
namespace {

ProcessSample sampleOf(std::int32_t pid, std::string name, std::vector<ProcessFlag> flags = {}) {
    ProcessSample s;
    s.pid = pid;
    s.name = std::move(name);
    s.isCurrentUser = true;
    s.startedAt = Date::fromEpoch(1'000 + pid);
    s.flags = std::move(flags);
    return s;
}

struct Fixture {
    test::ModelWorld world;
    std::shared_ptr<test::MaintainedEngine> engine = std::make_shared<test::MaintainedEngine>();
    std::unique_ptr<AppModel> model =
        std::make_unique<AppModel>(engine, std::make_shared<PreviewFleetModel>(), nullptr, world.executor(),
                                   [] { return Date::fromEpoch(5'000); });
    int rowsChanged = 0;

    Fixture() {
        QObject::connect(&model->watchSamples(), &WatchSamples::rowsChanged, [this] { ++rowsChanged; });
        AppModel::ProcessControls controls;
        controls.readMemory = [] { return MemoryStatus{}; };
        model->setProcessControls(controls);
    }
};

TEST(AppModelProcesses, PassesGuardAndGeneration) {
    Fixture f;
    f.engine->processList = {sampleOf(10, "a"), sampleOf(11, "b")};
    f.engine->holding = true;
    f.model->sampleProcesses();
    f.model->sampleProcesses();
    f.world.run();
    EXPECT_EQ(f.engine->count("processes"), 1u);
    // A suspension overtakes the pass in flight.
    f.model->suspendSampling();
    f.engine->release();
    f.world.run();
    EXPECT_FALSE(f.model->watchSamples().rows());
    EXPECT_FALSE(f.model->readingProcesses());
    f.engine->holding = false;

    // An identical pass publishes no change of the rows.
    f.model->sampleProcesses();
    f.world.run();
    f.model->sampleProcesses();
    f.world.run();
    ASSERT_TRUE(f.model->watchSamples().rows());
    EXPECT_EQ(f.rowsChanged, 1); // only the first pass
    EXPECT_TRUE(f.model->memory());

    // A quit failure stays while its process is sampled, and goes with it.
    f.model->setQuitFailures({{sampleOf(10, "a").id(), "x"}, {sampleOf(99, "gone").id(), "y"}});
    f.model->sampleProcesses();
    f.world.run();
    EXPECT_EQ(f.model->quitFailures(), (AppModel::TextMap{{sampleOf(10, "a").id(), "x"}}));

    // A cancelled pass publishes nothing.
    auto task = std::make_shared<ModelTask>(f.world.executor());
    f.engine->processList = {};
    f.model->sampleProcesses({}, task);
    task->cancel();
    f.world.run();
    EXPECT_EQ(f.model->watchSamples().rows()->size(), 2u);
}

TEST(AppModelProcesses, FlagsIgnoreListAndQuitOffers) {
    Fixture f;
    const auto node = sampleOf(1, "node", {ProcessFlag::runaway, ProcessFlag::ignored, ProcessFlag::longRunning});
    EXPECT_EQ(f.model->flags(node), (std::vector<ProcessFlag>{ProcessFlag::runaway, ProcessFlag::longRunning}));
    f.model->updateSettings([](BWSettings& s) { s.setProcessIgnoreList({"node", "x", "node"}); });
    EXPECT_EQ(f.model->flags(node), (std::vector<ProcessFlag>{ProcessFlag::ignored}));
    f.model->toggleIgnore(node);
    EXPECT_EQ(f.model->settings().processIgnoreList(), (std::vector<std::string>{"x"}));
    f.model->toggleIgnore(node);
    f.model->toggleIgnore(node);
    EXPECT_EQ(f.model->settings().processIgnoreList(), (std::vector<std::string>{"x"}));

    ProcessSample app = sampleOf(2, "App");
    app.bundleID = "org.example.App";
    ProcessSample stopped = app, other = app, anonymous = app;
    stopped.state = ProcessState::stopped;
    other.isCurrentUser = false;
    anonymous.bundleID.reset();
    for (const auto& s : {app, stopped, other, anonymous}) EXPECT_FALSE(f.model->canQuit(s)); // no handle
    f.model->quit(app);
    f.world.run();
    EXPECT_EQ(f.model->quitFailures().at(app.id()), "This app is no longer available to quit.");
    EXPECT_FALSE(f.model->forceQuitTarget(app));
}

// The Sleeper application of a nobody process, on a scripted engine whose
// samples are the real child.
struct SleeperModel : Fixture {
    test::SleeperApp& sleeper;
    bool posingAsShell = false; // the process's program reads as the desktop's shell
    bool otherRun = false;
    // Checks that still find the sampled run before it reads as another one.
    std::optional<int> runMovesAfter;

    explicit SleeperModel(test::SleeperApp& app) : sleeper(app) {
        AppModel::ProcessControls controls;
        const auto realExecutable = controls.checks.executable;
        controls.checks.executable = [this, realExecutable](int32_t pid) -> std::optional<std::string> {
            if (posingAsShell) return "/usr/bin/gnome-shell";
            return realExecutable(pid);
        };
        const auto realVerify = controls.checks.verify;
        controls.checks.verify = [this, realVerify](const ProcessSample& s) -> std::optional<ProcessInstance> {
            auto run = realVerify(s);
            if (run && runMovesAfter && (*runMovesAfter)-- <= 0) otherRun = true;
            if (run && otherRun) run->startTicks += 1; // the pid now belongs to another run
            return run;
        };
        model->setProcessControls(controls);
    }
    // Samples until the application has a handle.
    bool sampled(const ProcessSample& sample) {
        engine->processList = {sample};
        return world.runUntil([&] {
            if (!model->readingProcesses()) model->sampleProcesses();
            return model->canQuit(sample);
        });
    }
    bool alive(Subprocess& child) { return !child.exited(); }
};

TEST(AppModelProcesses, SleeperQuitsAndAStubbornOneIsForceQuit) {
    test::SleeperApp sleeper;
    EXPECT_TRUE(test::asUnprivilegedUser([&] {
        sleeper.useEnvironment();
        SleeperModel m(sleeper);

        Subprocess polite = sleeper.start();
        auto sample = test::SleeperApp::sample(polite.pid());
        BW_REQUIRE(sample && m.sampled(*sample));
        m.model->quit(*sample);
        BW_REQUIRE(
            m.world.runUntil([&] { return m.model->lastQuit() == std::optional<std::string>("Sleeper quit."); }));
        BW_REQUIRE(m.model->quitRequests().empty() && m.model->quitHandles().empty());
        BW_REQUIRE(polite.reap() == SIGTERM);

        // One that ignores the request stays asked and may be force-quit.
        Subprocess stubborn = sleeper.start(true);
        auto held = test::SleeperApp::sample(stubborn.pid());
        BW_REQUIRE(held && m.sampled(*held));
        m.model->quit(*held);
        m.world.runUntil([] { return false; }, 1'500);
        BW_REQUIRE(m.alive(stubborn));
        BW_REQUIRE(m.model->quitRequests().count(held->id()) == 1);
        auto target = m.model->forceQuitTarget(*held);
        BW_REQUIRE(target);
        // A process of the desktop session is refused, and nothing is sent.
        m.posingAsShell = true;
        m.model->forceQuit(*target);
        m.world.run();
        BW_REQUIRE(m.model->errorMessage() ==
                   std::optional<std::string>("This app is no longer eligible for Force Quit."));
        BW_REQUIRE(m.engine->recorded.empty() && m.alive(stubborn));
        // The refusal dropped the request: it is asked again.
        BW_REQUIRE(m.model->quitRequests().empty() && !m.model->forceQuitTarget(*held));
        m.posingAsShell = false;
        m.model->quit(*held);
        target = m.model->forceQuitTarget(*held);
        BW_REQUIRE(target);
        m.model->forceQuit(*target);
        BW_REQUIRE(m.world.runUntil([&] { return m.model->quitRequests().empty(); }));
        BW_REQUIRE(m.world.runUntil([&] { return m.model->maintenance().size() == 2; }));
        BW_REQUIRE(stubborn.reap() == SIGKILL);
        const auto& history = m.model->maintenance(); // newest first
        BW_REQUIRE(history[1].result == MaintenanceResult::requested() && history[1].action == "Force Quit");
        BW_REQUIRE(history[1].target == std::optional<std::string>("Sleeper"));
        BW_REQUIRE(history[0].id == history[1].id);
        BW_REQUIRE(history[0].result == MaintenanceResult::done("App exit observed"));
        BW_REQUIRE(m.model->lastQuit() == std::optional<std::string>("Sleeper quit."));

        // A sample whose pid now belongs to another run is left alone.
        Subprocess third = sleeper.start();
        auto moved = test::SleeperApp::sample(third.pid());
        BW_REQUIRE(moved && m.sampled(*moved));
        m.otherRun = true;
        m.model->quit(*moved);
        m.world.run();
        BW_REQUIRE(m.model->quitFailures().at(moved->id()) == "This app could not be asked to quit.");
        BW_REQUIRE(m.model->quitRequests().empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return m.alive(third);
    }));
}

// Which application a process is, is asked again right before its signal:
// a process that no longer is the application its row names is left alone.
TEST(AppModelProcesses, QuitAndForceQuitAskAgainWhichApplicationTheProcessIs) {
    test::SleeperApp sleeper;
    const std::string applications = sleeper.dir / "data/applications";
    ::chmod(applications.c_str(), 0777); // the test's user takes the entry away
    EXPECT_TRUE(test::asUnprivilegedUser([&] {
        sleeper.useEnvironment();
        SleeperModel m(sleeper);
        Subprocess stubborn = sleeper.start(true);
        auto held = test::SleeperApp::sample(stubborn.pid());
        BW_REQUIRE(held && m.sampled(*held));
        m.model->quit(*held);
        m.world.runUntil([] { return false; }, 500);
        BW_REQUIRE(m.model->quitRequests().count(held->id()) == 1);
        auto target = m.model->forceQuitTarget(*held);
        BW_REQUIRE(target);
        Subprocess polite = sleeper.start();
        auto sample = test::SleeperApp::sample(polite.pid());
        BW_REQUIRE(sample && m.sampled(*sample));

        // The entry now starts the program through a launcher that stays.
        std::filesystem::remove(applications + "/sleeper.desktop");
        sleeper.dir.write("data/applications/sleeper.desktop",
                          "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=flock /tmp/l \"" + sleeper.program +
                              "\"\n");
        m.model->quit(*sample);
        m.world.run();
        BW_REQUIRE(m.model->quitFailures().at(sample->id()) == "This app could not be asked to quit.");
        m.model->forceQuit(*target);
        m.world.run();
        BW_REQUIRE(m.model->errorMessage() ==
                   std::optional<std::string>("This app is no longer eligible for Force Quit."));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return m.alive(polite) && m.alive(stubborn);
    }));
}

// A refused Quit or Force Quit keeps its text on the screen's line after its
// row has gone, and drops what it held: no Force Quit is offered for it, and
// when the process ends later for another reason no "… quit." follows.
TEST(AppModelProcesses, ARefusalShowsItsTextAndNoQuitFollowsIt) {
    test::SleeperApp sleeper;
    EXPECT_TRUE(test::asUnprivilegedUser([&] {
        sleeper.useEnvironment();
        enum class Refusal { quitCheck, quitRequest, forceConfirmed, forceRecorded };
        struct Case {
            const char* what;
            Refusal refusal;
            std::string text;
        };
        const std::string notAsked = "This app could not be asked to quit.";
        const std::string notEligible = "This app is no longer eligible for Force Quit.";
        const Case cases[] = {
            {"Quit, another run when checked", Refusal::quitCheck, notAsked},
            {"Quit, another run at the request", Refusal::quitRequest, notAsked},
            {"Force Quit, another program when confirmed", Refusal::forceConfirmed, notEligible},
            {"Force Quit, another program while it was recorded", Refusal::forceRecorded, notEligible},
        };
        auto check = [&](const Case& c) {
            SleeperModel m(sleeper);
            Subprocess app = sleeper.start(true);
            auto sample = test::SleeperApp::sample(app.pid());
            BW_REQUIRE(sample && m.sampled(*sample));
            switch (c.refusal) {
            case Refusal::quitCheck:
                m.otherRun = true;
                m.model->quit(*sample);
                break;
            case Refusal::quitRequest:
                m.runMovesAfter = 1;
                m.model->quit(*sample);
                break;
            case Refusal::forceConfirmed:
            case Refusal::forceRecorded: {
                m.model->quit(*sample);
                m.world.run();
                auto target = m.model->forceQuitTarget(*sample);
                BW_REQUIRE(target && m.model->quitRequests().count(sample->id()) == 1);
                if (c.refusal == Refusal::forceConfirmed) {
                    m.posingAsShell = true;
                    m.model->forceQuit(*target);
                    break;
                }
                m.engine->holding = true;
                m.model->forceQuit(*target);
                m.world.run();
                m.posingAsShell = true;
                m.engine->release();
                m.engine->holding = false;
                break;
            }
            }
            m.world.run();
            BW_REQUIRE(m.model->lastQuit() == c.text);
            // The next pass no longer lists the row.
            m.engine->processList = {};
            m.model->sampleProcesses();
            m.world.run();
            BW_REQUIRE(m.model->lastQuit() == c.text);
            BW_REQUIRE(m.model->quitRequests().empty() && m.model->quitHandles().empty());
            BW_REQUIRE(!m.model->forceQuitTarget(*sample));
            BW_REQUIRE(::kill(app.pid(), SIGKILL) == 0 && app.reap() == SIGKILL);
            m.world.runUntil([] { return false; }, 1'500);
            BW_REQUIRE(m.model->lastQuit() == c.text);
            return true;
        };
        for (const Case& c : cases) {
            if (!check(c)) {
                std::fprintf(stderr, "case: %s\n", c.what);
                return false;
            }
        }
        return true;
    }));
}

// An application that is its launch unit keeps its row through the end of
// its first process: after a Quit that ends only the launcher, the row stands
// on the application's process with its Quit under way and Force Quit
// offered, and the application counts as quit once nothing of the unit is
// left.
TEST(AppModelProcesses, AUnitsRowOutlivesItsFirstProcess) {
    test::StubbornUnitApp unit;
    if (!unit.available()) GTEST_SKIP() << "no cgroup can be made here";
    EXPECT_TRUE(test::asUnprivilegedUser([&] {
        using test::StubbornUnitApp;
        Fixture f;
        // One sampling pass over the unit's processes as they are now.
        auto pass = [&] {
            f.engine->processList = StubbornUnitApp::samples();
            f.model->sampleProcesses();
            f.world.run();
            return f.engine->processList;
        };
        auto eventually = [](const std::function<bool()>& holds) {
            for (int i = 0; i < 300; ++i) {
                if (holds()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        };
        std::optional<ProcessSample> first, next;
        pid_t application = 0;
        BW_REQUIRE(eventually([&] {
            auto samples = pass();
            first = StubbornUnitApp::row(samples);
            for (const auto& s : samples)
                if (s.memoryOwnerPID && test::SleeperApp::ignoresTerm(s.pid)) application = s.pid;
            return first && application && f.model->canQuit(*first);
        }));
        BW_REQUIRE(first->pid == unit.launcher);
        f.model->quit(*first);
        f.world.run();
        BW_REQUIRE(f.model->quitRequests().size() == 1 && f.model->quitFailures().empty());

        // The launcher ends; the application's process stands for the unit.
        BW_REQUIRE(eventually([&] {
            next = StubbornUnitApp::row(pass());
            return !StubbornUnitApp::alive(first->pid) && next && next->pid == application;
        }));
        BW_REQUIRE(f.model->quitRequested(*next));
        auto target = f.model->forceQuitTarget(*next);
        BW_REQUIRE(target);
        // Not quit while the application runs, and a Quit from the row as it
        // stood on the launcher still reaches it.
        f.world.runUntil([] { return false; }, 1'500);
        BW_REQUIRE(!f.model->lastQuit() && f.model->quitRequested(*next));
        f.model->quit(*first);
        f.world.run();
        BW_REQUIRE(f.model->quitFailures().empty() && f.model->quitRequested(*next));
        const std::string key = f.model->watchRowKey(*next);
        BW_REQUIRE(key != next->id() && f.model->watchRowKey(*first) == key && target->id() == key);
        BW_REQUIRE(f.model->quitRequests() == AppModel::TextSet{key});

        f.model->forceQuit(*target);
        BW_REQUIRE(
            f.world.runUntil([&] { return f.model->lastQuit() == std::optional<std::string>("stubborn quit."); }));
        BW_REQUIRE(!StubbornUnitApp::alive(application));
        BW_REQUIRE(f.model->quitRequests().empty() && f.model->quitHandles().empty());
        BW_REQUIRE(f.world.runUntil([&] { return f.model->maintenance().size() == 2; }));
        BW_REQUIRE(f.model->maintenance()[0].result == MaintenanceResult::done("App exit observed"));
        // Gone with its unit, the row is its process's again.
        pass();
        return f.model->watchRowKey(*next) == next->id();
    }));
}

TEST(AppModelProcesses, ForceQuitIsRefusedWithoutAQuitRequestAndInPreview) {
    Fixture f;
    ProcessSample app = sampleOf(3, "App");
    app.bundleID = "org.example.App";
    EXPECT_FALSE(f.model->forceQuitTarget(app));
    f.model->forceQuit(ForceQuitTarget{app, {}});
    f.world.run();
    EXPECT_EQ(f.model->errorMessage(), "This app is no longer eligible for Force Quit.");
    EXPECT_TRUE(f.engine->recorded.empty());
}

} // namespace
} // namespace bw
