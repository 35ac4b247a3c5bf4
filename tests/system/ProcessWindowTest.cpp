/*
 * Checks how a ProcessWindow turns successive process readings into samples with a CPU percentage
 * and flags. Except in the last test the readings are made up: reading() builds them, settings()
 * sets the limits, and update() is called in time order on one window, because a result depends on
 * the readings and counts that earlier calls left there. Those tests move the date and the uptime
 * by the same number of seconds between updates. The last test forks a busy child and feeds the
 * window two readings from the real process table.
 */
#include "system/ProcessWindow.hpp"

#include "system/ProcessReader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

constexpr uint32_t me = 1000;
constexpr uint64_t second = 1'000'000'000;

// The start date and the start ticks both come from `started` (1000 gives 100000 ticks), so two
// readings with the same pid and `started` belong to one run, and another `started` makes the same
// pid a new run.
ProcessReading reading(int32_t pid, std::optional<uint64_t> cpu, double uptime, uint32_t uid = me,
                       double started = 1000, std::string name = "worker") {
    ProcessReading r;
    r.pid = pid;
    r.name = std::move(name);
    r.uid = uid;
    r.startedAt = Date::fromEpoch(started);
    r.startTicks = static_cast<uint64_t>(started * 100);
    r.cpuNanoseconds = cpu;
    r.cpuSampleUptime = uptime;
    return r;
}

BWSettings settings(double percent = 80, int64_t minutes = 10, double hours = 12,
                    std::vector<std::string> ignore = {}) {
    BWSettings s;
    s.setRunawayPercent(percent);
    s.setRunawayMinutes(minutes);
    s.setLongRunningHours(hours);
    s.setProcessIgnoreList(std::move(ignore));
    return s;
}

bool has(const ProcessSample& s, ProcessFlag flag) {
    return std::find(s.flags.begin(), s.flags.end(), flag) != s.flags.end();
}

TEST(ProcessWindow, CpuPercentIsBusyCoresTimesHundred) {
    // The counter grew by 5 s of CPU time within 5 s, which is one full core.
    EXPECT_EQ(ProcessWindow::cpuPercent(1'000'000'000, 6'000'000'000, 5), 100.0);
    EXPECT_EQ(ProcessWindow::cpuPercent(0, 20'000'000'000, 5), 400.0); // four busy cores
    // A counter that went backwards gives no percentage instead of a negative or wrapped one.
    EXPECT_EQ(ProcessWindow::cpuPercent(100, 99, 5), std::nullopt);
    for (double elapsed : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(ProcessWindow::cpuPercent(0, 1, elapsed), std::nullopt) << elapsed;
    }
}

TEST(ProcessWindow, PercentOnlyBetweenContiguousReadingsOfOneRun) {
    ProcessWindow window;
    auto s = settings();
    auto first = window.update(std::vector{reading(10, 0, 100), reading(11, 0, 100)}, Date::fromEpoch(5000), 5, me, s);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_FALSE(first[0].cpuPercent);
    EXPECT_FALSE(first[1].cpuPercent);

    // pid 11 now belongs to another run (another start time).
    auto next1 = window.update(std::vector{reading(10, 2 * second, 105), reading(11, 5 * second, 105, me, 2000)},
                               Date::fromEpoch(5005), 5, me, s);
    // 2 s of CPU in 5 s of uptime. Pid 11 would show 100 here if its new run were measured against
    // the old one.
    EXPECT_EQ(next1[0].cpuPercent, 40.0);
    EXPECT_FALSE(next1[1].cpuPercent);

    // A failed pass empties the window: no percentage afterwards.
    EXPECT_TRUE(window.update(std::nullopt, Date::fromEpoch(5010), 5, me, s).empty());
    // Pid 10 is still the same run and only 10 s have passed since its last reading, so a window
    // that had kept that reading would give 1 s / 10 s = 10 percent.
    auto after = window.update(std::vector{reading(10, 3 * second, 115)}, Date::fromEpoch(5015), 5, me, s);
    EXPECT_FALSE(after[0].cpuPercent);
}

TEST(ProcessWindow, GapOfMoreThanThreeIntervalsBreaksTheWindow) {
    // The limit is three times the interval: 5 s allows a gap of 15 but not 16. In the 30 s cases
    // the second update passes 5, yet a gap of 90 still counts, so the interval given with the
    // earlier update matters.
    struct Case {
        double firstInterval, gap;
        bool percent;
    } cases[] = {{5, 15, true}, {5, 16, false}, {30, 90, true}, {30, 91, false}};
    for (const auto& c : cases) {
        ProcessWindow window;
        auto s = settings(10, 0);
        window.update(std::vector{reading(10, 0, 100)}, Date::fromEpoch(5000), c.firstInterval, me, s);
        // CPU time grows by the whole gap, a load of 100 percent. With a threshold of 10 and 0
        // minutes, runaway then shows exactly when there is a percentage.
        auto next = window.update(std::vector{reading(10, static_cast<uint64_t>(c.gap) * second, 100 + c.gap)},
                                  Date::fromEpoch(5000 + c.gap), 5, me, s);
        EXPECT_EQ(next[0].cpuPercent.has_value(), c.percent) << c.firstInterval << " " << c.gap;
        EXPECT_EQ(has(next[0], ProcessFlag::runaway), c.percent);
    }
}

// Feeds `updates` readings 5 s apart with the process at `load` percent and
// gives the update (1-based) at which runaway first shows, or 0.
int firstRunaway(ProcessWindow& window, const BWSettings& s, double load, int updates, double start = 0) {
    // The CPU counter is cumulative: at 90 percent it grows by 4.5 s per update. Update 1 (i = 0)
    // only sets the base, so a percentage can first appear at update 2.
    for (int i = 0; i < updates; ++i) {
        double t = start + 5.0 * i;
        auto cpu = static_cast<uint64_t>(load / 100 * 5 * 1e9 * i);
        auto out = window.update(std::vector{reading(10, cpu, 100 + t)}, Date::fromEpoch(5000 + t), 5, me, s);
        if (has(out[0], ProcessFlag::runaway)) return i + 1;
    }
    return 0;
}

TEST(ProcessWindow, RunawayAfterTheConfiguredMinutesAboveTheThreshold) {
    {
        // Update 1 has no percentage; updates 2 to 25 are the 24 above the
        // threshold, the 24th making 120 seconds.
        ProcessWindow window;
        EXPECT_EQ(firstRunaway(window, settings(80, 2), 90, 40), 25);
    }
    // With zero or negative minutes the first percentage above the threshold is enough, and that
    // comes at update 2.
    for (int64_t minutes : {0, -3}) {
        ProcessWindow window;
        EXPECT_EQ(firstRunaway(window, settings(80, minutes), 90, 5), 2) << minutes;
    }
    {
        // Exactly at the threshold is not above it.
        ProcessWindow window;
        EXPECT_EQ(firstRunaway(window, settings(80, 0), 80, 10), 0);
    }
}

TEST(ProcessWindow, ThresholdChangeRestartsTheCount) {
    ProcessWindow window;
    // Nine updates at 90 percent with a 1-minute rule: 40 s counted.
    ASSERT_EQ(firstRunaway(window, settings(80, 1), 90, 9), 0);
    // Threshold 70: the count starts again from the latest interval, so
    // runaway needs 12 more intervals instead of 4.
    int more = 0;
    // Continues the same series without a gap: the helper's last update was i = 8, at 40 s. Hence
    // i - 8 counts the updates since the threshold changed, and 12 of them make the 60 s of the
    // rule.
    for (int i = 9; i < 40; ++i) {
        double t = 5.0 * i;
        auto cpu = static_cast<uint64_t>(0.9 * 5 * 1e9 * i);
        auto out =
            window.update(std::vector{reading(10, cpu, 100 + t)}, Date::fromEpoch(5000 + t), 5, me, settings(70, 1));
        if (has(out[0], ProcessFlag::runaway)) {
            more = i - 8;
            break;
        }
    }
    EXPECT_EQ(more, 12);
}

TEST(ProcessWindow, IgnoredProcessKeepsItsPercentButNoOtherFlag) {
    ProcessWindow window;
    // The process has run about 4000 s against a limit of 3.6 s (0.001 hours) and will show 100
    // percent against a threshold of 10, so without the ignore list it would be both long-running
    // and runaway.
    auto s = settings(10, 0, 0.001, {"worker"});
    window.update(std::vector{reading(10, 0, 100)}, Date::fromEpoch(5000), 5, me, s);
    auto out = window.update(std::vector{reading(10, 5 * second, 105)}, Date::fromEpoch(5005), 5, me, s);
    EXPECT_EQ(out[0].cpuPercent, 100.0);
    EXPECT_EQ(out[0].flags, std::vector{ProcessFlag::ignored});
    // Its count stayed 0: with the list cleared and a 1-minute rule, one more
    // busy interval is not enough.
    auto cleared = settings(10, 1, 0.001);
    // With the list cleared the process may be flagged long-running again, so only runaway is
    // looked for.
    out = window.update(std::vector{reading(10, 10 * second, 110)}, Date::fromEpoch(5010), 5, me, cleared);
    EXPECT_FALSE(has(out[0], ProcessFlag::runaway));
    // Names match exactly, case included.
    ProcessWindow other;
    auto upper = settings(80, 10, 12, {"Worker"});
    out = other.update(std::vector{reading(10, 0, 100)}, Date::fromEpoch(5000), 5, me, upper);
    // A first reading has no percentage and 4000 s is far below 12 hours, so the ignored flag is
    // the only one that could have appeared.
    EXPECT_TRUE(out[0].flags.empty());
}

TEST(ProcessWindow, LongRunningOnlyForTheUsersOwnProcesses) {
    ProcessWindow window;
    auto s = settings(10, 0, 1);
    const double start = 1000;
    auto at = Date::fromEpoch(start + 3600); // exactly one hour: not long-running
    // Started 3610 s before `at`, past the one-hour limit, so only its zombie state keeps it from
    // counting as long-running.
    auto zombie = reading(5, std::nullopt, 100, me, start - 10);
    zombie.state = ProcessState::zombie;
    auto out = window.update(std::vector{reading(1, 0, 100, me, start), reading(2, 0, 100, me, start - 1),
                                         reading(3, 0, 100, 0, start - 1),
                                         reading(4, std::nullopt, 100, 4242, start - 1), zombie},
                             at, 5, me, s);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_TRUE(out[0].flags.empty());
    EXPECT_EQ(out[1].flags, std::vector{ProcessFlag::longRunning});
    EXPECT_TRUE(out[2].flags.empty()); // root
    EXPECT_TRUE(out[3].flags.empty()); // another user
    EXPECT_FALSE(out[3].isCurrentUser);
    EXPECT_EQ(out[4].runningSeconds, 0); // a zombie runs no time

    // Root and other users can still be runaway; a zombie cannot.
    zombie.cpuNanoseconds = 5 * second;
    // Pid 3 goes from 0 to 5 s of CPU in 5 s, which is 100 percent against a threshold of 10 with
    // 0 minutes. The runaway rule does not look at the owner, while the long-running rule does.
    auto next = window.update(
        std::vector{reading(3, 5 * second, 105, 0, start - 1), reading(4, 5 * second, 105, 4242, start - 1), zombie},
        at.adding(5), 5, me, s);
    EXPECT_TRUE(has(next[0], ProcessFlag::runaway));
    EXPECT_FALSE(has(next[0], ProcessFlag::longRunning));
    EXPECT_FALSE(has(next[1], ProcessFlag::runaway)); // had no CPU reading before
    EXPECT_TRUE(next[2].flags.empty());
    EXPECT_FALSE(next[2].cpuPercent);
}

TEST(ProcessWindow, RootCallerMarksRootProcessesAsCurrentUserButNeverOwn) {
    ProcessWindow window;
    // The process has run for about 277 hours against a limit of one, so it would be flagged if a
    // root caller's processes counted as the user's own.
    auto out = window.update(std::vector{reading(1, 0, 100, 0, 0)}, Date::fromEpoch(1e6), 5, 0, settings(80, 10, 1));
    EXPECT_TRUE(out[0].isCurrentUser);
    EXPECT_TRUE(out[0].flags.empty());
}

TEST(ProcessWindow, SamplesAreSortedByPid) {
    ProcessWindow window;
    auto out = window.update(std::vector{reading(30, 0, 1), reading(2, 0, 1), reading(17, 0, 1)}, Date::fromEpoch(5000),
                             5, me, settings());
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].pid, 2);
    EXPECT_EQ(out[1].pid, 17);
    EXPECT_EQ(out[2].pid, 30);
}

// Reads the table restricted to one pid.
std::optional<std::vector<ProcessReading>> readingsOf(pid_t pid) {
    struct NoApps : RunningAppsProvider {
        std::set<std::string> runningBundleIDs() const override { return {}; }
    } apps;
    auto batch = ProcessReader::collectBatch(apps);
    // A failed read gives nullopt, while a good read without the pid gives an empty list. The
    // caller checks for the two separately.
    if (!batch) return std::nullopt;
    std::vector<ProcessReading> out;
    for (auto& r : batch->readings)
        if (r.pid == pid) out.push_back(r);
    return out;
}

TEST(ProcessWindow, BusyChildShowsAboutOneCore) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ahead of the other work on a busy machine where that is allowed (as root).
        (void)::setpriority(PRIO_PROCESS, 0, -10);
        // The child must never return into the test runner, so it loops until it is killed. The
        // volatile counter keeps the compiler from dropping the loop.
        volatile uint64_t spin = 0;
        for (;;) spin = spin + 1;
    }
    ProcessWindow window;
    auto s = settings();
    auto first = readingsOf(child);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Hides the nanosecond constant of the same name for the rest of this test.
    auto second = readingsOf(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Checked only after the child has been killed and reaped, because a failing ASSERT returns
    // from the test at once and would leave the child spinning.
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), 1u);
    ASSERT_EQ(second->size(), 1u);
    // Both updates are made after the sampling, with dates almost equal. The expected range can
    // still come out because the elapsed time is taken from the uptime stored in each reading,
    // about 1.5 s apart.
    window.update(first, Date::now(), 5, static_cast<uint32_t>(::getuid()), s);
    auto out = window.update(second, Date::now(), 5, static_cast<uint32_t>(::getuid()), s);
    ASSERT_TRUE(out[0].cpuPercent);
    // One core is 100 percent; a loaded machine may give the child less.
    EXPECT_GT(*out[0].cpuPercent, 50.0);
    EXPECT_LT(*out[0].cpuPercent, 110.0);
}

} // namespace
} // namespace bw
