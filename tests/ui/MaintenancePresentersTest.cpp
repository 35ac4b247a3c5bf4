// What the Watch, memory, Fixes and Apps screens show, decided without
// widgets: row order and filters, the memory card, fix status lines, and
// the Apps screen's selection, sections, leftovers and drops.

#include "ui/FixesPresenter.hpp"
#include "ui/InstalledAppsPresenter.hpp"
#include "ui/MemoryPresenter.hpp"
#include "ui/WatchRows.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"

#include "platform/FileStatus.hpp"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

namespace bw {
namespace {

// Fills in just the identity: pid, name and a start time in seconds since the epoch. The rest
// keeps its defaults, so a sample has no CPU reading, flags or state until a test sets them.
ProcessSample proc(std::int32_t pid, std::string name, double started = 0) {
    ProcessSample s;
    s.pid = pid;
    s.name = std::move(name);
    s.startedAt = Date::fromEpoch(started);
    return s;
}

// Joins name and pid, as in "bash#7", so one comparison covers both order and identity. Two
// samples that differ only in start time look the same here and need a separate check.
std::vector<std::string> names(const std::vector<ProcessSample>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name + "#" + std::to_string(r.pid));
    return out;
}

// Plays the part of the model's flag lookup. A name in the ignored set yields just the ignored
// flag and hides the flags the sample carries itself. The set is captured by value, since the
// returned function outlives the parameter.
WatchFlags ownFlags(std::set<std::string> ignored = {}) {
    return [ignored](const ProcessSample& s) {
        if (ignored.count(s.name)) return std::vector<ProcessFlag>{ProcessFlag::ignored};
        return s.flags;
    };
}

// Sorting and number formatting can follow Qt's default locale, so the expected texts hold only
// with a fixed one. The default is global, so it is set back to the system locale after each test.
class PinnedLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

using WatchRowsTest = PinnedLocale;

TEST_F(WatchRowsTest, OrderTable) {
    // Deliberately out of order. Pid 7 appears twice with the later start first, and the samples
    // at indexes 2, 4 and 5 never get a CPU reading, so missing values and ties both occur.
    std::vector<ProcessSample> samples = {proc(40, "worker 10"), proc(30, "Xorg"), proc(20, "worker 9"),
                                          proc(10, "bash"), proc(7, "bash", 50), proc(7, "bash", 20)};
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
    // The descending CPU order is not the ascending one reversed: 12, 3 and 0.5 turn round and the
    // samples without a reading move to the end, but among themselves those keep pids 7, 7, 20.
    // Reversing a sorted list would give 20, 7, 7.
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
    EXPECT_EQ(names(watchRows(samples, WatchFilter::all, {nameUp}, ownFlags())), cases[0].expected);
    // Pins the locale again, because the rest of this test still runs under it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Equal pids come out by start time, earlier first.
    const auto rows = watchRows(samples, WatchFilter::all, {nameUp}, ownFlags());
    // The input has start 50 before start 20, so this order cannot be left over from the input; it
    // has to come from the comparison by start time.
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
    // The samples say that "render" is both runaway and long running, but this lookup answers
    // ignored for it. The filters must go by the lookup: long running keeps just daemon, and
    // runaway keeps nothing.
    const auto flags = ownFlags({"render"});
    EXPECT_EQ(names(watchRows(samples, WatchFilter::longRunning, {}, flags)), (std::vector<std::string>{"daemon#2"}));
    EXPECT_TRUE(watchRows(samples, WatchFilter::runaway, {}, flags).empty());
    EXPECT_EQ(names(watchRows(samples, WatchFilter::all, {}, flags)).size(), 3u);
    // Editor is the one sample with a bundle ID, which is what puts it in the Apps filter.
    EXPECT_EQ(names(watchRows(samples, WatchFilter::apps, {}, flags)), (std::vector<std::string>{"Editor#3"}));

    // Apps rows carry no PID line; the others do. An ignored process offers Unignore.
    WatchRowInputs in;
    EXPECT_FALSE(presentWatchRow(app, WatchFilter::apps, in).pid);
    EXPECT_EQ(presentWatchRow(app, WatchFilter::all, in).pid, "PID 3");
    // The row's labels come from these inputs and not from the sample: busy still carries two
    // flags of its own, yet "Ignored" is the only label expected.
    in.flags = flags(busy);
    in.ignored = true;
    const WatchRowCells ignored = presentWatchRow(busy, WatchFilter::all, in);
    EXPECT_EQ(ignored.flags, (std::vector<std::string>{"Ignored"}));
    EXPECT_EQ(ignored.flagsMuted, (std::vector<bool>{true}));
    EXPECT_EQ(ignored.ignoreTitle, "Unignore");
    EXPECT_EQ(ignored.ignoreTooltip, "Change whether Watch flags render.");
    EXPECT_FALSE(presentWatchRow(app, WatchFilter::all, WatchRowInputs{}).ignoreTitle);

    EXPECT_EQ(WatchFilters::fromRawValue("Apps"), WatchFilter::apps);
    // Raw values match by exact case, so a name that differs in case gives no filter.
    EXPECT_FALSE(WatchFilters::fromRawValue("apps"));
}

TEST_F(WatchRowsTest, CellsAndHeaders) {
    ProcessSample zombie = proc(5, "defunct");
    zombie.state = ProcessState::zombie;
    // Has a running time so the test can show that a zombie's "since" cell gives the exit text and
    // not a duration.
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
    // 3700 seconds are 1 hour, 1 minute and 40 seconds; the cell drops the seconds and reads "1 h
    // 1 min".
    app.runningSeconds = 3700;
    const WatchRowCells a = presentWatchRow(app, WatchFilter::apps, in);
    EXPECT_TRUE(a.quitRequested);
    // canQuit is still true in these inputs, but a request is already pending, so the row shows
    // that in place of a second Quit button.
    EXPECT_FALSE(a.quit);
    EXPECT_EQ(a.cpu, QStringLiteral("12.3%"));
    EXPECT_EQ(a.since, "1 h 1 min");

    // The first argument tells whether a sample has arrived and the second how many rows there
    // are. An empty list therefore reads as waiting before the first sample and as no match after
    // it, and the count stays hidden until then.
    EXPECT_EQ(watchEmptyText(false, 0), "Waiting for the first sample.");
    EXPECT_EQ(watchEmptyText(true, 0), "No matching processes.");
    EXPECT_FALSE(watchEmptyText(true, 1));
    EXPECT_FALSE(watchCountText(false, 0));
    EXPECT_EQ(watchCountText(true, 0), "0 processes");
    EXPECT_EQ(watchCountText(true, 1), "1 process");
    EXPECT_EQ(watchNameWidth(500), 97);
    // A view 362 wider gives the name column 200 more, so the column does not take up the whole
    // gain between these two widths.
    EXPECT_EQ(watchNameWidth(862), 297);

    WatchSortOrder order{{WatchColumn::name, true}};
    // A click on a new column puts it in front, ascending, and keeps the old key behind it to
    // break ties. A second click on the front column turns its direction. The flags column cannot
    // be sorted by, so clicking it returns the order unchanged.
    order = clickedHeader(order, WatchColumn::cpu);
    EXPECT_EQ(order, (WatchSortOrder{{WatchColumn::cpu, true}, {WatchColumn::name, true}}));
    order = clickedHeader(order, WatchColumn::cpu);
    EXPECT_EQ(order.front(), (WatchSortKey{WatchColumn::cpu, false}));
    EXPECT_EQ(clickedHeader(order, WatchColumn::flags), order);
}

TEST(MemoryPresenter, Table) {
    std::vector<MemoryUser> users;
    for (int i = 1; i <= 5; ++i) {
        MemoryUser u;
        u.process = proc(i, "p" + std::to_string(i));
        // Each user holds half as much as the one before, from 2^29 bytes for p1 down to 2^25 for
        // p5, so the list starts out largest first.
        u.bytes = std::int64_t(1) << (30 - i);
        users.push_back(u);
    }
    users[1].partial = true;
    // Leaves p3 partial with no size at all, while p2 is partial with a known one; the two must
    // read differently.
    users[2].bytes.reset();
    users[2].partial = true;

    MemoryInputs none;
    const MemoryPresentation empty = presentMemory(none);
    EXPECT_EQ(empty.pressureText, "Memory pressure: Unknown");
    EXPECT_FALSE(empty.pressure);
    for (const auto& tile : empty.tiles) EXPECT_EQ(tile.value, "Unknown");
    EXPECT_TRUE(empty.waiting);

    MemoryInputs in;
    in.memory = MemoryStatus{};
    in.memory->pressure = MemoryPressure::warning;
    // This value does not fit the signed 64-bit number that Display::memory is given below. The
    // tile is expected to stop at the signed maximum; a plain conversion would turn it into -1.
    in.memory->installedBytes = std::numeric_limits<std::uint64_t>::max();
    in.users = users;
    in.result = "Editor quit.";
    // Lets a process be quit when it has no recorded state, so the zombie below is refused and the
    // others are allowed.
    in.canQuit = [](const ProcessSample& p) { return !p.state; };
    in.users[0].process.state = ProcessState::zombie;  // pending, but a zombie
    in.pending = {in.users[0].id(), in.users[1].id()};
    in.failures = {{in.users[1].id(), "This app could not be asked to quit."}};
    const MemoryPresentation shown = presentMemory(in);
    EXPECT_EQ(shown.pressureText, "Memory pressure: Warning");
    EXPECT_EQ(shown.tiles[0].value, Display::memory(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(shown.tiles[1].value, "Unknown");
    EXPECT_EQ(shown.result, "Editor quit.");
    EXPECT_FALSE(shown.waiting);
    // Five users go in and three rows come out, so the card shows the first three and drops the
    // rest.
    ASSERT_EQ(shown.rows.size(), 3u);
    EXPECT_EQ(shown.rows[0].name, "p1");
    EXPECT_EQ(shown.rows[0].control, QuitControl::none);  // a zombie: canQuit refuses, no "requested"
    // p2 is pending and also has a failure text. The control stays at requested and the failure is
    // shown beside it; neither replaces the other.
    EXPECT_EQ(shown.rows[1].control, QuitControl::requested);
    EXPECT_EQ(shown.rows[1].failure, "This app could not be asked to quit.");
    EXPECT_EQ(shown.rows[1].size, Display::memory(std::int64_t(1) << 28) + " (partial)");
    EXPECT_EQ(shown.rows[2].size, "Unknown (partial)");
    EXPECT_EQ(shown.rows[2].control, QuitControl::quit);
}

TEST(FixesPresenter, StatusLastRunAndLock) {
    const MaintenanceEvent dock{"e1", "dock", std::nullopt, Date::fromEpoch(1'700'000'000),
                                MaintenanceResult::failed("Command exited with code 1")};
    FixInputs in;
    // With latestFixes unset the history itself is unknown. Once the map exists, a fix missing
    // from it is known never to have run, and the line changes to "Never run".
    EXPECT_EQ(lastRunLine(Fix::dock, in), "Last run unknown");
    EXPECT_EQ(fixStatus(Fix::dock, in).kind, FixStatusKind::none);
    in.latestFixes = std::map<Fix, MaintenanceEvent>{{Fix::dock, dock}};
    EXPECT_EQ(lastRunLine(Fix::finder, in), "Never run");
    EXPECT_EQ(lastRunLine(Fix::dock, in), "Last run " + Display::date(dock.at));
    EXPECT_EQ(fixStatus(Fix::dock, in), (FixStatus{FixStatusKind::recorded, "Failed: Command exited with code 1"}));
    // From here each state is added on top of the last without removing it, which shows the
    // precedence: a running fix hides an error, and an error hides the recorded result.
    in.fixErrors[Fix::dock] = "Failed: History could not be written.";
    EXPECT_EQ(fixStatus(Fix::dock, in).kind, FixStatusKind::error);
    in.runningFix = Fix::dock;
    EXPECT_EQ(fixStatus(Fix::dock, in), (FixStatus{FixStatusKind::running, "Running..."}));
    // Any running fix disables every button; so does the preview lock.
    EXPECT_FALSE(presentFix(Fix::dns, in).enabled);
    in.runningFix.reset();
    EXPECT_TRUE(presentFix(Fix::dns, in).enabled);
    in.locked = true;
    EXPECT_FALSE(presentFix(Fix::dns, in).enabled);

    const FixRow dns = presentFix(Fix::dns, in);
    EXPECT_TRUE(dns.asksFirst);
    EXPECT_TRUE(dns.asksPassword);
    EXPECT_EQ(presentFix(Fix::loginItems, in).button, "Open");
    EXPECT_FALSE(presentFix(Fix::quickLook, in).asksFirst);
    // A true first argument lists five fixes without any facilities. With false, just the fixes
    // whose facility is present are listed, so two facilities give two fixes and none give an
    // empty list.
    EXPECT_EQ(listedFixes(true, {}).size(), 5u);
    EXPECT_TRUE(listedFixes(false, {}).empty());
    EXPECT_EQ(listedFixes(false, {{Facility::dnsFix, Facility::loginItemsFix}}),
              (std::vector<Fix>{Fix::dns, Fix::loginItems}));

    // Only the id and the missing mark are set, so this shows what stands in for each absent
    // detail; the program line is left out entirely.
    LaunchJob job;
    job.id = "/x.desktop";
    job.missing = true;
    const LaunchJobRow row = presentLaunchJob(job);
    EXPECT_EQ(row.label, "Unknown label");
    EXPECT_FALSE(row.program);
    EXPECT_EQ(row.signer, "Signer unknown");
    EXPECT_EQ(row.status, "Unknown");
    EXPECT_TRUE(row.missing);
}

// Builds an application whose generation ties it to one inventory. With identified set to false it
// gets neither file metadata nor a bundle identifier, which is how a bundle that could not be read
// is played.
InstalledApp app(std::string name, std::uint64_t generation, bool identified = true) {
    InstalledApp a;
    a.name = std::move(name);
    a.path = "/Applications/" + a.name + ".app";
    a.generation = generation;
    if (identified) {
        FileStatus folder;
        // Octal: the directory type bit 0040000 plus the permissions 0755, so the metadata
        // describes a folder, as an application bundle is.
        folder.mode = 0040755;
        folder.inode = 7;
        a.file = FileMetadata::from(folder);
        std::string id = "example." + a.name;
        // Removes spaces from the identifier, so a name like "A B" gives "example.AB"; the
        // leftovers test relies on this form in the folder path it expects.
        std::erase(id, ' ');
        a.metadata = AppPlist::from(PlistDictionary{{"CFBundleIdentifier", PlistValue{id}}});
    }
    return a;
}

TEST(InstalledAppsPresenter, SelectionSurvivesOnlyItsOwnInventory) {
    std::optional<ApplicationsInventory> first = ApplicationsInventory{{app("A", 1), app("B", 1)}, Coverage::full()};
    EXPECT_EQ(initialAppSelection(true, first), first->apps[0].id());
    EXPECT_FALSE(initialAppSelection(false, first));
    // When nothing is selected the first application is taken, whereas an existing selection that
    // is still listed is kept, as the check on b shows.
    EXPECT_EQ(appearedSelection(std::nullopt, first), first->apps[0].id());
    const AppSelection b = first->apps[1].id();
    EXPECT_EQ(appearedSelection(b, first), b);
    EXPECT_EQ(selectionAfterRefresh(b, first), b);
    // Same names and paths, but generation 2. The generation is part of an application's id, so a
    // selection made in the first inventory matches nothing here, and a stale choice cannot lead
    // to an action on a refreshed entry.
    std::optional<ApplicationsInventory> refreshed = ApplicationsInventory{{app("A", 2), app("B", 2)}, Coverage::full()};
    EXPECT_FALSE(selectionAfterRefresh(b, refreshed));
    EXPECT_FALSE(selectionAfterRefresh(b, std::nullopt));
    EXPECT_FALSE(selectedApp(refreshed, b));

    AppsInputs in;
    // An empty list with incomplete coverage has to be marked both partial and empty, so that the
    // user is not told there are no applications when some could not be read.
    in.inventory = ApplicationsInventory{{}, Coverage{false, {}}};
    in.moved = true;
    in.busy = true;
    const AppsHeader header = presentAppsHeader(in);
    EXPECT_TRUE(header.partial);
    EXPECT_TRUE(header.empty);
    EXPECT_TRUE(header.openTrash);
    EXPECT_FALSE(header.refreshEnabled);
    EXPECT_FALSE(appsSideBySide(678));
    // The boundary itself: 679 is the smallest width that places list and details side by side.
    EXPECT_TRUE(appsSideBySide(679));
}

TEST(InstalledAppsPresenter, DetailsAndLeftovers) {
    AppsInputs live;
    const InstalledApp a = app("A", 1);
    // Without an answer the leftovers are still loading, but that does not hold back the move,
    // which stays enabled.
    EXPECT_EQ(presentAppDetails(a, live, std::nullopt).leftovers, LeftoversState::loading);
    EXPECT_TRUE(presentAppDetails(a, live, std::nullopt).moveEnabled);
    // An answer for another application leaves this one loading.
    LeftoversAnswer other{app("B", 1).id(), AppLeftoverInventory{}};
    EXPECT_EQ(presentAppDetails(a, live, other).leftovers, LeftoversState::loading);
    // An answer for this application that holds no inventory means the check failed. That differs
    // from having no answer yet, which reads as loading.
    EXPECT_EQ(presentAppDetails(a, live, LeftoversAnswer{a.id(), std::nullopt}).leftovers, LeftoversState::couldNotCheck);
    const AppDetails none = presentAppDetails(a, live, LeftoversAnswer{a.id(), AppLeftoverInventory{}});
    EXPECT_EQ(none.reportNotes, (std::vector<std::string>{"None found."}));
    AppLeftoverInventory partial;
    // The same empty inventory, now with incomplete coverage, must not say "None found.", since
    // leftovers may lie in the folders that could not be checked.
    partial.coverage = Coverage{false, {}};
    EXPECT_EQ(presentAppDetails(a, live, LeftoversAnswer{a.id(), partial}).reportNotes,
              (std::vector<std::string>{"Partial report. Some folders could not be checked.",
                                        "Could not check for leftovers"}));
    const InstalledApp anonymous = app("C", 1, false);
    // No answer is passed, yet the state is not loading: without an identity there is nothing to
    // look up, so waiting would never end. For the same reason the move is disabled and a note
    // says why.
    const AppDetails c = presentAppDetails(anonymous, live, std::nullopt);
    EXPECT_EQ(c.leftovers, LeftoversState::couldNotCheck);
    EXPECT_EQ(c.note, "App identity is unavailable.");
    EXPECT_FALSE(c.moveEnabled);

    // The sample machine: two folders for the sample application, locked buttons.
    AppsInputs preview;
    preview.preview = true;
    preview.locked = true;
    InstalledApp sample = app(AppModel::sampleAppName, 1);
    // In preview the rows appear although no answer is given; the sample application brings its
    // own two folders.
    const AppDetails shown = presentAppDetails(sample, preview, std::nullopt);
    ASSERT_EQ(shown.rows.size(), 2u);
    EXPECT_EQ(shown.rows[0].path, "~/Library/Application Support/example.FieldStudio");
    // 26,214,400 bytes are 25 * 1024 * 1024.
    EXPECT_EQ(shown.rows[0].caption, Display::size(SizeTally{26'214'400, 0, 0}, false));
    EXPECT_EQ(shown.rows[1].caption, "Size unknown. This folder may hold documents.");
    EXPECT_TRUE(shown.reportNotes.empty());
    EXPECT_FALSE(shown.revealEnabled);
    EXPECT_FALSE(shown.moveEnabled);
    // The move is disabled here by the lock and not by a missing identity, so no note about the
    // application is shown.
    EXPECT_FALSE(shown.note);
    // Another application in preview goes straight to "None found." and is not left loading, as no
    // lookup will answer.
    EXPECT_EQ(presentAppDetails(a, preview, std::nullopt).reportNotes, (std::vector<std::string>{"None found."}));
}

TEST(InstalledAppsPresenter, DropsSelectOnlyAListedBundle) {
    const std::optional<ApplicationsInventory> inventory = ApplicationsInventory{{app("A", 1)}, Coverage::full()};
    const QUrl bundle = QUrl::fromLocalFile(QStringLiteral("/Applications/A.app"));
    struct Case {
        const char* what;
        QList<QUrl> urls;
        bool selects;
    };
    // The first address decides: with another file in front, the bundle behind it is not searched
    // for. A trailing slash still names the same bundle, and a web address is refused even though
    // its path ends in A.app.
    const Case cases[] = {
        {"the bundle", {bundle}, true},
        {"the bundle with a trailing slash", {QUrl::fromLocalFile(QStringLiteral("/Applications/A.app/"))}, true},
        {"another file first", {QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt")), bundle}, false},
        {"a web address", {QUrl(QStringLiteral("https://example.org/A.app"))}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(droppedApp(inventory, c.urls).has_value(), c.selects) << c.what;
    EXPECT_EQ(droppedApp(inventory, {bundle}), inventory->apps[0].id());
}

} // namespace
} // namespace bw
