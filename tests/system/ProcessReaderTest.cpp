/*
 * Tests reading the process table in two ways. The first tests start real children, run a whole
 * collectBatch pass and look their pids up in the result, either against what ps prints or while a
 * callback ends a process in the middle of the pass. The later ones check the conversions of ticks
 * and state letters, and walk parent chains in a made-up table to find which application a
 * process's memory belongs to. Real children are waited into a known state before a pass, since
 * starting and signalling them is asynchronous.
 */
#include "system/ProcessReader.hpp"

#include "ProcessTestSupport.hpp"
#include "platform/Subprocess.hpp"
#include "support/TempDir.hpp"
#include "system/FixedCommand.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <linux/sched.h>
#include <map>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bw {
namespace {

struct NoRunningApps : RunningAppsProvider {
    std::set<std::string> runningBundleIDs() const override { return {}; }
};

// Throws because ASSERT macros work only in functions returning void; GoogleTest turns the
// exception into a failure of the running test.
Subprocess spawnOrDie(const std::string& exe, std::vector<std::string> args) {
    auto child = Subprocess::spawn({exe, std::move(args), {"PATH=/usr/bin:/bin"}, "/"});
    if (!child) throw std::runtime_error("cannot start " + exe);
    return std::move(child).value();
}

// The pointer refers into the collection's own readings, so it is valid only while that collection
// lives unchanged. Null means the pass has no reading for the pid, which several tests expect.
const ProcessReading* find(const ProcessCollection& c, pid_t pid) {
    for (const auto& r : c.readings) {
        if (r.pid == pid) return &r;
    }
    return nullptr;
}

TEST(ProcessReader, AgreesWithPsForOwnChildren) {
    Subprocess sleeper = spawnOrDie("/bin/sleep", {"30"});
    Subprocess stopped = spawnOrDie("/bin/sleep", {"30"});
    Subprocess zombie = spawnOrDie("/bin/true", {});
    ::kill(stopped.pid(), SIGSTOP);
    ASSERT_TRUE(test::waitForState(stopped.pid(), "T"));
    ASSERT_TRUE(test::waitForState(zombie.pid(), "Z"));
    ASSERT_TRUE(test::waitForState(sleeper.pid(), "S"));

    auto batch = ProcessReader::collectBatch(NoRunningApps{});
    ASSERT_TRUE(batch);
    std::string list =
        std::to_string(sleeper.pid()) + "," + std::to_string(stopped.pid()) + "," + std::to_string(zombie.pid());
    // The empty titles after each = suppress the header, so every output line describes a process.
    // The C locale gives the English month names that strptime parses below, and UTC lets timegm
    // convert the printed start without a zone offset.
    auto ps = FixedCommand{"/usr/bin/ps", {"-o", "pid=,comm=,stat=,lstart=", "-p", list}}.run(
        10, {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}, {"TZ", "UTC0"}});
    ASSERT_TRUE(ps.ok());
    std::istringstream lines(ps->stdout);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        pid_t pid;
        std::string comm, stat, weekday, month, day, clock, year;
        ASSERT_TRUE(fields >> pid >> comm >> stat >> weekday >> month >> day >> clock >> year) << line;
        const ProcessReading* r = find(*batch, pid);
        ASSERT_TRUE(r) << "pid " << pid << " missing from the pass";
        EXPECT_EQ(r->name, comm);
        // Stays empty for the sleeping child: a reading has a state only when it is a zombie or
        // stopped. Only the first letter of stat counts, as ps may append flags to it, for example
        // Ss.
        std::optional<ProcessState> expected;
        if (stat[0] == 'Z') expected = ProcessState::zombie;
        if (stat[0] == 'T') expected = ProcessState::stopped;
        EXPECT_EQ(r->state, expected) << line;
        std::tm tm{};
        std::string when = month + " " + day + " " + clock + " " + year;
        ASSERT_TRUE(::strptime(when.c_str(), "%b %d %H:%M:%S %Y", &tm)) << when;
        double psStart = static_cast<double>(::timegm(&tm));
        // ps adds the start to the boot time cut to whole seconds and shows
        // whole seconds again, so it may be up to two seconds early.
        EXPECT_GE(r->startedAt.sinceEpoch - psStart, -0.01) << line;
        // Example: boot at 1000.9 and a start 5.8 s later give a true start of 1006.7, while ps
        // shows 1000 + 5 = 1005, a difference of 1.7.
        EXPECT_LT(r->startedAt.sinceEpoch - psStart, 2.0) << line;
        EXPECT_EQ(r->uid, ::geteuid());
        EXPECT_EQ(r->startTicks, ProcFs::readStat(pid)->fields.startTicks);
        ++checked;
    }
    // Without this count, a ps that printed nothing would skip the loop and the comparison would
    // pass unnoticed.
    EXPECT_EQ(checked, 3);
    const ProcessReading* z = find(*batch, zombie.pid());
    ASSERT_TRUE(z);
    const ProcessReading* s = find(*batch, sleeper.pid());
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->cpuNanoseconds);
    EXPECT_TRUE(s->cpuSampleUptime);
    ASSERT_TRUE(s->memoryBytes);
    EXPECT_GT(*s->memoryBytes, 0);
    ::kill(stopped.pid(), SIGCONT);
}

TEST(ProcessReader, ProcessEndingBetweenTheTwoReadsMakesThePassPartial) {
    Subprocess victim = spawnOrDie("/bin/sleep", {"30"});
    Subprocess survivor = spawnOrDie("/bin/sleep", {"30"});
    pid_t victimPID = victim.pid();
    // The callback runs inside the pass, between the two reads of a pid, and terminate finishes
    // before it returns. The second read of the victim therefore fails: its reading is dropped and
    // the pass marked partial, while other processes are kept.
    auto batch = ProcessReader::collectBatch(NoRunningApps{}, [&](int32_t pid) {
        if (pid == victimPID) victim.terminate(1.0);
    });
    ASSERT_TRUE(batch);
    EXPECT_TRUE(batch->partial);
    EXPECT_FALSE(find(*batch, victimPID));
    EXPECT_TRUE(find(*batch, survivor.pid()));
}

// A child of this process under exactly `pid`, which must be free; it waits
// to be killed. Taking a chosen pid (clone3 with set_tid) needs
// CAP_SYS_ADMIN over the pid namespace: -1 with errno otherwise.
pid_t startUnderPid(pid_t pid) {
    clone_args args{};
    // With SIGCHLD as exit signal the child can be collected by a plain waitpid, like a forked
    // one.
    args.exit_signal = SIGCHLD;
    // The kernel takes the address of an array of pids, one per nested pid namespace; a size of 1
    // sets the pid in the current namespace only.
    args.set_tid = reinterpret_cast<uintptr_t>(&pid);
    args.set_tid_size = 1;
    long child = ::syscall(SYS_clone3, &args, sizeof args);
    if (child == 0) {
        // The child must never return from here, or it would run the rest of the test as a second
        // copy. The loop covers pause returning after a handled signal.
        for (;;) ::pause();
    }
    return static_cast<pid_t>(child);
}

TEST(ProcessReader, PidTakenOverBetweenTheReadsIsNotReadAsTheEndedRun) {
    Subprocess victim = spawnOrDie("/bin/sleep", {"30"});
    pid_t pid = victim.pid();
    pid_t successor = -1;
    int error = 0;
    auto batch = ProcessReader::collectBatch(NoRunningApps{}, [&](int32_t read) {
        if (read != pid) return;
        victim.terminate(1.0); // ended and reaped: the pid is free again
        successor = startUnderPid(pid);
        // Saved at once, because the rest of the pass may overwrite errno before the skip message
        // uses it.
        error = errno;
    });
    // Cleaned up before the skip and the assertions, which leave the test early and would
    // otherwise leave the successor paused forever.
    if (successor > 0) {
        ::kill(successor, SIGKILL);
        ::waitpid(successor, nullptr, 0);
    }
    if (successor < 0) GTEST_SKIP() << "cannot start a process under a chosen pid: " << std::strerror(error);
    ASSERT_EQ(successor, pid);
    ASSERT_TRUE(batch);
    // The new process under the pid must not finish the ended run's reading.
    EXPECT_TRUE(batch->partial);
    // Neither run may appear: the ended one is incomplete, and the successor was not the process
    // first read.
    EXPECT_FALSE(find(*batch, pid));
}

TEST(ProcessReader, LongNameExtendsTheCutCommandName) {
    test::TempDir dir;
    // Linux keeps at most 15 characters of a command name, here a-rather-long-p, so the full name
    // has to come from elsewhere than the stat line.
    std::string longName = dir / "a-rather-long-program-name";
    std::filesystem::copy_file("/bin/sleep", longName);
    std::filesystem::permissions(longName, std::filesystem::perms::owner_all);
    Subprocess child = spawnOrDie(longName, {"30"});
    ASSERT_TRUE(test::waitForState(child.pid(), "S"));
    auto batch = ProcessReader::collectBatch(NoRunningApps{});
    ASSERT_TRUE(batch);
    const ProcessReading* r = find(*batch, child.pid());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "a-rather-long-program-name");
    EXPECT_EQ(ProcessReader::executable(child.pid()), longName);
}

// The arguments are ticks, numerator and denominator. 3 * 125 / 3 must give exactly 125; dividing
// first would give 3 * 41 = 123. A result beyond 64 bits or a zero denominator yields no value.
// With one argument the system tick rate applies: 150 ticks at 100 per second are 1,500,000,000
// ns.
TEST(ProcessReader, NanosecondsFromTicks) {
    EXPECT_EQ(ProcessReader::nanoseconds(3, 125, 3), 125u);
    EXPECT_EQ(ProcessReader::nanoseconds(UINT64_MAX, 1, 1), UINT64_MAX);
    EXPECT_FALSE(ProcessReader::nanoseconds(UINT64_MAX, 2, 1));
    EXPECT_FALSE(ProcessReader::nanoseconds(1, 1, 0));
    EXPECT_EQ(ProcessReader::nanoseconds(150),
              150ull * 1000000000ull / static_cast<uint64_t>(ProcFs::clockTicksPerSecond()));
}

TEST(ProcessReader, StatesAndMissingProcesses) {
    EXPECT_EQ(ProcessReader::state('Z'), ProcessState::zombie);
    EXPECT_EQ(ProcessReader::state('T'), ProcessState::stopped);
    EXPECT_EQ(ProcessReader::state('t'), ProcessState::stopped);
    for (char c : {'R', 'S', 'D', 'I', 'X'}) EXPECT_FALSE(ProcessReader::state(c)) << c;
    EXPECT_FALSE(ProcessReader::info(0));
    EXPECT_FALSE(ProcessReader::executable(-5));
    auto pids = ProcessReader::pids();
    ASSERT_TRUE(pids);
    EXPECT_NE(std::find(pids->begin(), pids->end(), ::getpid()), pids->end());
}

// A synthetic process table for the memory owner walk.
struct Table {
    struct Row {
        int32_t ppid;
        uint64_t start;
        uint32_t uid;
        std::string exe;
    };
    std::map<int32_t, Row> rows;

    // Throws for a pid without a row, so the lookups in owner check first. The command name is the
    // last part of the path: /opt/App/bin/sh becomes sh.
    ProcessInfo info(int32_t pid) const {
        const Row& r = rows.at(pid);
        ProcessInfo i;
        i.pid = pid;
        i.uid = r.uid;
        i.fields.ppid = r.ppid;
        i.fields.startTicks = r.start;
        i.fields.comm = r.exe.substr(r.exe.rfind('/') + 1);
        return i;
    }
    // Runs the real walk with both lookups answered from the rows. The starting pid must have a
    // row; a missing ancestor, such as pid 1 here, reads as an ended process.
    std::optional<int32_t> owner(int32_t pid, const std::vector<RunningBundle>& apps) const {
        return ProcessReader::memoryOwner(
            rows.at(pid).exe, info(pid), apps,
            [this](int32_t p) -> std::optional<ProcessInfo> {
                if (!rows.count(p)) return std::nullopt;
                return info(p);
            },
            [this](int32_t p) -> std::optional<std::string> {
                if (!rows.count(p)) return std::nullopt;
                return rows.at(p).exe;
            });
    }
};

TEST(ProcessReader, MemoryOwnerFollowsTheChainInsideTheApplicationFolder) {
    Table t;
    t.rows[100] = {1, 10, 1000, "/opt/App/app"};
    t.rows[200] = {100, 20, 1000, "/opt/App/helper"};
    t.rows[300] = {200, 30, 1000, "/opt/App/sub/renderer"};
    t.rows[401] = {100, 20, 1000, "/opt/App/bin/sh"};
    t.rows[400] = {401, 30, 1000, "/opt/App/helper"};
    t.rows[501] = {100, 20, 1000, "/usr/bin/python3"};
    t.rows[500] = {501, 30, 1000, "/opt/App/helper"};
    t.rows[600] = {100, 20, 1000, "/usr/bin/tool"};
    t.rows[700] = {100, 20, 1001, "/opt/App/helper"};
    t.rows[800] = {100, 5, 1000, "/opt/App/helper"};
    t.rows[900] = {100, 10, 1000, "/opt/App/helper"};      // started in the app's first tick
    t.rows[950] = {100, 20, 1000, "/opt/AppOther/helper"}; // a sibling folder, not inside
    // Chains of helpers inside the folder: 32 and 33 ancestors up to the app.
    for (int32_t i = 0; i < 33; ++i)
        t.rows[2000 + i] = {i == 32 ? 100 : 2000 + i + 1, 100 - static_cast<uint64_t>(i), 1000, "/opt/App/helper"};
    // Pid 3000 passes 31 helpers, 3001 to 3031, and then reaches 100, its 32nd ancestor. Start
    // ticks fall from 100 to 69 along the way, so each parent is older than its child and only the
    // length of the chain can decide the result.
    for (int32_t i = 0; i < 32; ++i)
        t.rows[3000 + i] = {i == 31 ? 100 : 3000 + i + 1, 100 - static_cast<uint64_t>(i), 1000, "/opt/App/helper"};

    // The start tick 10 matches row 100, which ties the application to that run of the pid.
    std::vector<RunningBundle> apps = {RunningBundle{100, "/opt/App", Date{}, 10, 1000, {}}};
    struct Case {
        int32_t pid;
        std::optional<int32_t> owner;
        const char* what;
    } cases[] = {
        {200, 100, "helper started by the app"},
        {300, 100, "helper of a helper"},
        {400, std::nullopt, "started from a shell inside the folder"},
        {500, std::nullopt, "chain leaves the folder"},
        {600, std::nullopt, "executable outside the folder"},
        {700, std::nullopt, "another user"},
        {800, std::nullopt, "parent started after the child"},
        {900, 100, "same start tick as the parent"},
        {950, std::nullopt, "sibling folder with a common prefix"},
        {3000, 100, "32 ancestors"},
        {2000, std::nullopt, "33 ancestors"},
    };
    for (const auto& c : cases) EXPECT_EQ(t.owner(c.pid, apps), c.owner) << c.what;

    // Only the start tick differs, 11 against the 10 in row 100, so helper 200 loses the owner it
    // had above.
    std::vector<RunningBundle> otherRun = {RunningBundle{100, "/opt/App", Date{}, 11, 1000, {}}};
    EXPECT_EQ(t.owner(200, otherRun), std::nullopt) << "instance of another run under the pid";
    EXPECT_EQ(t.owner(200, {}), std::nullopt);
}

} // namespace
} // namespace bw
