#include "system/RunningApps.hpp"

#include "ProcessTestSupport.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Subprocess.hpp"
#include "support/TempDir.hpp"
#include "system/ProcessReader.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>

namespace bw {
namespace {

// An installed application in a private XDG data folder: "myapp" (a copy of
// the system shell) in its own folder, with a helper program (a copy of
// sleep) beside it.
struct AppInDataHome {
    test::TempDir dir;
    test::ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "data").c_str()};
    test::ScopedEnv dataDirs{"XDG_DATA_DIRS", (dir / "none").c_str()};
    std::string folder, app, helper;

    AppInDataHome() {
        folder = dir.mkdir("My App");
        app = folder + "/myapp";
        helper = folder + "/helper";
        std::filesystem::copy_file("/bin/dash", app);
        std::filesystem::copy_file("/bin/sleep", helper);
        std::filesystem::permissions(app, std::filesystem::perms::owner_all);
        std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
        dir.write("data/applications/org.example.MyApp.desktop",
                  "[Desktop Entry]\nType=Application\nName=My App\nExec=\"" + app + "\" %U\n");
    }
    // The application, which starts its helper and waits.
    Subprocess start() const {
        auto child = Subprocess::spawn({app, {"-c", "\"$0\" 30 & wait", helper}, {}, "/"});
        if (!child) throw std::runtime_error("cannot start the application");
        return std::move(child).value();
    }
};

pid_t helperOf(pid_t parent) {
    for (int i = 0; i < 500; ++i) {
        auto pids = ProcessReader::pids();
        for (int32_t pid : pids.value_or(std::vector<int32_t>{})) {
            auto info = ProcessReader::info(pid);
            if (info && info->fields.ppid == parent && info->fields.comm == "helper") return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

TEST(RunningApps, DesktopApplicationIsAnInstanceAndOwnsItsHelper) {
    AppInDataHome installed;
    Subprocess app = installed.start();
    pid_t helper = helperOf(app.pid());
    ASSERT_GT(helper, 0);

    WorkspaceApps apps;
    auto snapshot = apps.snapshot();
    ASSERT_EQ(snapshot.idsByPID.count(app.pid()), 1u);
    EXPECT_EQ(snapshot.idsByPID[app.pid()], "org.example.MyApp");
    EXPECT_EQ(snapshot.idsByPID.count(helper), 0u);
    EXPECT_EQ(apps.runningBundleIDs().count("org.example.MyApp"), 1u);
    const RunningBundle* instance = nullptr;
    for (const auto& i : snapshot.instances) {
        if (i.pid == app.pid()) instance = &i;
    }
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->path, installed.folder);
    EXPECT_EQ(instance->uid, ::getuid());
    EXPECT_EQ(instance->startTicks, ProcFs::readStat(app.pid())->fields.startTicks);

    auto batch = ProcessReader::collectBatch(apps);
    ASSERT_TRUE(batch);
    std::optional<ProcessReading> appReading, helperReading;
    for (const auto& r : batch->readings) {
        if (r.pid == app.pid()) appReading = r;
        if (r.pid == helper) helperReading = r;
    }
    ASSERT_TRUE(appReading && helperReading);
    EXPECT_EQ(appReading->bundleID, "org.example.MyApp");
    EXPECT_EQ(appReading->startedAt, instance->startedAt);
    EXPECT_FALSE(appReading->memoryOwnerPID);
    EXPECT_EQ(helperReading->memoryOwnerPID, app.pid());
    EXPECT_FALSE(helperReading->bundleID);

    EXPECT_EQ(WorkspaceApps::applicationURL("org.example.MyApp"),
              installed.dir.path() + "/data/applications/org.example.MyApp.desktop");
    EXPECT_FALSE(WorkspaceApps::applicationURL("org.example.Missing"));
}

TEST(RunningApps, QuitReachesOnlyTheSampledRun) {
    AppInDataHome installed;
    Subprocess app = installed.start();
    ASSERT_GT(helperOf(app.pid()), 0);
    auto info = ProcessReader::info(app.pid());
    ASSERT_TRUE(info);

    ProcessSample sample;
    sample.pid = app.pid();
    sample.name = "myapp";
    sample.isCurrentUser = true;
    sample.startedAt = ProcessReader::startTime(*info);
    sample.bundleID = "org.example.MyApp";

    ProcessSample otherRun = sample;
    otherRun.startedAt = sample.startedAt.adding(0.000001);
    ProcessSample noBundle = sample;
    noBundle.bundleID.reset();
    ProcessSample otherUser = sample;
    otherUser.isCurrentUser = false;
    ProcessSample otherApp = sample;
    otherApp.bundleID = "org.example.Other";
    for (const auto& refused : {otherRun, noBundle, otherUser, otherApp}) {
        EXPECT_FALSE(WorkspaceApps::quit(refused));
    }
    EXPECT_FALSE(app.exited());

    EXPECT_TRUE(WorkspaceApps::quit(sample));
    ASSERT_TRUE(test::waitForState(app.pid(), "Z"));
    EXPECT_EQ(app.terminate(2.0), SIGTERM);
}

// The process that runs `program` among `pid` and its children, once one
// does (a shell may exec the program or start it as a child).
pid_t runningProgram(pid_t pid, const std::string& program) {
    for (int i = 0; i < 500; ++i) {
        for (int32_t candidate : ProcessReader::pids().value_or(std::vector<int32_t>{})) {
            auto info = ProcessReader::info(candidate);
            if (!info || (candidate != pid && info->fields.ppid != pid)) continue;
            if (ProcFs::executable(candidate).valueOr("") == program) return candidate;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Desktop entries that start a shell or env, of every form, and processes as
// a desktop session has them: a shell running the session's script, an
// interactive shell, and the applications started as the entries say.
TEST(RunningApps, ShellsAreNoApplicationsButThePlainProgramsTheyStartAre) {
    test::TempDir dir;
    test::ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "data").c_str()};
    test::ScopedEnv dataDirs{"XDG_DATA_DIRS", (dir / "none").c_str()};
    std::map<std::string, std::string> programs; // by entry ID
    for (const char* id : {"one", "two", "three", "four"}) {
        programs[id] = dir.mkdir(std::string("App ") + id) + "/" + id;
        std::filesystem::copy_file("/bin/sleep", programs[id]);
        std::filesystem::permissions(programs[id], std::filesystem::perms::owner_all);
    }
    auto entry = [&](const std::string& id, const std::string& exec) {
        dir.write("data/applications/" + id + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec + "\n");
    };
    entry("session", "sh -c \"while :; do sleep 1; done\"");
    entry("terminal", "bash");
    entry("one", "sh -c \"exec '" + programs["one"] + "' 30\"");
    entry("two", "bash -c \"APP=1 '" + programs["two"] + "' 30 %U\"");
    entry("three", "env APP=1 \"" + programs["three"] + "\" 30");
    entry("four", "/usr/bin/env -u HOME \"" + programs["four"] + "\" 30");

    const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + dir.path()};
    auto start = [&](const std::string& program, std::vector<std::string> arguments) {
        auto child = Subprocess::spawn({program, std::move(arguments), environment, "/"});
        if (!child) throw std::runtime_error("cannot start " + program);
        return std::move(child).value();
    };
    const std::string loop = "while :; do sleep 1; done";
    Subprocess sessionShell = start("/bin/sh", {dir.write("session.sh", loop + "\n")});
    Subprocess interactiveShell = start("/bin/bash", {"--norc", "-i", "-c", loop});
    std::vector<Subprocess> apps;
    apps.push_back(start("/bin/sh", {"-c", "exec '" + programs["one"] + "' 30"}));
    apps.push_back(start("/bin/bash", {"-c", "APP=1 '" + programs["two"] + "' 30"}));
    apps.push_back(start("/usr/bin/env", {"APP=1", programs["three"], "30"}));
    apps.push_back(start("/usr/bin/env", {"-u", "HOME", programs["four"], "30"}));
    std::map<std::string, pid_t> running;
    for (size_t i = 0; i < apps.size(); ++i) {
        const std::string id = std::vector<std::string>{"one", "two", "three", "four"}[i];
        running[id] = runningProgram(apps[i].pid(), programs[id]);
        ASSERT_GT(running[id], 0) << id;
    }
    ASSERT_TRUE(test::waitForState(interactiveShell.pid(), "S"));

    auto batch = ProcessReader::collectBatch(WorkspaceApps());
    ASSERT_TRUE(batch);
    std::map<pid_t, std::optional<std::string>> readIDs;
    for (const auto& r : batch->readings) readIDs[r.pid] = r.bundleID;
    auto snapshot = WorkspaceApps().snapshot();
    for (pid_t shell : {sessionShell.pid(), interactiveShell.pid()}) {
        EXPECT_EQ(snapshot.idsByPID.count(shell), 0u) << shell;
        EXPECT_EQ(readIDs.at(shell), std::nullopt) << shell;
    }
    for (const auto& [id, app] : running) {
        EXPECT_EQ(snapshot.idsByPID[app], id);
        EXPECT_EQ(readIDs.at(app), id);
        EXPECT_TRUE(std::any_of(snapshot.instances.begin(), snapshot.instances.end(),
                                [app = app](const RunningBundle& b) { return b.pid == app; }))
            << id;
    }
    EXPECT_EQ(snapshot.idsByPID.size(), running.size());
}

// The processes this program runs within are never its applications, even
// where an entry names their program: its ancestors and its session's leader.
TEST(RunningApps, TheProcessesThisProgramRunsWithinAreNoApplications) {
    AppInDataHome installed;
    Subprocess parent = installed.start();
    const pid_t child = helperOf(parent.pid());
    ASSERT_GT(child, 0);
    EXPECT_EQ(WorkspaceApps().snapshot().idsByPID.count(parent.pid()), 1u);
    EXPECT_EQ(WorkspaceApps(child).snapshot().idsByPID.count(parent.pid()), 0u);

    // A session led by the application, with a helper that is not its child.
    auto leader = spawnDetached({installed.app,
                                 {"-c", "(\"$1\" 30 &); while :; do sleep 1; done", "app", installed.helper},
                                 {"PATH=/usr/bin:/bin"},
                                 "/"});
    ASSERT_TRUE(leader);
    pid_t detached = 0;
    struct Ends {
        const std::vector<const pid_t*> pids;
        ~Ends() {
            for (const pid_t* pid : pids)
                if (*pid > 0) ::kill(*pid, SIGKILL);
        }
    } ends{{&*leader, &detached}};
    for (int i = 0; i < 500 && !detached; ++i) {
        for (int32_t pid : ProcessReader::pids().value_or(std::vector<int32_t>{})) {
            auto info = ProcessReader::info(pid);
            if (info && info->fields.comm == "helper" && ::getsid(pid) == *leader) detached = pid;
        }
        if (!detached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(detached, 0);
    ASSERT_NE(ProcessReader::info(detached)->fields.ppid, *leader);
    EXPECT_EQ(WorkspaceApps().snapshot().idsByPID.count(*leader), 1u);
    EXPECT_EQ(WorkspaceApps(detached).snapshot().idsByPID.count(*leader), 0u);
}

} // namespace
} // namespace bw
