// Applications launched in a unit, in real cgroups made as a desktop makes
// them: listed as their whole unit while any of it runs, and ended as a
// whole, never touching a process outside the unit.

#include "InstalledEntries.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Uptime.hpp"
#include "support/Flock.hpp"
#include "support/RealUnits.hpp"
#include "support/TempDir.hpp"
#include "system/ProcessReader.hpp"
#include "system/RunningApplication.hpp"
#include "system/RunningApps.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <unordered_map>

namespace bw {
namespace {

// Installed programs and entries, in a home of their own.
struct UnitsDesktop : test::InstalledEntries {
    test::ScopedEnv home{"HOME", dir.path().c_str()};
};

// The unit a desktop launches the entry in, the nth time.
std::string unitName(const std::string& entry, int n) {
    return "app-gnome-" + entry + "-" + std::to_string(n) + ".scope";
}

bool eventually(const std::function<bool()>& holds, int milliseconds = 5000) {
    for (int i = 0; i < milliseconds / 10; ++i) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return holds();
}

// The live process that runs `program` (each program here is a copy of its
// own), once one does.
pid_t runningProgram(const std::string& program) {
    pid_t found = 0;
    eventually([&] {
        for (int32_t pid : ProcessReader::pids().value_or(std::vector<int32_t>{})) {
            auto stat = ProcFs::readStat(pid);
            if (stat && stat->fields.state != 'Z' && ProcFs::executable(pid).valueOr("") == program) found = pid;
        }
        return found != 0;
    });
    return found;
}

bool alive(pid_t pid) {
    auto stat = ProcFs::readStat(pid);
    return stat && stat->fields.state != 'Z';
}

// How one launch is listed: the application its processes carry, the one
// that stands for it, and which of the processes are no part of it.
struct Launch {
    std::string what;
    std::string id;                 // the entry; empty: no application
    pid_t row = 0;                  // the process that stands for it
    std::vector<pid_t> members;     // its other processes
    std::vector<pid_t> spared = {}; // in the unit, but not the application's
};

void expectListed(const WorkspaceApps& apps, const Launch& launch) {
    const auto snapshot = apps.snapshot();
    auto batch = ProcessReader::collectBatch(apps);
    ASSERT_TRUE(batch) << launch.what;
    std::map<pid_t, ProcessReading> read;
    for (const auto& r : batch->readings) read[r.pid] = r;
    auto idOf = [&](pid_t pid) -> std::optional<std::string> {
        auto found = snapshot.idsByPID.find(pid);
        return found == snapshot.idsByPID.end() ? std::nullopt : std::optional(found->second);
    };
    ASSERT_GT(launch.row, 0) << launch.what;
    EXPECT_EQ(idOf(launch.row), launch.id) << launch.what;
    EXPECT_EQ(read[launch.row].bundleID, launch.id) << launch.what;
    const bool instance = std::any_of(snapshot.instances.begin(), snapshot.instances.end(),
                                      [&](const RunningBundle& b) { return b.pid == launch.row && b.unit; });
    EXPECT_TRUE(instance) << launch.what;
    for (pid_t member : launch.members) {
        ASSERT_GT(member, 0) << launch.what;
        EXPECT_EQ(idOf(member), launch.id) << launch.what << ": " << member;
        EXPECT_EQ(read[member].bundleID, launch.id) << launch.what << ": " << member;
        EXPECT_EQ(read[member].memoryOwnerPID, launch.row) << launch.what << ": " << member;
        EXPECT_EQ(apps.instanceOf(member, ProcFs::readStat(member)->fields.startTicks), launch.id) << launch.what;
    }
    for (pid_t other : launch.spared) EXPECT_NE(idOf(other), launch.id) << launch.what << ": " << other;
    EXPECT_TRUE(apps.runningBundleIDs().count(launch.id)) << launch.what;
}

// The unit a listed row stands for.
std::optional<LaunchUnit> unitOfRow(const WorkspaceApps& apps, pid_t row) {
    for (const RunningBundle& b : apps.snapshot().instances)
        if (b.pid == row && b.unit) return *b.unit;
    return std::nullopt;
}

// Quit of a unit's application: every process of it ends, what is spared in
// it and every process outside it runs on, and it counts as ended only then.
void expectQuitEndsTheUnit(test::RealUnits& units, const WorkspaceApps& apps, const Launch& launch,
                           const std::vector<pid_t>& outside) {
    auto unit = unitOfRow(apps, launch.row);
    ASSERT_TRUE(unit) << launch.what;
    auto app = UnitApplication::of(*unit, launch.id, std::make_shared<const WorkspaceApps>(apps));
    RunningApplication running;
    running.pid = launch.row;
    running.bundleID = launch.id;
    running.unit = app;
    EXPECT_FALSE(running.isTerminated()) << launch.what;
    EXPECT_TRUE(app->stands()) << launch.what;
    EXPECT_TRUE(running.terminate()) << launch.what;
    std::vector<pid_t> ending = launch.members;
    ending.push_back(launch.row);
    EXPECT_TRUE(eventually([&] {
        units.reap();
        return std::none_of(ending.begin(), ending.end(), alive);
    })) << launch.what;
    EXPECT_TRUE(eventually([&] { return running.isTerminated(); })) << launch.what;
    for (pid_t pid : launch.spared) EXPECT_TRUE(alive(pid)) << launch.what << ": spared " << pid;
    for (pid_t pid : outside) EXPECT_TRUE(alive(pid)) << launch.what << ": outside " << pid;
}

TEST(RunningAppUnits, ALaunchersApplicationIsItsWholeUnit) {
    test::RealUnits units;
    if (!units.available()) GTEST_SKIP() << "no cgroup can be made here";
    UnitsDesktop d;
    const std::string base = d.dir.path() + "/";

    // A late start: the launcher starts its application 11 s after it.
    const std::string late = d.program("opt/late/late");
    d.entry("late", d.script("opt/late/start.sh", "sleep 11\nexec '" + late + "' 60"));
    const pid_t lateLauncher = units.start(unitName("late", 1), base + "opt/late/start.sh", {});

    // 1. Leftovers: a script that starts its program and a worker and exits.
    const std::string app7 = d.program("opt/quick/app7"), worker7 = d.program("opt/quick/worker7");
    d.entry("quick", d.script("opt/quick/start.sh", "'" + app7 + "' 60 &\nsetsid '" + worker7 + "' 60 &\nexit 0"));
    const pid_t quickScript = units.start(unitName("quick", 2), base + "opt/quick/start.sh", {});
    const pid_t worker7Outside = units.startOutside(worker7, {"60"});
    // 1. A helper started first, then the viewer, and the script exits.
    const std::string helperd = d.program("opt/x/helperd"), viewer = d.program("opt/x/viewer");
    d.entry("viewer", d.script("opt/x/start.sh", "'" + helperd + "' 60 &\n'" + viewer + "' 60 &\nexit 0"));
    units.start(unitName("viewer", 3), base + "opt/x/start.sh", {});
    // 2. A splash: the launcher sleeps before it starts the application.
    const std::string splashed = d.program("opt/splash/app"), pause = d.program("opt/splash/pause");
    d.entry("splash", d.script("opt/splash/start.sh", "'" + pause + "' 30\nexec '" + splashed + "' 60"));
    const pid_t splashScript = units.start(unitName("splash", 4), base + "opt/splash/start.sh", {});
    // 3. A process of the unit that becomes another entry's program.
    const std::string notes = d.program("usr/bin/notes"), editor = d.program("opt/ed/editor");
    d.entry("notes", notes + " %F");
    d.entry("ed", d.script("opt/ed/start.sh", "('" + editor + "' 60 &)\nsleep 0.2\nexec '" + notes + "' 60"));
    const pid_t edScript = units.start(unitName("ed", 5), base + "opt/ed/start.sh", {});
    // 4. dbus-run-session keeps its bus daemon beside the application.
    const std::string session = d.shell("usr/bin/dbus-run-session"), bus = d.program("usr/bin/dbus-daemon");
    const std::string foo = d.program("opt/foo/foo");
    d.entry("foo", session + " -- " + foo);
    const pid_t sessionRun =
        units.start(unitName("foo", 6), session, {"-c", "'" + bus + "' 60 & '" + foo + "' 60 & wait"});
    // 4. A Flatpak-style unit: bwrap runs bwrap, which runs the application; a proxy beside.
    const std::string flatpak = d.program("usr/bin/flatpak"), bwrap = d.shell("usr/bin/bwrap");
    const std::string proxy = d.program("usr/bin/xdg-dbus-proxy");
    const std::string pad = d.program("flatpak/app/org.example.Pad/files/bin/pad");
    d.entry("org.example.Pad", flatpak + " run --branch=stable --command=pad org.example.Pad @@u %U @@");
    const pid_t sandbox = units.start("app-flatpak-org.example.Pad-4242.scope", bwrap,
                                      {"-c", "'" + bwrap + "' -c \"'" + pad + "' 60\" & '" + proxy + "' 60 & wait"});
    // 4. The office suite: oosplash stays beside soffice.bin.
    const std::string oosplash = d.shell("opt/office/program/oosplash");
    const std::string soffice = d.program("opt/office/program/soffice.bin");
    d.entry("writer", d.script("usr/bin/office", "exec '" + oosplash + "' \"$@\"") + " --writer %U");
    const pid_t splashRun = units.start(unitName("writer", 7), oosplash, {"-c", "'" + soffice + "' 60; :"});
    // 5. This program's own unit: its window and a helper.
    const std::string own = d.program("opt/brimwell/Brimwell"), ownHelper = d.program("opt/brimwell/helper");
    d.entry("brimwell", d.script("opt/brimwell/start.sh", "exec '" + own + "' 60"));
    const pid_t window = units.start(unitName("brimwell", 8), own, {"60"});
    const pid_t ownHelperRun = units.start(unitName("brimwell", 8), ownHelper, {"60"});
    // 6. A terminal, a job typed in it with nohup, and another entry's program typed in it.
    const std::string xterm = d.shell("usr/bin/xterm"), job = d.program("usr/bin/job");
    d.entry("debian-xterm", xterm);
    const pid_t terminal = units.start("app-gnome-debian\\x2dxterm-9.scope", xterm,
                                       {"-c", "nohup '" + job + "' 60 >/dev/null 2>&1 & '" + notes + "' 61 & wait"});
    // 7. An interpreter with a relative script, in its folder and in another.
    const std::string python = d.shell("usr/bin/python3");
    const std::string fooFolder = d.dir.mkdir("opt/pyfoo"), mine = d.dir.mkdir("projects/mine");
    d.dir.write("opt/pyfoo/main.py", "sleep 60\n");
    d.dir.write("projects/mine/main.py", "sleep 60\n");
    d.entry("pyfoo", python + " main.py", "Path=" + fooFolder + "\n");
    const pid_t pyMine = units.startOutside(python, {"main.py"}, mine);
    const pid_t pyFoo = units.start(unitName("pyfoo", 10), python, {"main.py"}, fooFolder);
    // 8. Wrappers named first.
    std::vector<std::pair<std::string, pid_t>> wrapped; // entry, wrapper process
    std::map<std::string, std::string> wrappedApps;
    int n = 20;
    for (const auto& [wrapper, options] : std::vector<std::pair<std::string, std::string>>{
             {"systemd-inhibit", "--what=idle "}, {"optirun", ""}, {"ssh-agent", ""}, {"unshare", "--fork "}}) {
        const std::string path = d.shell("usr/bin/" + wrapper), program = d.program("opt/" + wrapper + "/app");
        d.entry("w-" + wrapper, path + " " + options + program + " %U");
        wrappedApps[wrapper] = program;
        wrapped.emplace_back(wrapper,
                             units.start(unitName("w\\x2d" + wrapper, ++n), path, {"-c", "'" + program + "' 60; :"}));
    }

    const pid_t app7Run = runningProgram(app7), worker7Run = runningProgram(worker7);
    const pid_t helperdRun = runningProgram(helperd), viewerRun = runningProgram(viewer);
    const pid_t pauseRun = runningProgram(pause), editorRun = runningProgram(editor);
    const pid_t busRun = runningProgram(bus), fooRun = runningProgram(foo);
    const pid_t padRun = runningProgram(pad), proxyRun = runningProgram(proxy), sofficeRun = runningProgram(soffice);
    const pid_t jobRun = runningProgram(job);
    ASSERT_TRUE(eventually([&] {
        units.reap();
        return !alive(quickScript) && alive(worker7Outside);
    }));
    // The inner bwrap: the process of the bwrap copy that is not the first.
    pid_t innerBwrap = 0;
    eventually([&] {
        for (int32_t pid : ProcessReader::pids().value_or(std::vector<int32_t>{}))
            if (pid != sandbox && ProcFs::executable(pid).valueOr("") == bwrap) innerBwrap = pid;
        return innerBwrap != 0;
    });
    // The notes the terminal started, and the one the editor's script became.
    pid_t typedNotes = 0;
    eventually([&] {
        for (int32_t pid : ProcessReader::pids().value_or(std::vector<int32_t>{}))
            if (pid != edScript && ProcFs::executable(pid).valueOr("") == notes) typedNotes = pid;
        return typedNotes != 0 && ProcFs::executable(edScript).valueOr("") == notes;
    });

    const WorkspaceApps apps(window);
    const std::vector<Launch> launches = {
        {"1: leftovers after the script ended", "quick", app7Run, {worker7Run}},
        {"1: a helper started first", "viewer", helperdRun, {viewerRun}},
        {"2: a splash", "splash", splashScript, {pauseRun}},
        {"3: a process that became another entry's program", "ed", editorRun, {}, {edScript}},
        {"4: dbus-run-session", "foo", sessionRun, {busRun, fooRun}},
        {"4: a Flatpak-style unit", "org.example.Pad", sandbox, {innerBwrap, padRun, proxyRun}},
        {"4: oosplash beside soffice.bin", "writer", splashRun, {sofficeRun}},
    };
    for (const Launch& launch : launches) expectListed(apps, launch);
    for (const auto& [wrapper, run] : wrapped)
        expectListed(apps, {"8: " + wrapper, "w-" + wrapper, run, {runningProgram(wrappedApps[wrapper])}});

    const auto snapshot = apps.snapshot();
    auto idOf = [&](pid_t pid) -> std::optional<std::string> {
        auto found = snapshot.idsByPID.find(pid);
        return found == snapshot.idsByPID.end() ? std::nullopt : std::optional(found->second);
    };
    // 3. The process that became another entry's program is that entry's.
    EXPECT_EQ(idOf(edScript), "notes");
    // 5. This program's unit: its window carries no application; the other
    // process is listed under the entry, and nothing in the unit is ended
    // from here.
    EXPECT_EQ(idOf(window), std::nullopt);
    EXPECT_EQ(idOf(ownHelperRun), "brimwell");
    EXPECT_EQ(apps.instanceOf(window, ProcFs::readStat(window)->fields.startTicks), std::nullopt);
    EXPECT_TRUE(std::any_of(snapshot.instances.begin(), snapshot.instances.end(), [&](const RunningBundle& b) {
        return b.pid == ownHelperRun && b.unit && b.withThisProgram;
    }));
    auto ownUnit = launchUnitOf(ProcFs::RunDir::open(window)->cgroups().value_or(""));
    ASSERT_TRUE(ownUnit);
    EXPECT_FALSE(apps.unitStands(*ownUnit, "brimwell"));
    EXPECT_EQ(apps.signalUnit(*ownUnit, "brimwell", SIGTERM), 0u);
    // 6. The terminal is its program's process; its jobs are no one's, and
    // another entry's program typed in it is that entry's.
    EXPECT_EQ(idOf(terminal), "debian-xterm");
    EXPECT_EQ(idOf(jobRun), std::nullopt);
    EXPECT_EQ(idOf(typedNotes), "notes");
    // 7. The relative script counts in the entry's folder only.
    EXPECT_EQ(idOf(pyFoo), "pyfoo");
    EXPECT_EQ(idOf(pyMine), std::nullopt);

    // Quit ends each unit whole and nothing outside it.
    const std::vector<pid_t> outside = {worker7Outside, pyMine, window, ownHelperRun, terminal, jobRun, typedNotes};
    for (const Launch& launch : launches) expectQuitEndsTheUnit(units, apps, launch, outside);
    EXPECT_FALSE(runningProgram(splashed) && alive(runningProgram(splashed))) << "the splashed application started";
    // 6. The terminal's Quit ends the terminal alone.
    ASSERT_TRUE(ProcFs::signalRun(terminal, ProcFs::readStat(terminal)->fields.startTicks, SIGTERM));
    EXPECT_TRUE(eventually([&] {
        units.reap();
        return !alive(terminal);
    }));
    EXPECT_TRUE(alive(jobRun));
    EXPECT_TRUE(alive(typedNotes));

    // A unit name used again: an autostart service restarted is listed anew.
    const std::string agent = d.program("opt/agent/agent");
    d.entry("agent", d.script("opt/agent/start.sh", "exec '" + agent + "' 60"));
    const std::string service = "app-agent@autostart.service";
    const pid_t firstRun = units.start(service, base + "opt/agent/start.sh", {});
    ASSERT_TRUE(eventually([&] { return WorkspaceApps(window).snapshot().idsByPID.count(firstRun) == 1; }));
    units.remove(service);
    units.reap();
    const pid_t secondRun = units.start(service, base + "opt/agent/start.sh", {});
    ASSERT_TRUE(eventually([&] { return ProcFs::executable(secondRun).valueOr("") == agent; }));
    expectListed(apps, {"a unit name used again", "agent", secondRun, {}});

    // A late start is its unit's application too.
    const pid_t lateRun = runningProgram(late);
    ASSERT_EQ(lateRun, lateLauncher);
    expectListed(apps, {"4: a late start", "late", lateRun, {}});
}

// Every question about a unit (the list, "is it running?", Quit, the
// ended check) reads it one way: every cgroup below it, whatever its name,
// read whole and afresh; what another entry names, this program's own and
// what runs below them stand apart; an entry's own program stays its
// application beside entries that wrap it.
TEST(RunningAppUnits, EveryQuestionReadsAUnitOneWay) {
    test::RealUnits units;
    if (!units.available()) GTEST_SKIP() << "no cgroup can be made here";
    UnitsDesktop d;
    const std::string base = d.dir.path() + "/";
    auto idsOf = [](const WorkspaceApps& apps) { return apps.snapshot().idsByPID; };
    auto idOf = [](const std::unordered_map<int32_t, std::string>& ids, pid_t pid) -> std::optional<std::string> {
        auto found = ids.find(pid);
        return found == ids.end() ? std::nullopt : std::optional(found->second);
    };

    // 1. A program with entries that wrap it (env, nice, a shell's exec)
    // beside its own entry: in its own unit, in a wrapping entry's unit
    // and outside any unit, never without an entry.
    const std::string viewer = d.program("opt/v/viewer");
    d.entry("viewer", viewer + " %f");
    d.entry("a-env-viewer", "env FOO=1 " + viewer + " %f");
    d.entry("a-nice-viewer", "nice -n 5 " + viewer);
    d.entry("a-sh-viewer", "sh -c \"exec '" + viewer + "'\"");
    const pid_t viewerInUnit = units.start(unitName("viewer", 1), viewer, {"60"});
    const pid_t viewerInEnvUnit = units.start(unitName("a\\x2denv\\x2dviewer", 2), viewer, {"60"});
    const pid_t viewerOutside = units.startOutside(viewer, {"60"});
    // 2. A wrapper's entry whose program runs outside any unit.
    const std::string optirun = d.shell("usr/bin/optirun"), game = d.program("opt/game/game");
    d.entry("game", optirun + " " + game + " %U");
    const pid_t gameOutside = units.startOutside(game, {"60"});
    // 3. A Snap's application in its unit.
    const std::string webby = d.script("snap/bin/webby", "exec sleep \"$@\"");
    d.entry("webby_webby", webby + " %U");
    const pid_t webbyRun =
        units.start("snap.webby.webby-0c1d7e1a-5a4b-4d3c-9e2f-1a2b3c4d5e6f.scope", "/bin/sleep", {"60"});
    // 4. Processes in cgroups below a unit: named like units, six deep.
    const std::string tool = d.program("opt/deep/tool");
    d.entry("deep", d.script("opt/deep/start.sh", "exec '" + tool + "' \"$@\""));
    const std::string deep = unitName("deep", 3);
    const pid_t deepRow = units.start(deep, tool, {"60"});
    const pid_t inService = units.start(deep + "/payload.service", tool, {"61"});
    const pid_t inScope = units.start(deep + "/x.scope", tool, {"62"});
    const pid_t sixDeep = units.start(deep + "/a/b/c/d/e/f", tool, {"63"});
    // 5. A terminal started through a script: the script becomes the
    // terminal, which another entry names; a nohup job and a plain job are
    // typed in it.
    const std::string xterm = d.shell("usr/bin/xterm"), job = d.program("usr/bin/job"),
                      typed = d.program("usr/bin/typed");
    d.entry("debian-xterm", xterm);
    d.entry("debian-uxterm", d.script("usr/bin/uxterm", "exec '" + xterm + "' -c \"nohup '" + job +
                                                            "' 60 >/dev/null 2>&1 & '" + typed + "' 60 & wait\""));
    const pid_t uxterm = units.start("app-gnome-debian\\x2duxterm-4.scope", base + "usr/bin/uxterm", {});
    // 6. This program started inside an editor's unit, from the editor's
    // terminal, with a helper of its own.
    const std::string editor = d.program("opt/code/editor"), shell = d.shell("opt/code/shell");
    const std::string self = d.shell("opt/brimwell/Brimwell"), selfHelper = d.program("opt/brimwell/helper");
    d.entry("code", d.script("opt/code/start.sh", "exec '" + editor + "' \"$@\""));
    const std::string code = unitName("code", 5);
    const pid_t editorRun = units.start(code, base + "opt/code/start.sh", {"60"});
    const pid_t terminalShell =
        units.start(code, shell, {"-c", "'" + self + "' -c \"'" + selfHelper + "' 60 & wait\" & wait"});
    // 7. A unit whose first process is moved out after it was listed.
    const std::string mover = d.program("opt/move/mover"), stayer = d.program("opt/move/stayer");
    d.entry("mover", d.script("opt/move/start.sh", "exec '" + mover + "' \"$@\""));
    const std::string moving = unitName("mover", 6);
    const pid_t moved = units.start(moving, mover, {"60"});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const pid_t stays = units.start(moving, stayer, {"60"});

    const pid_t jobRun = runningProgram(job), typedRun = runningProgram(typed);
    const pid_t selfRun = runningProgram(self), selfHelperRun = runningProgram(selfHelper);
    ASSERT_TRUE(jobRun && typedRun && selfRun && selfHelperRun);
    ASSERT_TRUE(eventually([&] { return ProcFs::executable(uxterm).valueOr("") == xterm; }));
    const WorkspaceApps apps(selfRun);
    const auto ids = idsOf(apps);
    const auto snapshot = apps.snapshot();
    auto rowOf = [&](pid_t pid) {
        return std::find_if(snapshot.instances.begin(), snapshot.instances.end(),
                            [&](const RunningBundle& b) { return b.pid == pid; });
    };

    // 1.
    EXPECT_EQ(idOf(ids, viewerInUnit), "viewer");
    EXPECT_EQ(idOf(ids, viewerInEnvUnit), "a-env-viewer");
    EXPECT_EQ(idOf(ids, viewerOutside), "viewer");
    for (pid_t run : {viewerInUnit, viewerInEnvUnit, viewerOutside}) EXPECT_NE(rowOf(run), snapshot.instances.end());
    // 2. and 3.
    const auto running = apps.runningBundleIDs();
    EXPECT_TRUE(running.count("game"));
    EXPECT_EQ(idOf(ids, gameOutside), std::nullopt);
    EXPECT_EQ(idOf(ids, webbyRun), "webby_webby");
    EXPECT_TRUE(running.count("webby_webby"));
    // 4. One row, every process below the unit toward it.
    expectListed(apps, {"4: cgroups below the unit", "deep", deepRow, {inService, inScope, sixDeep}});
    // 5. The terminal is its own entry's; what is typed in it is no one's,
    // and the script's unit has no application left to list.
    EXPECT_EQ(idOf(ids, uxterm), "debian-xterm");
    EXPECT_EQ(idOf(ids, jobRun), std::nullopt);
    EXPECT_EQ(idOf(ids, typedRun), std::nullopt);
    EXPECT_TRUE(std::none_of(snapshot.instances.begin(), snapshot.instances.end(), [](const RunningBundle& b) {
        return b.unit && b.unit->name == "app-gnome-debian\\x2duxterm-4.scope";
    }));
    // 6. The editor is listed without its Quit; this program and what runs
    // below it carry no application.
    EXPECT_EQ(idOf(ids, editorRun), "code");
    EXPECT_EQ(idOf(ids, terminalShell), "code");
    EXPECT_EQ(idOf(ids, selfRun), std::nullopt);
    EXPECT_EQ(idOf(ids, selfHelperRun), std::nullopt);
    ASSERT_NE(rowOf(editorRun), snapshot.instances.end());
    EXPECT_TRUE(rowOf(editorRun)->withThisProgram);
    const LaunchUnit codeUnit = *rowOf(editorRun)->unit;
    EXPECT_FALSE(apps.unitStands(codeUnit, "code"));
    EXPECT_EQ(apps.signalUnit(codeUnit, "code", SIGTERM), 0u);
    EXPECT_TRUE(alive(editorRun) && alive(selfRun));

    // 7. Listed by passes that reuse settled readings, then moved out: a
    // fresh reading of the unit leaves it out, and the list follows.
    const auto movingUnit = unitOfRow(apps, moved);
    ASSERT_TRUE(movingUnit);
    const double ticks = static_cast<double>(ProcFs::clockTicksPerSecond());
    while (bootUptime() - static_cast<double>(ProcFs::readStat(stays)->fields.startTicks) / ticks <
           WorkspaceApps::cgroupsSettleSeconds + 0.5)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(ProcessReader::collectBatch(apps));
    ASSERT_TRUE(units.make("bw-outside"));
    ASSERT_TRUE(units.place("bw-outside", moved));
    auto afterMove = apps.unitProcesses(*movingUnit);
    ASSERT_TRUE(afterMove);
    EXPECT_EQ(afterMove->size(), 1u);
    EXPECT_EQ(afterMove->front().pid, stays);
    auto batch = ProcessReader::collectBatch(apps);
    ASSERT_TRUE(batch);
    for (const auto& r : batch->readings) {
        if (r.pid == moved) EXPECT_EQ(r.bundleID, std::nullopt);
        if (r.pid == stays) {
            // Now the row that stands for the unit.
            EXPECT_EQ(r.bundleID, "mover");
            EXPECT_EQ(r.memoryOwnerPID, std::nullopt);
        }
    }

    // Quit of the unit with processes below it ends each of them, and the
    // application has ended only then.
    expectQuitEndsTheUnit(units, apps, {"4: cgroups below the unit", "deep", deepRow, {inService, inScope, sixDeep}},
                          {viewerInUnit, viewerOutside, editorRun, selfRun, moved, stays});
    // The terminal's own Quit ends the terminal; the nohup job runs on.
    ASSERT_TRUE(ProcFs::signalRun(uxterm, ProcFs::readStat(uxterm)->fields.startTicks, SIGTERM));
    EXPECT_TRUE(eventually([&] {
        units.reap();
        return !alive(uxterm);
    }));
    EXPECT_TRUE(alive(jobRun));
}

// One Quit ends a unit of thousands of processes spread over many cgroups,
// most of them empty, and the application has ended only then.
TEST(RunningAppUnits, OneQuitEndsAUnitOfThousandsOfProcesses) {
    test::RealUnits units;
    if (!units.available()) GTEST_SKIP() << "no cgroup can be made here";
    UnitsDesktop d;
    d.entry("farm", d.script("opt/farm/start.sh", "exec sleep \"$@\""));
    const std::string farm = "app-gnome-farm-1.scope";
    // 4,999 processes in the unit's own cgroup, and one in each of 60 of 70
    // cgroups below it.
    test::Flock flock(4'999);
    ASSERT_TRUE(units.make(farm) && units.place(farm, flock.mother()));
    std::vector<pid_t> spread;
    for (int i = 0; i < 70; ++i) {
        const std::string below = farm + "/group" + std::to_string(i) + (i % 2 ? "/empty/leaf" : "");
        if (i % 7 == 0) ASSERT_TRUE(units.make(below));
        else spread.push_back(units.start(below, "/bin/sleep", {"120"}));
    }
    ASSERT_EQ(flock.release().size(), 4'999u);
    const auto farmUnit = launchUnitOf(ProcFs::RunDir::open(flock.mother())->cgroups().value_or(""));
    ASSERT_TRUE(farmUnit);
    // The mother leaves, so that each of the others has to be reached.
    ASSERT_TRUE(units.make("bw-outside") && units.place("bw-outside", flock.mother()));
    auto count = [&] {
        auto pids = launchUnitProcesses(*farmUnit);
        return pids ? pids->size() : 0;
    };
    ASSERT_EQ(count(), 4'999u + spread.size());
    // The processes share this test's program: the one looking is another.
    const pid_t looking = units.startOutside("/bin/true", {});
    const WorkspaceApps apps(looking);
    auto app = UnitApplication::of(*farmUnit, "farm", std::make_shared<const WorkspaceApps>(apps));
    EXPECT_TRUE(app->stands());
    EXPECT_FALSE(app->ended());
    EXPECT_EQ(app->signal(SIGTERM), 4'999u + spread.size());
    EXPECT_TRUE(eventually(
        [&] {
            units.reap();
            return count() == 0;
        },
        30'000));
    EXPECT_TRUE(app->ended());
}

} // namespace
} // namespace bw
