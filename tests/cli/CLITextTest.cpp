// Golden texts of every verb with a fixed clock, and the table's cleaning,
// cutting and alignment.
#include "cli/CLIText.hpp"

#include "agent/AgentHistory.hpp"
#include "agent/AgentReplies.hpp"
#include "model/DiskStatus.hpp"
#include "model/FleetWireSummary.hpp"
#include "model/Plan.hpp"
#include "system/MemoryStatus.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace bw {
namespace {

// The fixed clock for all the texts below. fiveMinutesAgo is computed from it, so it has to stay
// the first of the two; both are then set in this order at start-up.
const Date now = Date::fromEpoch(1'800'000'000);
const Date fiveMinutesAgo = now.adding(-300);

template <class T>
JSON reply(const T& value) {
    // Encoded with the model's own encoder, so describe is tested on the JSON form and not on the
    // C++ value.
    return encodeJSON(value).value();
}

// Wraps CLI::describe with the fixed clock. A reply that cannot be read is recorded as a failure
// and gives a placeholder, so the comparison that follows still runs and shows which text was
// expected.
std::string describe(std::string_view verb, const JSON& json) {
    auto text = CLI::describe(verb, json, now);
    EXPECT_TRUE(text) << verb;
    return text ? *text : std::string("(failed)");
}

TEST(CLIText, TableCellsCannotDriveTheTerminal) {
    // Three bytes and two code points, yet one column wide. It tells counting characters apart
    // from counting bytes or code points.
    const std::string combining = "e\xCC\x81"; // e + combining acute: one character
    std::string long200;
    for (int i = 0; i < 200; ++i) long200 += combining;
    std::string long160;
    // The expected cut: 160 characters, which here are 480 bytes. A limit in bytes would leave far
    // fewer.
    for (int i = 0; i < 160; ++i) long160 += combining;
    const std::string exact160(160, 'p');

    struct Case {
        std::vector<std::vector<std::string>> rows;
        std::string text;
    } cases[] = {
        {{}, ""},
        // Controls, format characters and line breaks read as the window's
        // marks, counted in the column's width.
        {{{"A", "B"}, {"\x1b[2J", "x"}}, "A          B\n\\u001B[2J  x"},
        {{{"K", "V"}, {"line\nfeed", "tab\there"}}, "K           V\nline\\nfeed  tab\\there"},
        {{{"K", "V"},
          {"\xE2\x80\xAE"
           "evil",
           "l\xE2\x80\xA8m"}},
         "K           V\n\\u202Eevil  l\\u2028m"},
        {{{"K", "V"},
          {"\xC2\x9B"
           "2J",
           "\xC2\x85"}},
         "K         V\n\\u009B2J  \\u0085"}, // C1 CSI and NEL
        {{{"H", "X"}, {"caf" + combining, "1"}, {"cafe", "2"}}, "H     X\ncaf" + combining + "  1\ncafe  2"},
        {{{"H", "LAST"}, {"a", ""}}, "H  LAST\na  "}, // the last cell is never padded
        {{{long200}}, long160},
        {{{exact160}}, exact160},
    };
    for (const auto& c : cases) EXPECT_EQ(CLI::table(c.rows), c.text);
    // The literal is split because c is a hexadecimal digit and would otherwise be read as part of
    // the \x1b escape.
    EXPECT_EQ(CLI::cell("id\x1b"
                        "c"),
              "id\\u001Bc");
    // Cut before the marks: none is cut short.
    EXPECT_EQ(CLI::cell(std::string(159, 'p') + "\n\n"), std::string(159, 'p') + "\\n");
    // A missing time is a word of its own, not an empty cell.
    EXPECT_EQ(CLI::relative(std::nullopt, now), "Unknown");
    EXPECT_EQ(CLI::relative(fiveMinutesAgo, now), "5 minutes ago");
}

// The base status for the test below: capacity, available and free space all differ, so a mix-up
// of rows would show. The two snapshots are there to prove that no row is printed for them.
DiskStatus disk() {
    DiskStatus status;
    status.volume = VolumeStatus{"Data", 500'000'000'000, 120'000'000'000, 100'000'000'000, fiveMinutesAgo, {}};
    status.trash = SizeTally{2'500'000, 0, 3};
    status.snapshots = {SnapshotInfo{"a", {}, false}, SnapshotInfo{"b", {}, false}};
    return status;
}

TEST(CLIText, Status) {
    // No purgeable-space or snapshot row: Linux has neither.
    const std::string sevenRows = "Volume                     Data\n"
                                  "Available                  120 GB\n"
                                  "Capacity                   500 GB\n"
                                  "Free now                   100 GB\n"
                                  "In Trash on this computer  2.5 MB\n"
                                  "Sampled                    5 minutes ago\n"
                                  "Last scan                  Unknown";
    EXPECT_EQ(describe("status", reply(disk())), sevenRows);

    // Starts from a fresh copy and changes one source of each row. Class totals are added below
    // the fixed rows, one row for each class.
    DiskStatus classes = disk();
    // The last field marks a total as partial, which turns 3 MB into "At least 3 MB found
    // (partial)".
    classes.byClass = {ClassTotal{SpotClass::regenerable, {1'500'000'000, 0, 4}, false},
                       ClassTotal{SpotClass::review, {3'000'000, 0, 1}, true}};
    classes.lastScanAt = now.adding(-7200);
    // Without a tally the row stays and says Unknown; a trash that could not be measured is not
    // shown as empty.
    classes.trash.reset();
    classes.volume.available = -1; // no usable figure
    EXPECT_EQ(describe("status", reply(classes)), "Volume                     Data\n"
                                                  "Available                  Unknown\n"
                                                  "Capacity                   500 GB\n"
                                                  "Free now                   100 GB\n"
                                                  "In Trash on this computer  Unknown\n"
                                                  "Sampled                    5 minutes ago\n"
                                                  "Last scan                  2 hours ago\n"
                                                  "regenerable                1.5 GB\n"
                                                  "review                     At least 3 MB found (partial)");
}

// Makes an item with only the fields the tables print. mayShare is the part of the size that may
// be shared with other files, and veto is left empty unless a reason is given.
ScanItem item(std::string id, std::string path, std::int64_t allocated, std::int64_t mayShare, bool selectable,
              std::optional<SkipReason> veto = {}) {
    ScanItem i;
    i.id = std::move(id);
    i.displayPath = std::move(path);
    i.size = SizeTally{allocated, mayShare, 1};
    i.selectable = selectable;
    i.veto = veto;
    return i;
}

TEST(CLIText, SpotsAndScan) {
    SpotInfo spot;
    spot.id = "app.caches";
    spot.title = "App caches";
    spot.spotClass = SpotClass::regenerable;
    // ESC ]0; up to BEL is the terminal sequence that sets the window title. Both control
    // characters must come out as visible marks, leaving the text between them harmless to read.
    spot.owner = "Apps\x1b]0;owned\x07";
    EXPECT_EQ(describe("spots", reply(std::vector<SpotInfo>{spot})),
              "ID          CLASS        SPOT        OWNER\n"
              "app.caches  regenerable  App caches  Apps\\u001B]0;owned\\u0007");
    // An empty list is a valid reply and still prints the header.
    EXPECT_EQ(describe("spots", JSON(JSON::Array{})), "ID  CLASS  SPOT  OWNER");

    SpotScan full;
    full.spotID = "app.caches";
    full.scannedAt = fiveMinutesAgo;
    // The count here is 2 although three items follow: the ITEMS column prints the tally's count,
    // not the length of the list.
    full.tally = SizeTally{1'200'000, 0, 2};
    full.coverage = Coverage::full();
    // The three items cover the SELECTION column: Selectable, the name of the veto when there is
    // one, and Unavailable for an item that cannot be selected and has no veto. The line break in
    // the second path must not start a new row.
    full.items = {item("i1", "~/.cache/a", 1'000'000, 0, true),
                  item("i2", "~/.cache/b\nfake row", 200'000, 50'000, false, SkipReason::inUse),
                  item("i3", "~/.cache/c", 0, 0, false)};
    SpotScan partial;
    partial.spotID = "logs";
    partial.scannedAt = fiveMinutesAgo;
    // Nothing was counted and the coverage is partial, so MEASURED says Unknown, not Zero KB. The
    // skip reasons are listed with their counts in the order given.
    partial.coverage = Coverage{false, {SkipCount{SkipReason::accessDenied, 3}, SkipCount{SkipReason::tooMany, 120}}};
    SpotScan counted = partial;
    counted.spotID = "tmp";
    // With something counted, a partial scan gives a lower bound, "At least 5 KB found".
    counted.tally = SizeTally{5'000, 0, 1};
    // Partial without reasons prints the bare word, with no empty list after it.
    counted.coverage.skipped.clear();
    // Only app.caches gets an item table below the summary, because the other two spots have no
    // items.
    EXPECT_EQ(describe("scan", reply(std::vector<SpotScan>{full, partial, counted})),
              "SPOT        MEASURED             ITEMS  COVERAGE                                 SCANNED\n"
              "app.caches  1.2 MB               2      Complete                                 5 minutes ago\n"
              "logs        Unknown              0      Partial accessDenied (3), tooMany (120)  5 minutes ago\n"
              "tmp         At least 5 KB found  1      Partial                                  5 minutes ago\n"
              "\n"
              "app.caches\n"
              "ITEM ID  UP TO                     PATH                  SELECTION\n"
              "i1       1 MB                      ~/.cache/a            Selectable\n"
              "i2       200 KB + may share 50 KB  ~/.cache/b\\nfake row  inUse\n"
              "i3       Zero KB                   ~/.cache/c            Unavailable");
    // With no items at all the second part and its blank line are left out, and the columns shrink
    // to the rows that remain.
    EXPECT_EQ(describe("scan", reply(std::vector<SpotScan>{partial})),
              "SPOT  MEASURED  ITEMS  COVERAGE                                 SCANNED\n"
              "logs  Unknown   0      Partial accessDenied (3), tooMany (120)  5 minutes ago");
}

TEST(CLIText, PlanAndApply) {
    Plan plan;
    plan.id = "p1";
    plan.items = {item("i1", "~/a", 1'000, 0, true), item("i2", "~/b", 2'000'000, 1'000, true)};
    // The sum of both items, 1,000 + 2,000,000 bytes. The rounded text shows 2 MB.
    plan.upTo = 2'001'000;
    // Exactly 600 seconds ahead of the fixed clock, so this reads as a full 10 minutes.
    plan.expiresAt = now.adding(600);
    JSON json = reply(plan);
    JSON::Array items = *json.find("items")->array();
    // ScanItem is encoded without a class, so the field is added to the JSON here. The list is a
    // copy and has to be set back into the reply to take effect.
    items[0].set("spotClass", "regenerable");
    items[1].set("spotClass", "review");
    json.set("items", JSON(items));
    EXPECT_EQ(describe("plan", json), "Plan p1. 2 items, up to 2 MB. Expires in 10 minutes.\n"
                                      "ITEM ID  CLASS        UP TO                  PATH\n"
                                      "i1       regenerable  1 KB                   ~/a\n"
                                      "i2       review       2 MB + may share 1 KB  ~/b");
    // Without the items' classes the class cells are empty.
    JSON bare = reply(plan);
    // Keeps only the first item. The heading then says 1 items but still up to 2 MB: the count
    // comes from the list, while the size is the plan's own upTo and is not added up again.
    bare.set("items", JSON(JSON::Array{(*bare.find("items")->array())[0]}));
    EXPECT_EQ(describe("plan", bare), "Plan p1. 1 items, up to 2 MB. Expires in 10 minutes.\n"
                                      "ITEM ID  CLASS  UP TO  PATH\n"
                                      "i1              1 KB   ~/a");

    PlanStatus waiting;
    waiting.planID = "p1";
    // A plan that is not finished has no results to show, so the state line is the whole text.
    waiting.state = PlanState::awaitingApproval;
    EXPECT_EQ(describe("apply", reply(waiting)), "Plan p1. awaitingApproval.");

    PlanStatus none;
    // The id comes from the reply too, so it is cleaned outside the table as well.
    none.planID = "p\x1b[2J";
    // Done with no outcomes still prints the moved line and the table header, but not the hint
    // about emptying the Trash, since nothing was moved there.
    none.state = PlanState::done;
    EXPECT_EQ(describe("apply", reply(none)),
              "Plan p\\u001B[2J. done.\nMoved 0 items to Trash. Size at scan was Zero KB.\nITEM ID  RESULT  REASON");

    PlanStatus done;
    done.planID = "p1";
    done.state = PlanState::done;
    // One outcome of each result. A moved item has an empty reason, changed is explained in a
    // sentence, and inUse is printed by its name.
    done.outcomes = {ItemOutcome{"i1", ItemResult::moved, {}, {}, 1'000},
                     ItemOutcome{"i2", ItemResult::skipped, SkipReason::changed, {}, 0},
                     ItemOutcome{"i3", ItemResult::failed, SkipReason::inUse, {}, 0}};
    done.movedToTrash = 1'000;
    // The two figures differ by 1,000 bytes and both round to 10 GB; the line is printed even when
    // the change is too small to see.
    done.availableBefore = 10'000'000'000;
    done.availableAfter = 10'000'001'000;
    done.finishedAt = now.adding(-60);
    EXPECT_EQ(describe("apply", reply(done)), "Plan p1. done.\n"
                                              "Moved 1 items to Trash. Size at scan was 1 KB.\n"
                                              "Trash on the same disk frees space when emptied.\n"
                                              "Available before 10 GB, after 10 GB. Finished 1 minute ago.\n"
                                              "ITEM ID  RESULT   REASON\n"
                                              "i1       moved    \n"
                                              "i2       skipped  Changed since you reviewed it. Scan again.\n"
                                              "i3       failed   inUse");
}

// Characters that show nothing though they are not format characters (the
// combining grapheme joiner, the Hangul fillers) and a leading byte order
// mark: a process name shows each as the window marks it.
TEST(CLIText, ProcessNamesShowWhatHidesInThemAsTheWindowMarksIt) {
    struct Row {
        std::string name;
        std::string shown;
    };
    // Some literals are split because the next letter is a hexadecimal digit: the d of den after
    // \xA4, or the b of bom after \xBF, would be taken into the escape.
    const std::vector<Row> rows = {
        {"cgj\xCD\x8F"
         "hid\xE3\x85\xA4"
         "den",
         "cgj\\u034Fhid\\u3164den"},
        {"\xE1\x85\x9F"
         "lead",
         "\\u115Flead"},
        {"mid\xE1\x85\xA0"
         "dle",
         "mid\\u1160dle"},
        {"half\xEF\xBE\xA0", "half\\uFFA0"},
        {"\xEF\xBB\xBF"
         "bom",
         "\\uFEFFbom"},
    };
    for (const Row& r : rows) {
        ProcessSample sample;
        sample.pid = 9;
        sample.name = r.name;
        sample.startedAt = now.adding(-60);
        const std::string text = describe("procs", reply(std::vector<ProcessSample>{sample}));
        // PID is three columns wide, so 9 is followed by 2 + 2 spaces. Each shown name is wider
        // than the header NAME and sets its column's width, so exactly two spaces must follow it;
        // a width counted from the raw bytes would break the match.
        EXPECT_NE(text.find("\n9    " + r.shown + "  Unknown"), std::string::npos) << text;
    }
}

TEST(CLIText, ProcessesMemoryAndStates) {
    ProcessSample zombie;
    zombie.pid = 42;
    zombie.name = "defunct";
    // A zombie's state takes the place of its start time, so the hour set on the next line does
    // not appear. CPU and memory were not set and read Unknown.
    zombie.state = ProcessState::zombie;
    zombie.startedAt = now.adding(-3600);
    ProcessSample busy;
    busy.pid = 7;
    busy.name = "builder";
    busy.cpuPercent = 12.34;
    // 32 times 2^30. Memory counts in powers of 1,024, unlike disk sizes, so this is 32 GB and not
    // 34.36 GB.
    busy.memoryBytes = 34'359'738'368;
    busy.startedAt = now.adding(-2 * 86'400);
    // Several flags share one cell, joined by a comma; the row above has none and its last cell is
    // empty.
    busy.flags = {ProcessFlag::longRunning, ProcessFlag::runaway};
    EXPECT_EQ(describe("procs", reply(std::vector<ProcessSample>{zombie, busy})),
              "PID  NAME     CPU      MEMORY   Since start                 FLAGS\n"
              "42   defunct  Unknown  Unknown  Exited, waiting for parent  \n"
              "7    builder  12.3%    32 GB    2 days ago                  longRunning, runaway");

    MemoryStatus memory;
    memory.installedBytes = 1'073'741'824;
    // The largest unsigned value would be 16 EB in powers of 1,024. The text shows 8 EB, the
    // largest signed 64-bit count (2^63 is 8 times 2^60), so the value is held at that limit and
    // does not turn negative.
    memory.swapUsedBytes = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(describe("memory_status", reply(memory)), "PRESSURE  INSTALLED  COMPRESSED  SWAP USED\n"
                                                        "Unknown   1 GB       Unknown     8 EB");
    // Before this line the pressure was unset, which printed Unknown; only the first cell changes.
    memory.pressure = MemoryPressure::warning;
    EXPECT_EQ(describe("memory_status", reply(memory)), "PRESSURE  INSTALLED  COMPRESSED  SWAP USED\n"
                                                        "Warning   1 GB       Unknown     8 EB");

    AgentProcessStates states;
    // Without states there is no table: an empty one would look as if no process were in such a
    // state.
    states.unavailable = true;
    EXPECT_EQ(describe("process_states", reply(states)), "Process states unavailable\nSampled Unknown");
    states.unavailable = false;
    // Partial is noted beside the sample time, and the rows that were found are still listed.
    states.partial = true;
    states.sampledAt = fiveMinutesAgo;
    states.processes = {AgentProcessState{"gdb-target", 9, ProcessState::stopped}};
    EXPECT_EQ(describe("process_states", reply(states)), "Sampled 5 minutes ago (partial)\n"
                                                         "PID  NAME        STATE\n"
                                                         "9    gdb-target  Stopped, possibly by a debugger");
}

TEST(CLIText, FixesAppsUpdatesBackupHistory) {
    // Three histories that must not be confused: never has no run on record, unknown has a history
    // that could not be read, and ran has a time and a result. The first two both lack lastRun,
    // and only historyUnavailable tells them apart.
    AgentFix never;
    never.title = "Flush DNS";
    AgentFix unknown;
    unknown.title = "Restart Dock";
    unknown.admin = true;
    unknown.historyUnavailable = true;
    AgentFix ran;
    ran.title = "Reset Finder";
    ran.lastRun = now.adding(-3 * 86'400);
    ran.result = "Succeeded";
    EXPECT_EQ(describe("list_fixes", reply(std::vector<AgentFix>{never, unknown, ran})),
              "FIX           ADMIN  LAST RUN           RESULT\n"
              "Flush DNS     No     Unknown            Never run\n"
              "Restart Dock  Yes    Last run: unknown  Unknown\n"
              "Reset Finder  No     3 days ago         Succeeded");

    AgentApplications apps;
    AgentApplications::App cut;
    cut.name = "Cut";
    cut.signer = "Unsigned";
    // A size of zero with partial coverage means that nothing could be measured, so it prints
    // Unknown (partial) and not Zero KB.
    cut.size = ReportSize{SizeTally{0, 0, 0}, Coverage{false, {}}};
    AgentApplications::App shared;
    shared.name = "Shared";
    shared.version = "2.1";
    shared.signer = "Developer";
    shared.lastUsed = fiveMinutesAgo;
    // The shared part is printed beside the size and not subtracted from it: 3 MB + 1 MB may share
    // blocks.
    shared.size = ReportSize{SizeTally{3'000'000, 1'000'000, 9}, Coverage{false, {}}};
    // No size was set at all, so this row says Unknown without the partial note.
    AgentApplications::App plain;
    plain.name = "Plain";
    plain.signer = "Unknown";
    apps.apps = {cut, shared, plain};
    // The list as a whole is incomplete, which adds the last line. It is separate from the partial
    // mark on a single size.
    apps.partial = true;
    EXPECT_EQ(describe("apps", reply(apps)),
              "NAME    VERSION  SIZE                                    SIGNATURE  Last opened\n"
              "Cut     Unknown  Unknown (partial)                       Unsigned   Unknown\n"
              "Shared  2.1      3 MB + 1 MB may share blocks (partial)  Developer  5 minutes ago\n"
              "Plain   Unknown  Unknown                                 Unknown    Unknown\n"
              "Partial inventory");

    // Without checkedAt there are no cached results, and the table is replaced by one sentence.
    // Once it is set, a field missing from a row, here the latest version, shows as a dash.
    AgentUpdates updates;
    EXPECT_EQ(describe("updates", reply(updates)), "Not checked: no cached results");
    updates.checkedAt = fiveMinutesAgo;
    AgentUpdates::Update row;
    row.source = "npm";
    row.name = "typescript";
    row.installed = "5.0.0";
    row.available = "5.1.0";
    row.status = "Update available";
    updates.updates = {row};
    EXPECT_EQ(describe("updates", reply(updates)),
              "Checked 5 minutes ago\n"
              "SOURCE  NAME        INSTALLED  AVAILABLE  LATEST  STATUS\n"
              "npm     typescript  5.0.0      5.1.0      -       Update available");

    BackupStatus backup;
    // The optional has three states. False means that no backup is set up; an empty status, with
    // nothing known at all, says that there is no tool.
    backup.configured = false;
    EXPECT_EQ(describe("backup", reply(backup)), "No backup set up");
    EXPECT_EQ(describe("backup", reply(BackupStatus{})), "No backup tool on this computer");
    backup.configured.reset();
    // configured is empty again, but a known connection is enough to print the rows, with Unknown
    // for what is missing.
    backup.connected = true;
    EXPECT_EQ(describe("backup", reply(backup)), "Destination  Unknown\nConnected    Yes\nLast backup  Unknown");
    backup.configured = true;
    // An unknown connection drops its row entirely, where a missing destination or time keeps the
    // row and says Unknown.
    backup.connected.reset();
    backup.destinationName = "Local folder";
    backup.lastBackup = now.adding(-7200);
    EXPECT_EQ(describe("backup", reply(backup)), "Destination  Local folder\nLast backup  2 hours ago");

    AgentHistory history;
    // 3 moved and 1 failed make the 4 items. The text prints a row for each total and not this
    // sum.
    history.itemCount = 4;
    history.totals = {AgentHistory::Total{ItemResult::moved, 3, 600'000},
                      AgentHistory::Total{ItemResult::failed, 1, 0}};
    EXPECT_EQ(describe("history", reply(history)),
              "RESULT  ITEMS  SIZE AT SCAN\nmoved   3      600 KB\nfailed  1      Zero KB");
}

// A paired machine's row is made from the poller's status as the agent
// server makes it, sent as JSON and read back, as the tool sees it.
TEST(CLIText, FleetRowsFromTheWireForm) {
    FleetSummary summary;
    // Each emoji is four bytes, so the label is 400 bytes but 100 characters, which shows below
    // that the cap of 80 counts characters.
    for (int i = 0; i < 100; ++i) summary.label += "\xF0\x9F\x98\x80"; // 100 emoji
    summary.volume = VolumeStatus{"Data", 1'000'000'000, 250'000'000, 200'000'000, fiveMinutesAgo, {}};
    summary.sampledAt = fiveMinutesAgo;
    summary.alerts.assign(20, AlertFlag::lowSpace);
    // Seven processes for a cap of five. The -1 leaves cpuPercent unset, and the two values of 30
    // test whether ties keep their order.
    for (double cpu : {5.0, -1.0, 30.0, 30.0, 1.0, 80.0, 2.0}) {
        ProcessSample p;
        // The name is taken from the size before the push, so the processes are p0 to p6 in the
        // order of the list.
        p.name = "p" + std::to_string(summary.topProcesses.size());
        if (cpu >= 0) p.cpuPercent = cpu;
        summary.topProcesses.push_back(p);
    }
    FleetPeerStatus current;
    // The COMPUTER column shows this label, cleaned, and not the long one in the summary.
    current.peer = FleetPeer{"peer-1", "Desk\x1b[2J", "100.64.0.1", 8765};
    current.lastSeen = fiveMinutesAgo;
    current.summary = summary;
    FleetPeerStatus unmeasured = current;
    unmeasured.peer.label = "Laptop";
    // A figure above the capacity of 1 GB cannot be right, so the row shows Unknown while the peer
    // still has a last-seen time.
    unmeasured.summary->volume.available = 2'000'000'000; // more than the capacity
    unmeasured.error = "unreachable";
    // Copied from unmeasured, so it still carries the error unreachable. The row says Stale all
    // the same: being stale comes before the error in the STATE column.
    FleetPeerStatus stale = unmeasured;
    stale.peer.label = "Old";
    stale.stale = true;
    stale.summary.reset();
    stale.lastSeen.reset();

    // The conversion to FleetAgentPeerStatus is where the caps are applied, before anything is
    // encoded.
    const JSON json = reply(std::vector<FleetAgentPeerStatus>{
        FleetAgentPeerStatus(current), FleetAgentPeerStatus(unmeasured), FleetAgentPeerStatus(stale)});
    EXPECT_EQ(describe("fleet", json), "COMPUTER       AVAILABLE  LAST SEEN      STATE\n"
                                       "Desk\\u001B[2J  250 MB     5 minutes ago  Current\n"
                                       "Laptop         Unknown    5 minutes ago  unreachable\n"
                                       "Old            Unknown    Unknown        Stale");

    // What the reply carries of the summary: its caps, and -1 for a volume
    // without a usable figure, which reads back as no figure and shows Unknown.
    const JSON& wire = *(*json.array())[0].find("summary");
    // Twenty alerts went in and 16 are sent.
    EXPECT_EQ(wire.find("alerts")->array()->size(), 16u);
    std::vector<std::string> order;
    for (const JSON& p : *wire.find("topProcesses")->array()) order.push_back(*p.find("name")->string());
    // Sorted by CPU, highest first: 80, 30, 30, 5, 2. p2 stays ahead of p3 at equal load, p4 with
    // 1 falls past the fifth place, and p1, which has no reading, is left out.
    EXPECT_EQ(order, (std::vector<std::string>{"p5", "p2", "p3", "p0", "p6"}));
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += "\xF0\x9F\x98\x80";
    EXPECT_EQ(*wire.find("label")->string(), eighty);
    EXPECT_EQ(*(*json.array())[1].find("summary")->find("volume")->find("available")->integer(), -1);
    // Decoding the reply again checks both directions: the -1 reads back as no figure, while the
    // first peer's 250,000,000 comes through unchanged.
    auto back = decodeJSON<std::vector<FleetAgentPeerStatus>>(json);
    ASSERT_TRUE(back);
    EXPECT_FALSE((*back)[1].summary->summary().volume.reportedAvailable());
    EXPECT_EQ((*back)[0].summary->summary().volume.reportedAvailable(), 250'000'000);

    // A peer may send -1 itself: it never shows as a negative size.
    JSON::Array rows = *json.array();
    // These are copies, so each changed level has to be set back into the one above it: volume
    // into the summary, then the summary into the row.
    JSON summaryJSON = *rows[0].find("summary");
    JSON volume = *summaryJSON.find("volume");
    volume.set("available", JSON(-1));
    summaryJSON.set("volume", volume);
    rows[0].set("summary", summaryJSON);
    EXPECT_EQ(describe("fleet", JSON(JSON::Array{rows[0]})), "COMPUTER       AVAILABLE  LAST SEEN      STATE\n"
                                                             "Desk\\u001B[2J  Unknown    5 minutes ago  Current");
}

TEST(CLIText, UnreadableRepliesFail) {
    // The ways a reply can fail to read: an array where an object is due, an object where a list
    // is due, an unknown state name, a list with a number in place of a peer, and mcp, a verb that
    // has no text.
    const std::pair<const char*, JSON> cases[] = {
        {"status", JSON(JSON::Array{})},
        {"spots", JSON(JSON::Object{})},
        {"apply", JSON(JSON::Object{{"planID", JSON("p")}, {"state", JSON("exploded")}})},
        {"fleet", JSON(JSON::Array{JSON(1)})},
        {"mcp", JSON(JSON::Object{})},
    };
    // Calls CLI::describe directly, because the helper above records a failure when there is no
    // text, and here that is the expected result.
    for (const auto& [verb, json] : cases) EXPECT_FALSE(CLI::describe(verb, json, now)) << verb;
    // Help does not depend on a reply, so an empty JSON value is enough. The 42 characters are the
    // first usage line.
    EXPECT_EQ(describe("help", JSON()).substr(0, 42), "Usage: brimwell <verb> [--json] [--launch]");
}

} // namespace
} // namespace bw
