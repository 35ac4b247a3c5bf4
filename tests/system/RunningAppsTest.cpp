#include "system/RunningApps.hpp"

#include "InstalledEntries.hpp"
#include "ProcessTestSupport.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Subprocess.hpp"
#include "platform/Uptime.hpp"
#include "support/AsNobody.hpp"
#include "support/BuildPaths.hpp"
#include "support/TempDir.hpp"
#include "system/ProcessReader.hpp"
#include "system/RunningApplication.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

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

// A desktop in a private XDG data folder: programs as copies of sleep, of the
// shell or of the process shapes helper, under the names Linux desktops ship,
// the desktop entries that start them, and processes started as a desktop
// starts them, each in the launch unit a test gives it. A process's children
// are in its unit, as they are in its cgroup, also once they outlive it.
struct Desktop : test::InstalledEntries {
    struct Units {
        std::mutex mutex;
        std::map<pid_t, std::string> placed;                           // cgroup text by pid
        std::map<std::pair<pid_t, uint64_t>, std::string> inheritedBy; // by run, once found

        std::string of(pid_t pid) {
            std::lock_guard lock(mutex);
            auto stat = ProcFs::readStat(pid);
            if (!stat) return {};
            const auto run = std::pair(pid, stat->fields.startTicks);
            if (auto known = inheritedBy.find(run); known != inheritedBy.end()) return known->second;
            for (pid_t at = pid; at > 1;) {
                if (auto found = placed.find(at); found != placed.end()) {
                    inheritedBy[run] = found->second;
                    return found->second;
                }
                auto up = ProcFs::readStat(at);
                if (!up) break;
                at = up->fields.ppid;
            }
            return {};
        }
        std::vector<int32_t> in(const LaunchUnit& unit) {
            std::vector<int32_t> pids;
            auto all = ProcFs::listPids();
            for (int32_t pid : all ? all->pids : std::vector<int32_t>{}) {
                auto other = launchUnitOf(of(pid));
                if (other && other->name == unit.name) pids.push_back(pid);
            }
            return pids;
        }
    };
    std::shared_ptr<Units> units = std::make_shared<Units>();
    std::vector<Subprocess> children;

    std::string shapes(const std::string& path) { return copy(test::buildPath("BW_PROCESS_SHAPES"), path); }
    static std::string unitLine(const std::string& unit) {
        return "0::/user.slice/user-" + std::to_string(::getuid()) + ".slice/user@" + std::to_string(::getuid()) +
               ".service/app.slice/" + unit + "\n";
    }
    // Starts `program` with `arguments`, placed in `unit` right after its start
    // when one is given.
    pid_t start(const std::string& program, std::vector<std::string> arguments, const std::string& unit = "") {
        auto child = Subprocess::spawn({program, std::move(arguments), {"PATH=/usr/bin:/bin"}, "/"});
        if (!child) throw std::runtime_error("cannot start " + program);
        const pid_t pid = child->pid();
        children.push_back(std::move(child).value());
        if (!unit.empty()) {
            std::lock_guard lock(units->mutex);
            units->placed[pid] = unitLine(unit);
        }
        return pid;
    }
    WorkspaceApps apps(int32_t self = ::getpid()) const {
        WorkspaceApps::UnitProbes probes;
        probes.cgroups = [units = units](const SeenProcess& p) { return units->of(p.pid); };
        probes.processes = [units = units](const LaunchUnit& unit) { return units->in(unit); };
        return WorkspaceApps(self, probes);
    }
};

// The process among `pid` and its descendants that runs `program`, once one
// does; `below`: among its descendants only.
pid_t runningBelow(pid_t pid, const std::string& program, bool below = false) {
    for (int i = 0; i < 500; ++i) {
        for (int32_t candidate : ProcessReader::pids().value_or(std::vector<int32_t>{})) {
            if ((below && candidate == pid) || ProcFs::executable(candidate).valueOr("") != program) continue;
            for (pid_t at = candidate; at > 1;) {
                if (at == pid) return candidate;
                auto up = ProcFs::readStat(at);
                if (!up) break;
                at = up->fields.ppid;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

bool isInstance(const RunningAppsSnapshot& snapshot, pid_t pid) {
    return std::any_of(snapshot.instances.begin(), snapshot.instances.end(),
                       [pid](const RunningBundle& b) { return b.pid == pid; });
}

// What each process is, as the process list, the pass over the process table
// and the re-check before a quit see it: the application named, or none; and
// for a process of a unit's application other than its first, the process
// that stands for the unit (toward which it counts).
struct Row {
    std::string what;
    pid_t pid = 0;
    std::optional<std::string> application;
    pid_t toward = 0;
};

// `all`: the rows name every application listed.
void expectRows(const WorkspaceApps& apps, const std::vector<Row>& rows, bool all = true) {
    auto snapshot = apps.snapshot();
    auto batch = ProcessReader::collectBatch(apps);
    ASSERT_TRUE(batch);
    std::map<pid_t, const ProcessReading*> readings;
    for (const auto& r : batch->readings) readings[r.pid] = &r;
    size_t listed = 0;
    for (const Row& row : rows) {
        ASSERT_GT(row.pid, 0) << row.what;
        auto stat = ProcFs::readStat(row.pid);
        ASSERT_TRUE(stat) << row.what;
        const uint64_t ticks = stat->fields.startTicks;
        auto id = snapshot.idsByPID.find(row.pid);
        EXPECT_EQ(id == snapshot.idsByPID.end() ? std::nullopt : std::optional(id->second), row.application)
            << row.what;
        ASSERT_TRUE(readings.count(row.pid)) << row.what;
        EXPECT_EQ(readings[row.pid]->bundleID, row.application) << row.what;
        EXPECT_EQ(isInstance(snapshot, row.pid), row.application.has_value() && !row.toward) << row.what;
        auto toward = snapshot.countsToward.find(row.pid);
        EXPECT_EQ(toward == snapshot.countsToward.end() ? 0 : toward->second, row.toward) << row.what;
        if (row.toward) EXPECT_EQ(readings[row.pid]->memoryOwnerPID, row.toward) << row.what;
        EXPECT_EQ(apps.instanceOf(row.pid, ticks), row.application) << row.what;
        if (row.application) {
            EXPECT_FALSE(apps.instanceOf(row.pid, ticks + 1)) << row.what;
            ++listed;
        }
    }
    if (all) EXPECT_EQ(snapshot.idsByPID.size(), listed);
}

// Which process is which application, for each kind of entry and launch: an
// entry's own program is its one process; a launcher's entry is its whole
// unit, its first process standing for it and the others counting toward
// it; a terminal's jobs and this program's tool are no one's.
TEST(RunningApps, TheProgramAProcessRunsDecidesWhichApplicationItIs) {
    Desktop d;
    const std::string path = d.dir.path() + "/";
    const std::string uuid = "6f1c5c2e-3b0a-4c55-9a7e-1d2c3b4a5f60";
    // A unit whose shell loop starts its programs one after the other, long
    // after the unit's start: the loop and what it runs are the application.
    const std::string tick = d.program("usr/bin/tick");
    d.entry("loop", "sh -c \"while :; do tick 1; done\"");
    const pid_t loop =
        d.start("/bin/sh", {"-c", "'" + tick + "' 1.5; while :; do '" + tick + "' 30; done"}, "app-gnome-loop-9.scope");
    const uint64_t loopTicks = ProcFs::readStat(loop)->fields.startTicks;

    // Snap: the entry runs a link to snap, which becomes the snap's program in its unit.
    const std::string snap = d.shell("usr/bin/snap");
    std::filesystem::create_directories(path + "snap/bin");
    std::filesystem::create_symlink(snap, path + "snap/bin/firefox");
    d.entry("firefox_firefox", "env BAMF_DESKTOP_FILE_HINT=x " + path + "snap/bin/firefox %u");
    const std::string browser = d.program("snap/firefox/current/usr/lib/firefox/firefox");
    const pid_t snapUserd = d.start(snap, {"-c", "sleep 60; :"}); // snap userd, always running
    const pid_t snapRun = d.start(snap, {"-c", "exec '" + browser + "' 60"}, "snap.firefox.firefox-" + uuid + ".scope");
    // Flatpak: bwrap runs bwrap, which runs the application; a proxy runs beside.
    const std::string flatpak = d.program("usr/bin/flatpak"), bwrap = d.shell("usr/bin/bwrap");
    const std::string proxy = d.program("usr/bin/xdg-dbus-proxy");
    d.entry("org.example.Pad", flatpak + " run --branch=stable --command=pad org.example.Pad @@u %U @@");
    const std::string pad = d.program("flatpak/app/org.example.Pad/files/bin/pad");
    const pid_t flatpakUpdate = d.start(flatpak, {"60"}); // flatpak update in a terminal
    const pid_t sandbox =
        d.start(bwrap, {"-c", "'" + bwrap + "' -c \"'" + pad + "' 60; :\" & '" + proxy + "' 60 & wait"},
                "app-flatpak-org.example.Pad-4242.scope");
    // Launchers that stay while the program runs, in their units and outside.
    const std::string session = d.program("usr/bin/dbus-run-session"), flock = d.shell("usr/bin/flock");
    const std::string foo = d.program("opt/foo/foo"), locked = d.program("opt/locked/locked");
    d.entry("foo", session + " -- " + foo);
    d.entry("locked", flock + " /tmp/l " + locked);
    const pid_t xSession = d.start(session, {"60"}); // the X session's dbus-run-session
    const pid_t lockOutside = d.start(flock, {"-c", "sleep 60; :"});
    const pid_t lockedOutside = d.start(locked, {"60"});
    const pid_t lockInUnit = d.start(flock, {"-c", "'" + locked + "' 60; :"}, "app-gnome-locked-5.scope");
    // A runtime named with arguments, and one program started with two argument lists.
    const std::string electron = d.program("x/electron"), tool = d.program("x/tool");
    d.entry("alpha", electron + " 300");
    d.entry("beta", electron + " 600");
    d.entry("one", tool + " 300 %U");
    d.entry("two", tool + " 600 %U");
    const pid_t electronBeta = d.start(electron, {"600"});
    const pid_t electronOther = d.start(electron, {"900"});
    const pid_t toolTwo = d.start(tool, {"600", "5"});
    const pid_t toolOther = d.start(tool, {"900"});
    // A wrapper script that waits for its program.
    const std::string wrapped = d.program("opt/wrapped/wrapped");
    d.entry("wrapped", d.script("opt/wrapped/start.sh", "'" + wrapped + "' 60\n:"));
    const pid_t wrapper = d.start(path + "opt/wrapped/start.sh", {}, "app-gnome-wrapped-77.scope");
    // 1. A script that starts a helper first, then the viewer, and waits;
    //    and one that becomes its viewer.
    const std::string helperd = d.program("opt/x/helperd"), viewer = d.program("opt/x/viewer");
    d.entry("viewer", d.script("opt/x/start.sh", "'" + helperd + "' 60 &\n'" + viewer + "' 60\nwait"));
    const pid_t viewerScript = d.start(path + "opt/x/start.sh", {}, "app-gnome-viewer-12.scope");
    const std::string viewer2 = d.program("opt/y/viewer2");
    d.entry("viewer2", d.script("opt/y/start.sh", "exec '" + viewer2 + "' 60"));
    const pid_t viewer2Run = d.start(path + "opt/y/start.sh", {}, "app-gnome-viewer2-13.scope");
    // 2. An interpreter's application and its worker.
    const std::string python = d.shell("usr/bin/python3"), worker = d.program("opt/x/worker");
    const std::string appPy = d.script("opt/x/app.py", "'" + worker + "' 60 & wait");
    d.entry("pyapp", python + " " + appPy);
    const pid_t pyApp = d.start(python, {appPy}, "app-gnome-pyapp-3.scope");
    const pid_t pyOther = d.start(python, {d.script("opt/x/other.py", "'" + worker + "' 60 & wait")});
    // 3. An application whose first thread ended, with its child.
    const std::string keeper = d.shapes("opt/keeper/keeper"), keeperChild = d.program("opt/keeper/child");
    d.entry("keeper", keeper + " %U");
    const pid_t keeperRun = d.start(keeper, {"main-thread-exits", keeperChild, "60"}, "app-gnome-keeper-6.scope");
    // 4, 5 and 8. A terminal the menu launched, this program started from
    // it, a job started before, and a program typed in it; this program's
    // own entry and its unit with a helper and the tool in it.
    const std::string xterm = d.shell("usr/bin/xterm"), notes = d.program("usr/bin/notes");
    const std::string own = d.program("opt/brimwell/Brimwell");
    std::filesystem::create_symlink(own, path + "opt/brimwell/brimwell");
    d.entry("debian-xterm", xterm);
    d.entry("notes", notes + " %F");
    d.entry("brimwell", own + " %U");
    const pid_t terminal = d.start(xterm, {"-c", "'" + worker + "' 60 & '" + own + "' 60 & '" + notes + "' 60 & wait"},
                                   "app-gnome-debian\\x2dxterm-41.scope");
    const pid_t brimwellHelper = d.start(worker, {"60"}, "app-gnome-brimwell-1.scope");
    const pid_t mcp = d.start(path + "opt/brimwell/brimwell", {"60"}, "app-gnome-brimwell-1.scope");
    // A second terminal with a job left in it, and a launched program with
    // a child of its own: each leader ends below.
    const pid_t terminal2 = d.start(xterm, {"-c", "'" + worker + "' 60 & wait"}, "app-gnome-debian\\x2dxterm-42.scope");
    const std::string started = d.shell("opt/z/started");
    d.entry("started", d.script("opt/z/start.sh", "exec '" + started + "' -c \"'" + worker + "' 60 & wait\""));
    const pid_t startedRun = d.start(path + "opt/z/start.sh", {}, "app-gnome-started-8.scope");
    // 7. An application image: its runtime stays as the mount server while
    //    the application runs from the mount.
    const std::string image = d.program("Apps/Tool.AppImage"), mounted = d.program("tmp/.mount_Tool/usr/bin/tool");
    {
        std::fstream marked(image, std::ios::in | std::ios::out | std::ios::binary);
        marked.seekp(8);
        marked.write("AI\x02", 3);
    }
    d.entry("toolimage", image + " %U");
    const pid_t mountServer = d.start(image, {"60"});
    const pid_t appRun =
        d.start("/bin/sh", {"-c", "'" + image + "' 60 & '" + mounted + "' 60 & wait"}, "app-gnome-toolimage-7.scope");
    // 8. An application started over D-Bus, in its unit and without one.
    const std::string files = d.shapes("usr/bin/files");
    d.entry("org.example.Files", files + " --new-window %U");
    const pid_t filesService = d.start(files, {"--gapplication-service"},
                                       "app-dbus\\x2d:1.2\\x2dorg.example.Files.slice/"
                                       "dbus-:1.2-org.example.Files@0.service");
    const pid_t filesPlain = d.start(files, {"--gapplication-service"});

    const pid_t browserRun = runningBelow(snapRun, browser), padRun = runningBelow(sandbox, pad);
    const pid_t proxyRun = runningBelow(sandbox, proxy), lockedRun = runningBelow(lockInUnit, locked);
    const pid_t innerBwrap = runningBelow(sandbox, bwrap, true);
    const pid_t wrappedRun = runningBelow(wrapper, wrapped), helperdRun = runningBelow(viewerScript, helperd);
    const pid_t viewerRun = runningBelow(viewerScript, viewer), viewer2Exec = runningBelow(viewer2Run, viewer2);
    const pid_t pyWorker = runningBelow(pyApp, worker), keeperChildRun = runningBelow(keeperRun, keeperChild);
    const pid_t job = runningBelow(terminal, worker), window = runningBelow(terminal, own);
    const pid_t typed = runningBelow(terminal, notes), job2 = runningBelow(terminal2, worker);
    const pid_t startedHelper = runningBelow(startedRun, worker), mountedRun = runningBelow(appRun, mounted);
    const pid_t innerServer = runningBelow(appRun, image);
    ASSERT_TRUE(test::waitForState(keeperRun, "Z"));
    // Looked at once the loop's program of the moment started well after the loop.
    const auto perSecond = static_cast<uint64_t>(ProcFs::clockTicksPerSecond());
    pid_t loopTick = 0;
    for (int i = 0; i < 1000 && !loopTick; ++i) {
        for (int32_t pid : d.units->in(*launchUnitOf(Desktop::unitLine("app-gnome-loop-9.scope")))) {
            auto stat = ProcFs::readStat(pid);
            if (pid != loop && stat && stat->fields.startTicks > loopTicks + perSecond * 5 / 4) loopTick = pid;
        }
        if (!loopTick) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(loopTick, 0);

    const std::vector<Row> rows = {
        {"snap userd", snapUserd, std::nullopt},
        {"the snap's program", browserRun, "firefox_firefox"},
        {"flatpak update", flatpakUpdate, std::nullopt},
        {"bwrap", sandbox, "org.example.Pad"},
        {"the inner bwrap", innerBwrap, "org.example.Pad", sandbox},
        {"the Flatpak application", padRun, "org.example.Pad", sandbox},
        {"xdg-dbus-proxy", proxyRun, "org.example.Pad", sandbox},
        {"the session's dbus-run-session", xSession, std::nullopt},
        {"flock outside a unit", lockOutside, std::nullopt},
        {"flock's program outside its unit", lockedOutside, std::nullopt},
        {"flock in its unit", lockInUnit, "locked"},
        {"flock's program in its unit", lockedRun, "locked", lockInUnit},
        {"electron 600", electronBeta, "beta"},
        {"electron 900", electronOther, std::nullopt},
        {"tool 600 5", toolTwo, "two"},
        {"tool 900", toolOther, std::nullopt},
        {"a wrapper script", wrapper, "wrapped"},
        {"its program", wrappedRun, "wrapped", wrapper},
        {"1: a script starting a helper and the viewer", viewerScript, "viewer"},
        {"1: the helper started first", helperdRun, "viewer", viewerScript},
        {"1: the viewer beside it", viewerRun, "viewer", viewerScript},
        {"1: a script that becomes its viewer", viewer2Exec, "viewer2"},
        {"2: the interpreter with the entry's script", pyApp, "pyapp"},
        {"2: its worker", pyWorker, std::nullopt},
        {"2: the interpreter with another script", pyOther, std::nullopt},
        {"3: an application whose first thread ended", keeperRun, "keeper"},
        {"3: its child", keeperChildRun, std::nullopt},
        {"4: the terminal this program runs in", terminal, std::nullopt},
        {"4: a job in that terminal", job, std::nullopt},
        {"8: a program typed in that terminal", typed, "notes"},
        {"5: this program's window", window, "brimwell"},
        {"5: a helper in this program's unit", brimwellHelper, std::nullopt},
        {"5: this program's tool in its unit", mcp, std::nullopt},
        {"6: a unit's shell loop", loop, "loop"},
        {"6: the program it started last", loopTick, "loop", loop},
        {"another terminal", terminal2, "debian-xterm"},
        {"a job in it", job2, std::nullopt},
        {"a launched program", startedRun, "started"},
        {"its child", startedHelper, "started", startedRun},
        {"7: the image's mount server", mountServer, std::nullopt},
        {"7: the image's mount server in its unit", innerServer, "toolimage", appRun},
        {"7: the application in the mount", mountedRun, "toolimage", appRun},
        {"7: the image's script", appRun, "toolimage"},
        {"8: an application started over D-Bus", filesService, "org.example.Files"},
        {"8: the same without a unit", filesPlain, "org.example.Files"},
    };
    expectRows(d.apps(window), rows);
    // Seen from another process, this program's own window is its tool's kin:
    // a process of its executable, never an application.
    EXPECT_EQ(d.apps(mcp).snapshot().idsByPID.count(window), 0u);

    // Once the first process of a unit ended, what it left is the
    // application still; a terminal's job never is.
    ::kill(terminal2, SIGKILL);
    ::kill(startedRun, SIGKILL);
    for (pid_t ended : {terminal2, startedRun}) {
        for (int i = 0; i < 500 && ProcFs::readStat(ended) && ProcFs::readStat(ended)->fields.ppid > 0; ++i) {
            ::waitpid(ended, nullptr, WNOHANG);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    expectRows(d.apps(window),
               {{"the job the terminal left", job2, std::nullopt},
                {"the child the launched program left", startedHelper, "started"}},
               false);
}

// A process whose program cannot be read (it is not dumpable) is no one's
// application, and its children never stand for it as the parent of a
// process of the same program; in a launcher's unit, the rest of the unit is
// the application; it still keeps its application running and its unit
// from having ended. Unreadable to an ordinary user only, so the look is
// made as nobody.
TEST(RunningApps, AProgramThatCannotBeReadIsNoOnesApplication) {
    Desktop d;
    ::chmod(d.dir.path().c_str(), 0755);
    const std::string vault = d.shapes("opt/vault/vault"), child = d.program("opt/vault/child");
    d.entry("vault", vault + " %U");
    d.entry("unlocker", d.script("opt/vault/unlock.sh", "exec '" + vault + "' nondumpable '" + child + "' 60"));
    for (const char* folder : {"data", "data/applications"}) ::chmod((d.dir / folder).c_str(), 0755);
    const int status = test::exitAsNobody([&] {
        // The child reports what did not hold on its standard error.
        auto failed = [](const std::string& what) {
            std::fprintf(stderr, "as nobody: %s\n", what.c_str());
            return false;
        };
        Desktop& as = d;
        const pid_t inUnit = as.start(vault, {"nondumpable", child, "60"}, "app-gnome-vault-2.scope");
        const pid_t outside = as.start(vault, {"nondumpable", vault, "60"});
        const pid_t launched = as.start(d.dir.path() + "/opt/vault/unlock.sh", {}, "app-gnome-unlocker-3.scope");
        // Each started its child once it made itself not dumpable.
        const pid_t inUnitChild = runningBelow(inUnit, child), outsideChild = runningBelow(outside, vault, true);
        const pid_t launchedChild = runningBelow(launched, child);
        if (!inUnitChild || !outsideChild || !launchedChild) return failed("a child did not start");
        // The parents' programs cannot be read.
        if (ProcFs::executable(inUnit) || ProcFs::executable(outside))
            return failed("a process that is not dumpable can be read");
        auto apps = as.apps();
        bool held = true;
        // What the launcher's unit holds besides the unreadable program is
        // the unit's application; nothing else is anyone's.
        auto expected = [&](pid_t pid) {
            return pid == launchedChild ? std::optional<std::string>("unlocker") : std::nullopt;
        };
        for (const auto& [pid, id] : apps.snapshot().idsByPID)
            if (expected(pid) != id) held = failed("listed " + std::to_string(pid) + " as " + id);
        for (pid_t pid : {inUnit, inUnitChild, outside, outsideChild, launched, launchedChild}) {
            auto stat = ProcFs::readStat(pid);
            if (!stat) held = failed("cannot read " + std::to_string(pid));
            else if (auto id = apps.instanceOf(pid, stat->fields.startTicks); id != expected(pid))
                held = failed("re-checked " + std::to_string(pid) + " as " + id.value_or("none"));
        }
        auto batch = ProcessReader::collectBatch(apps);
        if (!batch) return failed("no pass");
        for (const auto& r : batch->readings)
            if (r.bundleID != expected(r.pid))
                held = failed("the pass read " + std::to_string(r.pid) + " as " + r.bundleID.value_or("none"));
        // Ended, or gone: a process that was reaped or is a zombie.
        auto gone = [](pid_t pid) {
            for (int i = 0; i < 500; ++i) {
                auto stat = ProcFs::readStat(pid);
                if (!stat || stat->fields.state == 'Z') return true;
                ::usleep(10 * 1000);
            }
            return false;
        };
        auto stop = [&](pid_t pid) {
            for (Subprocess& started : as.children)
                if (started.pid() == pid) started.terminate(0.5);
        };
        // An application runs while a process of its unit does, even one
        // whose program cannot be read.
        stop(outside);
        ::kill(inUnitChild, SIGTERM);
        if (!gone(inUnitChild) || !gone(outsideChild)) held = failed("a child runs on");
        if (!apps.runningBundleIDs().count("vault")) held = failed("the vault in its unit is not running");
        // The launcher's Quit signals what it can read; the unit has not
        // ended while the program it cannot read runs, and has once that ends.
        auto unit = launchUnitOf(Desktop::unitLine("app-gnome-unlocker-3.scope"));
        if (!unit) return failed("no unit");
        auto app = UnitApplication::of(*unit, "unlocker", std::make_shared<const WorkspaceApps>(apps));
        if (const size_t signalled = app->signal(SIGTERM); signalled != 1)
            held = failed("Quit signalled " + std::to_string(signalled) + " processes");
        if (!gone(launchedChild)) held = failed("the launched child runs on");
        if (app->ended()) held = failed("the unit ended while its unreadable program runs");
        stop(launched);
        if (!app->ended()) held = failed("the unit did not end with its last process");
        for (Subprocess& started : as.children) started.terminate(0.5);
        return held;
    });
    EXPECT_EQ(status, 0);
}

// A run's cgroups are read until they settle, then passes reuse them; a new
// run under the same pid is read again.
TEST(RunningApps, SettledCgroupsAreReadOncePerRun) {
    Desktop d;
    const std::string tool = d.program("x/tool");
    d.entry("one", tool + " 300");
    const pid_t run = d.start(tool, {"300"});
    WorkspaceApps apps;
    ASSERT_TRUE(ProcessReader::collectBatch(apps));
    const pid_t parent = ::getppid();
    const uint64_t parentTicks = ProcFs::readStat(parent)->fields.startTicks;
    auto table = apps.fromProcessTable();
    ASSERT_TRUE(table && table->needsCgroups);
    // This process's parent started long ago (when it did): its reading settled.
    const double parentAge =
        bootUptime() - static_cast<double>(parentTicks) / static_cast<double>(ProcFs::clockTicksPerSecond());
    if (ProcFs::owner(parent).valueOr(0) == ::getuid() && parentAge > WorkspaceApps::cgroupsSettleSeconds + 1) {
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
