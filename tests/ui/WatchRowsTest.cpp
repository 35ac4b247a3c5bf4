// What the Watch screen shows, decided without widgets: row order and
// filters, cells and headers.

#include "ui/WatchRows.hpp"

#include "OutsideNames.hpp"
#include "ProcessSamples.hpp"
#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "platform/FileStatus.hpp"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace bw {
namespace {

using test::proc;

// The pid tells equal names apart. Two samples that share name and pid still look alike here, so
// OrderTable compares their start times as well.
std::vector<std::string> names(const std::vector<ProcessSample>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name + "#" + std::to_string(r.pid));
    return out;
}

// Builds the flag lookup that watchRows calls for a sample. A name in the set yields just the
// ignored flag in place of the sample's own flags. The set is captured by value because the
// callback outlives this call.
WatchFlags ownFlags(std::set<std::string> ignored = {}) {
    return [ignored](const ProcessSample& s) {
        if (ignored.count(s.name)) return std::vector<ProcessFlag>{ProcessFlag::ignored};
        return s.flags;
    };
}

// The default locale is process-wide, and expected cells such as 12.3% depend on its decimal
// point. TearDown runs after a failed assertion too, so a locale set inside a test doesn't reach
// the next one.
class PinnedLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

using WatchRowsTest = PinnedLocale;

TEST_F(WatchRowsTest, OrderTable) {
    // The input matches none of the expected orders, and the two samples with pid 7 come with
    // start 50 before 20, so leaving the input as it is can't pass.
    std::vector<ProcessSample> samples = {proc(40, "worker 10"), proc(30, "Xorg"),    proc(20, "worker 9"),
                                          proc(10, "bash"),      proc(7, "bash", 50), proc(7, "bash", 20)};
    samples[0].cpuPercent = 3;
    samples[1].cpuPercent = 0.5;
    samples[3].cpuPercent = 12;
    const WatchSortKey nameUp{WatchColumn::name, true};
    const WatchSortKey nameDown{WatchColumn::name, false};
    const WatchSortKey cpuUp{WatchColumn::cpu, true};
    const WatchSortKey cpuDown{WatchColumn::cpu, false};
    struct Case {
        const char* what;
        WatchSortOrder order;
        std::vector<std::string> expected;
    };
    // "worker 9" precedes "worker 10" because 9 < 10 as numbers, though the character 1 sorts
    // before 9. Ascending CPU runs through three samples without a reading, then 0.5, 3 and 12.
    // Descending turns the readings round but keeps the tied pids 7, 7, 20 rising, so it isn't the
    // ascending list reversed.
    const Case cases[] = {
        {"name ascending: case ignored, digit runs by value; equal names by pid, then start",
         {nameUp},
         {"bash#7", "bash#7", "bash#10", "worker 9#20", "worker 10#40", "Xorg#30"}},
        {"name descending", {nameDown}, {"Xorg#30", "worker 10#40", "worker 9#20", "bash#7", "bash#7", "bash#10"}},
        {"CPU ascending: no reading first, ties by pid",
         {cpuUp},
         {"bash#7", "bash#7", "worker 9#20", "Xorg#30", "worker 10#40", "bash#10"}},
        {"CPU descending: no reading last, ties still by pid",
         {cpuDown},
         {"bash#10", "worker 10#40", "Xorg#30", "bash#7", "bash#7", "worker 9#20"}},
        {"empty order: pid, then start", {}, {"bash#7", "bash#7", "bash#10", "worker 9#20", "Xorg#30", "worker 10#40"}},
    };
    for (const Case& c : cases) {
        const auto rows = watchRows(samples, WatchFilter::all, c.order, ownFlags());
        EXPECT_EQ(names(rows), c.expected) << c.what;
    }
    // Case and digit runs together: "file2" before "File10".
    EXPECT_EQ(names(watchRows({proc(1, "File10"), proc(2, "file2")}, WatchFilter::all, {nameUp}, ownFlags())),
              (std::vector<std::string>{"file2#2", "File10#1"}));
    // A desktop in the C locale still sorts names as people read them.
    QLocale::setDefault(QLocale::c());
    // A plain byte comparison would put Xorg before bash, since capitals come first in ASCII.
    EXPECT_EQ(names(watchRows(samples, WatchFilter::all, {nameUp}, ownFlags())), cases[0].expected);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Equal pids come out by start time, earlier first.
    const auto rows = watchRows(samples, WatchFilter::all, {nameUp}, ownFlags());
    EXPECT_EQ(rows[0].startedAt, Date::fromEpoch(20));
    EXPECT_EQ(rows[1].startedAt, Date::fromEpoch(50));
}

TEST_F(WatchRowsTest, FiltersAskTheModelsFlags) {
    ProcessSample busy = proc(1, "render", 0);
    busy.flags = {ProcessFlag::runaway, ProcessFlag::longRunning};
    ProcessSample quiet = proc(2, "daemon");
    quiet.flags = {ProcessFlag::longRunning};
    ProcessSample app = proc(3, "Editor");
    app.bundleID = "org.example.Editor";
    const std::vector<ProcessSample> samples = {busy, quiet, app};
    // render carries both flags but is ignored, so daemon alone is left under longRunning and
    // nothing under runaway. The all filter still lists render, and apps goes by the bundle ID.
    const auto flags = ownFlags({"render"});
    EXPECT_EQ(names(watchRows(samples, WatchFilter::longRunning, {}, flags)), (std::vector<std::string>{"daemon#2"}));
    EXPECT_TRUE(watchRows(samples, WatchFilter::runaway, {}, flags).empty());
    EXPECT_EQ(names(watchRows(samples, WatchFilter::all, {}, flags)).size(), 3u);
    EXPECT_EQ(names(watchRows(samples, WatchFilter::apps, {}, flags)), (std::vector<std::string>{"Editor#3"}));

    // Apps rows carry no PID line; the others do. An ignored process offers Unignore.
    WatchRowInputs in;
    EXPECT_FALSE(presentWatchRow(app, WatchFilter::apps, in).pid);
    EXPECT_EQ(presentWatchRow(app, WatchFilter::all, in).pid, "PID 3");
    in.flags = flags(busy);
    in.ignored = true;
    const WatchRowCells ignored = presentWatchRow(busy, WatchFilter::all, in);
    EXPECT_EQ(ignored.flags, (std::vector<std::string>{"Ignored"}));
    EXPECT_EQ(ignored.flagsMuted, (std::vector<bool>{true}));
    EXPECT_EQ(ignored.ignoreTitle, "Unignore");
    EXPECT_EQ(ignored.ignoreTooltip, "Change whether Watch flags render.");
    // This process is neither flagged nor ignored, so its row offers no ignore button.
    EXPECT_FALSE(presentWatchRow(app, WatchFilter::all, WatchRowInputs{}).ignoreTitle);

    EXPECT_EQ(WatchFilters::fromRawValue("Apps"), WatchFilter::apps);
    EXPECT_FALSE(WatchFilters::fromRawValue("apps"));
}

// Under Apps an application is one row, named by its entry, with the CPU and
// memory of every process that counts toward it (a launch unit's other
// processes, an application's helpers); the other filters list processes.
TEST_F(WatchRowsTest, AnApplicationIsOneRowUnderApps) {
    auto sized = [](ProcessSample s, double cpu, std::int64_t memory) {
        s.cpuPercent = cpu;
        s.memoryBytes = memory;
        return s;
    };
    // viewer and helper name pid 10 as their memoryOwnerPID, so both fold into this row: helper
    // without a bundle ID, and viewer although it has one.
    ProcessSample script = sized(proc(10, "sh"), 2.0, 100);
    script.bundleID = "viewer";
    ProcessSample viewer = sized(proc(11, "viewer"), 30.0, 400);
    viewer.bundleID = "viewer";
    viewer.memoryOwnerPID = 10;
    ProcessSample helper = sized(proc(12, "helperd"), 1.5, 50);
    helper.memoryOwnerPID = 10;
    ProcessSample electron = sized(proc(20, "electron"), 5.0, 300);
    electron.bundleID = "alpha";
    // Its owner, 99, isn't among the samples and it has no bundle ID, so its CPU and memory count
    // toward no row.
    ProcessSample stray = sized(proc(30, "stray"), 9.0, 1);
    stray.memoryOwnerPID = 99;
    const std::vector<ProcessSample> samples = {script, viewer, helper, electron, stray};
    const std::map<std::string, std::string> entryNames = {{"viewer", "Viewer"}, {"alpha", "Zeta Editor"}};
    const WatchAppNames appNames = [&](const ProcessSample& s) -> std::optional<std::string> {
        if (!s.bundleID) return std::nullopt;
        return entryNames.at(*s.bundleID);
    };
    // The first row sums to 2.0 + 30.0 + 1.5 = 33.5 percent and 100 + 400 + 50 = 550 bytes.
    // Sorting goes by appNames, where Viewer precedes Zeta Editor, while the process names would
    // put electron before sh. The returned rows keep their process names.
    const auto rows = watchRows(samples, WatchFilter::apps, {{WatchColumn::name, true}}, ownFlags(), appNames);
    ASSERT_EQ(names(rows), (std::vector<std::string>{"sh#10", "electron#20"}));
    EXPECT_DOUBLE_EQ(*rows[0].cpuPercent, 33.5);
    EXPECT_EQ(rows[0].memoryBytes, 550);
    EXPECT_EQ(rows[1].memoryBytes, 300);
    // Sorted by the applications' names, and named by them.
    EXPECT_EQ(names(watchRows(samples, WatchFilter::apps, {{WatchColumn::name, false}}, ownFlags(), appNames)),
              (std::vector<std::string>{"electron#20", "sh#10"}));
    WatchRowInputs in;
    in.appName = "Viewer";
    EXPECT_EQ(presentWatchRow(rows[0], WatchFilter::apps, in).name, "Viewer");
    // The same appName is passed in, but outside Apps the process name is shown.
    EXPECT_EQ(presentWatchRow(script, WatchFilter::all, in).name, "sh");
    EXPECT_EQ(names(watchRows(samples, WatchFilter::all, {}, ownFlags(), appNames)).size(), 5u);
}

TEST_F(WatchRowsTest, CellsAndHeaders) {
    ProcessSample zombie = proc(5, "defunct");
    zombie.state = ProcessState::zombie;
    zombie.runningSeconds = 90;
    WatchRowInputs in;
    in.quitRequested = true;
    in.canQuit = true;
    const WatchRowCells z = presentWatchRow(zombie, WatchFilter::all, in);
    EXPECT_EQ(z.explanation, "Exited, waiting for parent");
    EXPECT_EQ(z.since, "Exited, waiting for parent");
    EXPECT_EQ(z.cpu, QStringLiteral("-"));
    EXPECT_EQ(z.memory, "Unknown");
    // A pending zombie shows no "Quit requested"; Quit as the model allows.
    EXPECT_FALSE(z.quitRequested);
    ProcessSample app = proc(6, "Editor");
    app.cpuPercent = 12.345;
    app.runningSeconds = 3700;
    // With the inputs the zombie had, the pending request now shows and takes Quit away, even
    // though canQuit is true. 3700 seconds are one hour and 100 seconds, so the remaining 40
    // seconds are dropped from "1 h 1 min".
    const WatchRowCells a = presentWatchRow(app, WatchFilter::apps, in);
    EXPECT_TRUE(a.quitRequested);
    EXPECT_FALSE(a.quit);
    EXPECT_EQ(a.cpu, QStringLiteral("12.3%"));
    EXPECT_EQ(a.since, "1 h 1 min");
    // A name's line breaks and tabs read as marks: the name stays on its one line.
    ProcessSample broken = proc(7, "two\nlines\r\nand\ta tab");
    WatchRowInputs flagged;
    flagged.flags = {ProcessFlag::runaway};
    const WatchRowCells b = presentWatchRow(broken, WatchFilter::all, flagged);
    EXPECT_EQ(b.name, "two\\nlines\\r\\nand\\ta tab");
    EXPECT_EQ(b.ignoreTooltip, "Change whether Watch flags two\\nlines\\r\\nand\\ta tab.");
    for (const std::string& name : test::outsideNames()) {
        const WatchRowCells n = presentWatchRow(proc(8, name), WatchFilter::all, flagged);
        EXPECT_FALSE(test::breaksOrReorders(QString::fromStdString(n.name))) << name;
        EXPECT_FALSE(test::breaksOrReorders(QString::fromStdString(n.ignoreTooltip))) << name;
    }

    // The first argument tells whether a sample has arrived, the second how many rows there are.
    // The empty text goes away with the first row, and the count is absent until there is a
    // sample.
    EXPECT_EQ(watchEmptyText(false, 0), "Waiting for the first sample.");
    EXPECT_EQ(watchEmptyText(true, 0), "No matching processes.");
    EXPECT_FALSE(watchEmptyText(true, 1));
    EXPECT_FALSE(watchCountText(false, 0));
    EXPECT_EQ(watchCountText(true, 0), "0 processes");
    EXPECT_EQ(watchCountText(true, 1), "1 process");
    // 97 is the floor that the Name column keeps in a narrow window.
    EXPECT_EQ(watchNameWidth(500), 97);
    EXPECT_EQ(watchNameWidth(862), 297);

    // A first click puts the column in front, ascending, and keeps the old key behind it to break
    // ties. A second click turns it to descending. A click on the flags header leaves the order as
    // it was.
    WatchSortOrder order{{WatchColumn::name, true}};
    order = clickedHeader(order, WatchColumn::cpu);
    EXPECT_EQ(order, (WatchSortOrder{{WatchColumn::cpu, true}, {WatchColumn::name, true}}));
    order = clickedHeader(order, WatchColumn::cpu);
    EXPECT_EQ(order.front(), (WatchSortKey{WatchColumn::cpu, false}));
    EXPECT_EQ(clickedHeader(order, WatchColumn::flags), order);
}

} // namespace
} // namespace bw
