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

namespace bw {
namespace {

// Launchers, wrappers and runtimes of the kinds Linux desktops ship, as copies
// of sleep under their names, and the desktop entries that start them; each
// process is placed in the launch unit a test gives it.
struct Launchers {
    test::TempDir dir;
    test::ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "data").c_str()};
    test::ScopedEnv dataDirs{"XDG_DATA_DIRS", (dir / "none").c_str()};
    std::map<pid_t, std::string> units; // cgroup lines by pid
    std::vector<Subprocess> children;

    // A copy of sleep at `path` below the folder.
    std::string program(const std::string& path) {
        const std::string full = dir.path() + "/" + path;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::filesystem::copy_file("/bin/sleep", full);
        std::filesystem::permissions(full, std::filesystem::perms::owner_all);
        return full;
    }
    void entry(const std::string& id, const std::string& exec) {
        dir.write("data/applications/" + id + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec + "\n");
    }
    // Starts `program` with `arguments`, in `unit` when one is given.
    pid_t start(const std::string& program, std::vector<std::string> arguments, const std::string& unit = "") {
        auto child = Subprocess::spawn({program, std::move(arguments), {"PATH=/usr/bin:/bin"}, "/"});
        if (!child) throw std::runtime_error("cannot start " + program);
        const pid_t pid = child->pid();
        children.push_back(std::move(child).value());
        if (!unit.empty())
            units[pid] = "0::/user.slice/user-" + std::to_string(::getuid()) + ".slice/user@" +
                         std::to_string(::getuid()) + ".service/app.slice/" + unit + "\n";
        // Start times in ticks must tell the processes of one unit apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return pid;
    }
    WorkspaceApps apps(int32_t self = ::getpid()) const {
        return WorkspaceApps(self, [units = units](const SeenProcess& p) {
            auto found = units.find(p.pid);
            return found == units.end() ? std::string() : found->second;
        });
    }
};

bool isInstance(const RunningAppsSnapshot& snapshot, pid_t pid) {
    return std::any_of(snapshot.instances.begin(), snapshot.instances.end(),
                       [pid](const RunningBundle& b) { return b.pid == pid; });
}

// Which process is which application, for each kind of entry: only the
// application's own process is listed, as the process list and the re-check
// before a quit see it.
TEST(RunningApps, OnlyTheApplicationsOwnProcessIsTheApplication) {
    Launchers l;
    const std::string uuid = "6f1c5c2e-3b0a-4c55-9a7e-1d2c3b4a5f60";
    // A Snap entry runs a link to snap; the browser runs in the snap's unit.
    const std::string snap = l.program("usr/bin/snap");
    std::filesystem::create_directories(l.dir.path() + "/snap/bin");
    std::filesystem::create_symlink(snap, l.dir.path() + "/snap/bin/firefox");
    l.entry("firefox_firefox", "env BAMF_DESKTOP_FILE_HINT=x " + l.dir.path() + "/snap/bin/firefox %u");
    const std::string browser = l.program("snap/firefox/current/usr/lib/firefox/firefox");
    // A Flatpak entry runs flatpak; the application runs in its unit, in a sandbox.
    const std::string flatpak = l.program("usr/bin/flatpak"), bwrap = l.program("usr/bin/bwrap");
    l.entry("org.example.Pad", flatpak + " run --branch=stable --command=pad org.example.Pad @@u %U @@");
    const std::string pad = l.program("flatpak/app/org.example.Pad/files/bin/pad");
    // Programs that stay while running the entry's program.
    const std::string session = l.program("usr/bin/dbus-run-session"), lock = l.program("usr/bin/flock");
    const std::string foo = l.program("opt/foo/foo"), locked = l.program("opt/locked/locked");
    l.entry("foo", session + " -- " + foo);
    l.entry("locked", lock + " /tmp/l " + locked);
    // A shared runtime, and one program started with two argument lists.
    const std::string electron = l.program("x/electron"), tool = l.program("x/tool");
    l.entry("alpha", electron + " 300");
    l.entry("beta", electron + " 600");
    l.entry("one", tool + " 300 %U");
    l.entry("two", tool + " 600 %U");
    // A wrapper script that waits for its program.
    const std::string wrapped = l.program("opt/wrapped/wrapped");
    const std::string script = l.dir.write("opt/wrapped/start.sh", "#!/bin/sh\n'" + wrapped + "' 600\n");
    ::chmod(script.c_str(), 0755);
    l.entry("wrapped", script);
    // This program's own executable, with an entry as a packaged install has.
    const std::string own = l.program("opt/brimwell/Brimwell");
    std::filesystem::create_symlink(own, l.dir.path() + "/opt/brimwell/brimwell");
    l.entry("brimwell", own + " %U");

    const pid_t snapHelper = l.start(snap, {"600"}); // snap userd, always running
    const pid_t snapRun = l.start(snap, {"600"}, "snap.firefox.firefox-" + uuid + ".scope");
    const pid_t firefox = l.start(browser, {"600"}, "snap.firefox.firefox-" + uuid + ".scope");
    const pid_t flatpakUpdate = l.start(flatpak, {"600"}); // flatpak update in a terminal
    const pid_t sandbox = l.start(bwrap, {"600"}, "app-flatpak-org.example.Pad-4242.scope");
    const pid_t padRun = l.start(pad, {"600"}, "app-flatpak-org.example.Pad-4242.scope");
    const pid_t xSession = l.start(session, {"600"}); // the X session's dbus-run-session
    const pid_t lockRun = l.start(lock, {"600"});
    const pid_t lockedRun = l.start(locked, {"600"});
    const pid_t electronBeta = l.start(electron, {"600"});
    const pid_t toolTwo = l.start(tool, {"600", "5"});
    const pid_t toolOther = l.start(tool, {"900"});
    const pid_t wrapper = l.start("/bin/sh", {"-c", "'" + wrapped + "' 600; :"}, "app-gnome-wrapped-77.scope");
    const pid_t window = l.start(own, {"600"});
    const pid_t mcp = l.start(l.dir.path() + "/opt/brimwell/brimwell", {"600"});
    pid_t wrappedRun = 0;
    for (int i = 0; i < 500 && !wrappedRun; ++i) {
        wrappedRun = runningProgram(wrapper, wrapped);
        if (wrappedRun == wrapper) wrappedRun = 0;
    }
    ASSERT_GT(wrappedRun, 0);
    l.units[wrappedRun] = l.units[wrapper];

    const std::map<pid_t, std::string> expected = {
        {firefox, "firefox_firefox"}, {padRun, "org.example.Pad"}, {toolTwo, "two"},
        {wrappedRun, "wrapped"},      {window, "brimwell"},
    };
    auto apps = l.apps(window);
    auto snapshot = apps.snapshot();
    auto batch = ProcessReader::collectBatch(apps);
    ASSERT_TRUE(batch);
    std::map<pid_t, std::optional<std::string>> readIDs;
    for (const auto& r : batch->readings) readIDs[r.pid] = r.bundleID;
    for (const auto& [pid, id] : expected) {
        EXPECT_EQ(snapshot.idsByPID[pid], id) << id;
        EXPECT_TRUE(isInstance(snapshot, pid)) << id;
        EXPECT_EQ(readIDs[pid], id) << id;
        const uint64_t ticks = ProcFs::readStat(pid)->fields.startTicks;
        EXPECT_EQ(apps.instanceOf(pid, ticks), id) << id;
        EXPECT_FALSE(apps.instanceOf(pid, ticks + 1)) << id;
    }
    for (pid_t other : {snapHelper, snapRun, flatpakUpdate, sandbox, xSession, lockRun, lockedRun, electronBeta,
                        toolOther, wrapper, mcp}) {
        EXPECT_EQ(snapshot.idsByPID.count(other), 0u) << ProcFs::executable(other).valueOr("?");
        EXPECT_EQ(readIDs[other], std::nullopt) << ProcFs::executable(other).valueOr("?");
    }
    EXPECT_EQ(snapshot.idsByPID.size(), expected.size());
    // Seen from another process, this program's own window is its tool's kin:
    // a process of its executable, never an application.
    EXPECT_EQ(l.apps(mcp).snapshot().idsByPID.count(window), 0u);
}

// A run's cgroups are read until they settle, then passes reuse them; a new
// run under the same pid is read again.
TEST(RunningApps, SettledCgroupsAreReadOncePerRun) {
    Launchers l;
    const std::string tool = l.program("x/tool");
    l.entry("one", tool + " 300");
    const pid_t run = l.start(tool, {"300"});
    WorkspaceApps apps;
    ASSERT_TRUE(ProcessReader::collectBatch(apps));
    const pid_t parent = ::getppid();
    const uint64_t parentTicks = ProcFs::readStat(parent)->fields.startTicks;
    auto table = apps.fromProcessTable();
    ASSERT_TRUE(table && table->needsCgroups);
    // This process's parent started long ago: its reading settled.
    if (ProcFs::owner(parent).valueOr(0) == ::getuid()) {
        EXPECT_GT(apps.settledRuns(), 0u);
        EXPECT_FALSE(table->needsCgroups(parent, parentTicks));
    }
    EXPECT_TRUE(table->needsCgroups(parent, parentTicks + 1));
    // A run younger than the settling time is read at every pass.
    const uint64_t runTicks = ProcFs::readStat(run)->fields.startTicks;
    EXPECT_TRUE(table->needsCgroups(run, runTicks));
    // Passes that reuse settled readings see what a first look sees.
    auto again = ProcessReader::collectBatch(apps);
    ASSERT_TRUE(again);
    EXPECT_EQ(WorkspaceApps().snapshot().idsByPID, apps.snapshot().idsByPID);
    std::optional<std::string> readID;
    for (const auto& r : again->readings)
        if (r.pid == run) readID = r.bundleID;
    EXPECT_EQ(readID, "one");
}

} // namespace
} // namespace bw
