/*
 * Checks how JournalIndex keeps journal events in memory and how opening it settles what an
 * interrupted run left behind. Most tests write the lines such a run would have written, arrange
 * the disk to match the moment it stopped, call JournalIndex::open, and then read which lines were
 * appended. Opening a second time must add nothing, so the line count is checked again.
 * RecoveryProbes replaces the look at the disk where a test needs an answer the disk cannot give
 * on demand, and FailingJournal makes an append fail at a chosen point.
 */
#include "cleanup/JournalIndex.hpp"

#include "platform/Trash.hpp"
#include "scan/GateFixture.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace bw {
namespace {

namespace fs = std::filesystem;
using Cases = JournalEventCases;

// Reads the raw file and not the decoded events, so a test can show that nothing was written. A
// missing file gives no lines.
std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Appends work as usual until `failAfter` appends have succeeded.
class FailingJournal final : public EventJournal {
public:
    // The inner journal is held by reference and must outlive this one.
    FailingJournal(const EventJournal& inner, int failAfter) : inner_(inner), left_(failAfter) {}
    Result<std::vector<JournalEvent>, JournalFailure> read() const override { return inner_.read(); }
    Result<void, JournalFailure> append(const JournalEvent& event) const override {
        // The count is tested before it is lowered: with failAfter 1 the first append sees 1 and
        // passes, the second sees 0 and fails. A refused event never reaches the inner journal, so
        // the file stays as it was.
        if (left_-- <= 0) return fail(JournalFailure(EngineError::journalUnavailable()));
        return inner_.append(event);
    }

private:
    const EventJournal& inner_;
    // Mutable because append is const in the interface but has to count.
    mutable int left_;
};

struct JournalIndexTest : ::testing::Test {
    test::TempDir tmp;
    // The place of the home Trash may depend on this variable, so it is overridden for the test to
    // keep the caller's environment out.
    test::ScopedEnv xdg{"XDG_DATA_HOME", nullptr};
    // The home folder must exist, because the first append makes the support folder but not its
    // parent.
    std::string home = tmp.mkdir("home");
    std::string support = tmp / "home/support";
    EnginePaths paths = [&] {
        EnginePaths::Options o;
        o.home = home;
        o.support = support;
        return EnginePaths(o);
    }();
    FileJournal<JournalEvent> journal{support};
    // A fixed date, so the finishedAt of a plan closed by recovery can be compared exactly.
    Date now = Date::fromReference(800'000'000);

    std::string file() const { return support + "/journal.jsonl"; }

    void write(const JournalEvent& event) { ASSERT_TRUE(journal.append(event).ok()); }

    ScanRecord recordOf(const std::string& path) { return test::GateFixture::scanned(path, "caches.user"); }

    JournalIntent intentFor(const std::string& id, const std::string& planID, const std::string& itemID,
                            const ScanRecord& record) {
        JournalIntent i;
        i.id = id;
        i.at = now;
        i.planID = planID;
        i.itemID = itemID;
        i.record = record;
        i.sizeAtScan = 4096;
        // For a regular file the empty list states that no hard link of it was in the Trash before
        // the move. Other kinds leave it unset, as recovery needs no list for them.
        if (record.file.isRegular()) i.preexistingTrashLinks = std::vector<std::string>{};
        return i;
    }

    StoredPlan planWith(const std::string& id, std::vector<std::string> itemIDs) {
        StoredPlan p;
        p.plan.id = id;
        for (auto& item : itemIDs) {
            ScanItem s;
            s.id = item;
            // An intent without a size of its own takes this 1000 when it is recovered as moved.
            s.size.allocated = 1000;
            p.plan.items.push_back(s);
        }
        p.policy = std::string(64, '0');
        return p;
    }

    // Really moves the item, but writes no journal line, so a test can place a crash between the
    // two. Returns the new path, or an empty string after a recorded failure.
    std::string moveToTrash(const std::string& path) {
        auto parent = FSPath::openDirectory(FSPath::parent(path));
        Trash::Options o;
        // The parent of the expanded path is the Trash folder itself, the one that holds "info".
        o.homeTrash = FSPath::parent(paths.expand("~/.Trash"));
        auto moved = Trash::moveToTrash(parent->get(), FSPath::name(path), path, o);
        EXPECT_TRUE(moved.ok());
        return moved.ok() ? moved->path : std::string();
    }

    // std::get throws for any other case, so a wrong kind of event fails the test here. The
    // reference lives as long as the event passed in.
    static const JournalResult& verdictOf(const JournalEvent& e) { return std::get<Cases::RecoveryCase>(e).verdict; }
};

TEST_F(JournalIndexTest, TheRingHoldsTheNewest5000Intents) {
    JournalIndex index;
    JournalIntent intent;
    intent.id = "first";
    index.record(JournalEvent::intent(intent));
    index.record(JournalEvent::result(JournalResult{"first", {}, {}, {}}));
    index.record(JournalEvent::restored("first"));
    EXPECT_TRUE(index.restored.count("first"));
    // The loop adds 4999 intents to "first", which fills the ring to exactly 5000 without pushing
    // anything out.
    for (int n = 1; n < 5000; ++n) {
        intent.id = "i" + std::to_string(n);
        index.record(JournalEvent::intent(intent));
    }
    EXPECT_EQ(index.slots.size(), 5000u);
    EXPECT_TRUE(index.intents.count("first"));

    // Intent 5001 goes back to slot 0, where "first" was. Its result and its restored mark must go
    // along with it, or they would pile up for intents no longer held.
    intent.id = "newest";
    index.record(JournalEvent::intent(intent));
    EXPECT_EQ(index.intentCount, 5001);
    EXPECT_EQ(index.slots.size(), 5000u);
    EXPECT_EQ(index.slots[0], "newest");
    EXPECT_FALSE(index.intents.count("first"));
    EXPECT_FALSE(index.results.count("first"));
    EXPECT_FALSE(index.restored.count("first"));

    // Lines about intents the index does not hold change nothing.
    index.record(JournalEvent::result(JournalResult{"first", {}, {}, {}}));
    index.record(JournalEvent::recovery(JournalResult{"unknown", {}, {}, {}}, std::nullopt));
    index.record(JournalEvent::restored("first"));
    EXPECT_FALSE(index.results.count("first") || index.results.count("unknown") || index.restored.count("first"));
    EXPECT_EQ(index.intents.size(), 5000u);
}

TEST_F(JournalIndexTest, MaintenanceEventsNewestFirstWithTheLatestOfEachFix) {
    JournalIndex index;
    auto event = [](std::string id, std::string action, double at, MaintenanceResult result) {
        return JournalEvent::maintenance(MaintenanceEvent{std::move(id), std::move(action), std::nullopt,
                                                          Date::fromReference(at), std::move(result)});
    };
    // Dates and line order disagree on purpose: d2 has the older date but the later line, and the
    // later line has to win.
    index.record(event("d1", "dns", 500, MaintenanceResult::done()));
    index.record(event("d2", "dns", 100, MaintenanceResult::failed("DNS command failed"))); // older date, later line
    index.record(event("l1", "loginItems", 600, MaintenanceResult::done()));
    index.record(event("l2", "loginItems", 700, MaintenanceResult::failed("x")));
    index.record(event("q", "Force Quit", 800, MaintenanceResult::done()));
    index.record(event("c", "DNS", 900, MaintenanceResult::done())); // raw values are case-sensitive

    ASSERT_EQ(index.maintenance.size(), 6u);
    // Six events in reverse order of recording are c, q, l2, l1, d2, d1, which puts l1 at position
    // 3 below.
    EXPECT_EQ(index.maintenance.front().id, "c");
    EXPECT_EQ(index.latestFix.at(Fix::dns).id, "d2");
    EXPECT_EQ(index.latestFix.at(Fix::loginItems).id, "l2");
    EXPECT_EQ(index.latestFix.at(Fix::loginItems).result, MaintenanceResult::failed("x"));
    // "Force Quit" and "DNS" match no fix, so they are listed in maintenance but add nothing to
    // latestFix.
    EXPECT_EQ(index.latestFix.size(), 2u);
    // Opening the Login Items settings is all that fix does.
    EXPECT_EQ(index.maintenance[3].id, "l1");
    // The index turns a done for this fix into a requested with a text. The failed result of l2 is
    // kept as written.
    EXPECT_EQ(index.maintenance[3].result, MaintenanceResult::requested("Opened Startup Applications settings"));

    for (int n = 0; n < 100; ++n)
        index.record(event("m" + std::to_string(n), "quickLook", n, MaintenanceResult::done()));
    // 106 events were recorded and 100 are kept, so the first six are gone from the list.
    // latestFix is held apart from it and still knows d2.
    ASSERT_EQ(index.maintenance.size(), 100u);
    EXPECT_EQ(index.maintenance.front().id, "m99");
    EXPECT_EQ(index.maintenance.back().id, "m0");
    EXPECT_EQ(index.latestFix.at(Fix::dns).id, "d2");

    // Opening records them too; the file keeps what was written.
    write(event("l3", "loginItems", 1, MaintenanceResult::done()));
    auto opened = JournalIndex::open(journal, paths, now);
    ASSERT_TRUE(opened.ok());
    ASSERT_EQ(opened->maintenance.size(), 1u);
    EXPECT_EQ(opened->maintenance[0].result.outcome, MaintenanceResult::Outcome::requested);
    // The change to requested is made in memory alone; the line in the file still says done.
    EXPECT_EQ(std::get<Cases::MaintenanceCase>(journal.read()->at(0)).event.result, MaintenanceResult::done());
}

TEST_F(JournalIndexTest, AppendRecordsOnlyWhatReachedTheFile) {
    JournalIndex index;
    ASSERT_TRUE(index.append(JournalEvent::status(blankStatus("p", PlanState::running)), journal).ok());
    EXPECT_EQ(index.statuses.at("p").state, PlanState::running);

    // With a count of 0 the very first append is refused.
    FailingJournal broken(journal, 0);
    auto r = index.append(JournalEvent::status(blankStatus("p", PlanState::done)), broken);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), EngineError::journalUnavailable());
    // The file comes first and memory second. In the other order the index would now claim a done
    // state that a later opening could not find.
    EXPECT_EQ(index.statuses.at("p").state, PlanState::running);
    EXPECT_EQ(lines(file()).size(), 1u);
}

TEST_F(JournalIndexTest, AnEmptyOrMissingJournalOpensEmptyWithoutWriting) {
    auto index = JournalIndex::open(journal, paths, now);
    ASSERT_TRUE(index.ok());
    EXPECT_EQ(index->intentCount, 0);
    EXPECT_FALSE(fs::exists(support));

    fs::create_directories(support);
    // The modes are set exactly because the default ones depend on the umask, and a folder or file
    // open to others would make the journal unavailable.
    fs::permissions(support, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(file()).close();
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    ASSERT_TRUE(JournalIndex::open(journal, paths, now).ok());
    EXPECT_EQ(fs::file_size(file()), 0u);
}

TEST_F(JournalIndexTest, OpeningRecordsHistoryButNotPlansOrStatuses) {
    std::string item = tmp.write("home/a", "x");
    auto intent = intentFor("i1", "p1", "a", recordOf(item));
    write(JournalEvent::plan(planWith("p1", {"a"})));
    write(JournalEvent::status(blankStatus("p1", PlanState::running)));
    write(JournalEvent::intent(intent));
    write(JournalEvent::result(JournalResult{"i1", ItemOutcome{"a", ItemResult::moved, {}, {}, 1}, {}, {}}));
    write(JournalEvent::status(blankStatus("p1", PlanState::done)));
    write(JournalEvent::restored("i1"));
    auto index = JournalIndex::open(journal, paths, now);
    ASSERT_TRUE(index.ok());
    // Plans and statuses are used while opening but not kept in the index afterwards; planSnapshot
    // reads them from the journal when they are wanted.
    EXPECT_TRUE(index->plans.empty());
    EXPECT_TRUE(index->statuses.empty());
    EXPECT_EQ(index->intentCount, 1);
    EXPECT_EQ(index->intents.at("i1"), intent);
    EXPECT_EQ(index->results.at("i1").outcome.result, ItemResult::moved);
    EXPECT_TRUE(index->restored.count("i1"));
    EXPECT_EQ(lines(file()).size(), 6u); // nothing was unfinished
}

TEST_F(JournalIndexTest, AnIntentWhoseItemNeverLeftIsClosedAsFailed) {
    std::string item = tmp.write("home/keep", "x");
    // An intent with no result line is what a crash during a move leaves. The item is still in its
    // place, so the move cannot have happened.
    write(JournalEvent::intent(intentFor("i1", "p1", "keep", recordOf(item))));
    auto index = JournalIndex::open(journal, paths, now);
    ASSERT_TRUE(index.ok());
    auto events = *journal.read();
    ASSERT_EQ(events.size(), 2u);
    const JournalResult& verdict = verdictOf(events[1]);
    EXPECT_EQ(verdict.intentID, "i1");
    EXPECT_EQ(verdict.outcome, (ItemOutcome{"keep", ItemResult::failed, SkipReason::changed, {}, 0}));
    EXPECT_FALSE(verdict.trash);
    EXPECT_FALSE(verdict.recoveryPending);
    // No status line for plan p1 was written, so the recovery has none to correct and carries
    // none.
    EXPECT_FALSE(std::get<Cases::RecoveryCase>(events[1]).status);
    EXPECT_EQ(index->results.at("i1"), verdict);

    // Settled now: a second opening writes nothing.
    ASSERT_TRUE(JournalIndex::open(journal, paths, now).ok());
    EXPECT_EQ(lines(file()).size(), 2u);
}

TEST_F(JournalIndexTest, AnIntentWhoseItemIsInTheTrashIsClosedAsMoved) {
    // A file with a hard link already in the Trash: the list written before
    // the move tells the old link from the moved one.
    std::string item = tmp.write("home/docs/report.txt", "contents");
    std::string other = tmp / "home/docs/report-link.txt";
    fs::create_hard_link(item, other);
    // After this, the Trash holds one name of the same inode as item. Identity alone could not
    // tell it from the name moved later.
    std::string oldLink = moveToTrash(other);
    // The record is taken before the item itself moves, since recovery compares it with what it
    // finds in the Trash.
    auto record = recordOf(item);
    auto intent = intentFor("i1", "p1", "report", record);
    intent.preexistingTrashLinks = std::vector<std::string>{oldLink};
    // A folder, which needs no list.
    std::string folder = tmp.mkdir("home/build");
    tmp.write("home/build/x.o", "o");
    auto folderIntent = intentFor("i2", "p1", "build", recordOf(folder));
    folderIntent.sizeAtScan.reset(); // taken from the plan's item then

    write(JournalEvent::plan(planWith("p1", {"report", "build"})));
    write(JournalEvent::intent(intent));
    write(JournalEvent::intent(folderIntent));
    // Both moves happen after their intents are written and get no result line, as if the run had
    // died right after the renames.
    std::string moved = moveToTrash(item);
    std::string movedFolder = moveToTrash(folder);

    auto index = JournalIndex::open(journal, paths, now);
    ASSERT_TRUE(index.ok());
    const auto& first = index->results.at("i1");
    // The size 4096 comes from the intent. The folder's intent has none, so its outcome below
    // shows the 1000 of the plan's item.
    EXPECT_EQ(first.outcome, (ItemOutcome{"report", ItemResult::moved, {}, {}, 4096}));
    ASSERT_TRUE(first.trash);
    EXPECT_EQ(first.trash->path, moved);
    EXPECT_TRUE(first.trash->file.sameEntry(record.file));
    const auto& second = index->results.at("i2");
    EXPECT_EQ(second.outcome, (ItemOutcome{"build", ItemResult::moved, {}, {}, 1000}));
    ASSERT_TRUE(second.trash);
    EXPECT_EQ(second.trash->path, movedFolder);

    // Without its list, a file could be an old link: it is not searched.
    std::string third = tmp.write("home/c", "c");
    auto unlisted = intentFor("i3", "p1", "c", recordOf(third));
    unlisted.preexistingTrashLinks.reset();
    write(JournalEvent::intent(unlisted));
    moveToTrash(third);
    // Assigning a new index ends the life of what first and second refer to, so they must not be
    // used from here on.
    index = JournalIndex::open(journal, paths, now);
    ASSERT_TRUE(index.ok());
    // The file really is in the Trash, but without the list that cannot be shown, so the move is
    // recorded as failed and no location is guessed.
    EXPECT_EQ(index->results.at("i3").outcome.result, ItemResult::failed);
    EXPECT_FALSE(index->results.at("i3").trash);
}

// A move that died before its rename: the info file its intent names goes
// only when it holds exactly the text the intent recorded. Another text there
// is another program's; an older intent without the text cannot tell, and
// its file stays too. The intent is settled either way.
TEST_F(JournalIndexTest, AnInfoFileNamedByAnIntentGoesOnlyWhenItHoldsTheRecordedText) {
    // The third case has the right text on disk but none in its intent, which shows that equal
    // text alone is not enough for removal.
    struct Case {
        const char* what;
        bool recordText;
        bool sameText;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"ours", true, true, true},
        {"another program's", true, false, false},
        {"an older intent's", false, true, false},
    };
    const std::string trash = FSPath::parent(paths.expand("~/.Trash"));
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.what);
        const std::string item = tmp.write("home/work/item" + std::to_string(n), "x");
        auto parent = FSPath::openDirectory(FSPath::parent(item));
        ASSERT_TRUE(parent.ok());
        Trash::Options o;
        o.homeTrash = trash;
        // The slot gives the path and the text of an info file but moves nothing. The test writes
        // the file itself, and the item stays where it is.
        auto slot = Trash::freeSlot(parent->get(), FSPath::name(item), item, o);
        ASSERT_TRUE(slot.ok());
        std::string text = slot->info;
        // "DeletionDate=" has 13 characters, so this replaces the four digits of the year. The
        // text keeps its length and differs in content alone.
        if (!c.sameText) text.replace(text.find("DeletionDate=") + 13, 4, "1999");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the index is opened.
        std::ofstream(slot->infoPath) << text;

        JournalIntent intent = intentFor("i" + std::to_string(n), "p", "item", recordOf(item));
        intent.trashInfo = slot->infoPath;
        if (c.recordText) intent.trashInfoText = slot->info;
        write(JournalEvent::intent(intent));
        auto index = JournalIndex::open(journal, paths, now);
        ASSERT_TRUE(index.ok());
        EXPECT_EQ(index->results.at(intent.id).outcome.result, ItemResult::failed);
        // A file left in place is no reason to try again: the verdict is final in all three cases.
        EXPECT_FALSE(index->results.at(intent.id).pending());
        EXPECT_EQ(fs::exists(slot->infoPath), !c.removed);
        if (!c.removed) EXPECT_EQ(test::slurp(slot->infoPath), text);
    }
}

// A move killed while it wrote its info file left a temporary file in the
// info folder of its Trash. Opening removes those of the home Trash and of
// every Trash folder an intent names, settled or not, and of no other.
TEST_F(JournalIndexTest, OpeningRemovesTheTemporaryInfoFilesOfKilledMovesFromTheTrashFoldersIntentsName) {
    const std::string homeTrash = FSPath::parent(paths.expand("~/.Trash"));
    // The two volume folders follow the two layouts of the freedesktop Trash specification,
    // ".Trash-" with the user's number and ".Trash" with a folder for that number.
    const std::string settled = tmp / "volume1/.Trash-1000";
    const std::string unsettled = tmp / "volume2/.Trash/1000";
    const std::string unnamed = tmp / "volume3/.Trash-1000";
    const std::string temporary = "/info/.brimwell-info.bwtmp-a1B2c3";
    for (const std::string& trash : {homeTrash, settled, unsettled, unnamed}) {
        fs::create_directories(trash + "/info");
        // The text breaks off in the middle of a key, as it would when the writer is killed.
        std::ofstream(trash + temporary) << "[Trash Info]\nPa";
    }
    const std::string a = tmp.write("home/a", "x"), b = tmp.write("home/b", "y");
    JournalIntent first = intentFor("i1", "p", "a", recordOf(a));
    // This info file is never made. What counts is its path, from which the Trash folder to clean
    // is found.
    first.trashInfo = settled + "/info/a.trashinfo";
    write(JournalEvent::intent(first));
    // The first intent now has its result and needs no verdict, yet its Trash folder must still be
    // cleaned.
    write(JournalEvent::result(JournalResult{"i1", {}, {}, {}}));
    JournalIntent second = intentFor("i2", "p", "b", recordOf(b));
    second.trashInfo = unsettled + "/info/b.trashinfo";
    write(JournalEvent::intent(second));

    // The opening gets the real time here, from the clock that stamped the files just made, and
    // not the fixture's fixed date.
    auto index = JournalIndex::open(journal, paths, Date::now());
    ASSERT_TRUE(index.ok());
    EXPECT_TRUE(index->trashLeftoverErrors.empty());
    for (const std::string& trash : {homeTrash, settled, unsettled})
        EXPECT_FALSE(fs::exists(trash + temporary)) << trash;
    // Neither an intent nor the home Trash leads to this folder, so its file must survive, even
    // though the name is the same as in the others.
    EXPECT_TRUE(fs::exists(unnamed + temporary));
}

TEST_F(JournalIndexTest, AnUndecidableIntentIsMarkedPendingOnceAndSettledLater) {
    std::string item = tmp.write("home/a", "x");
    write(JournalEvent::intent(intentFor("i1", "p1", "a", recordOf(item))));
    // An empty optional means that the probe cannot tell, which is different from false, a
    // definite absence.
    RecoveryProbes blind;
    blind.presence = [](const FileMetadata&, const std::string&, const std::optional<FileIdentity>&) {
        return std::optional<bool>();
    };

    ASSERT_TRUE(JournalIndex::open(journal, paths, now, blind).ok());
    auto events = *journal.read();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(verdictOf(events[1]).pending());
    // The pending verdict already carries the failed outcome, so readers have something to show
    // until the disk gives an answer.
    EXPECT_EQ(verdictOf(events[1]).outcome, (ItemOutcome{"a", ItemResult::failed, SkipReason::changed, {}, 0}));

    // Still undecided, but the pending mark is already in the journal. Writing it again at each
    // opening would make the file grow without end.
    ASSERT_TRUE(JournalIndex::open(journal, paths, now, blind).ok());
    EXPECT_EQ(lines(file()).size(), 2u);

    // A Trash search that asks for a retry is undecided as well.
    RecoveryProbes retry;
    // The item is now known to have left its place, which sends recovery on to the Trash search.
    retry.presence = [](const FileMetadata&, const std::string&, const std::optional<FileIdentity>&) {
        return std::optional<bool>(false);
    };
    // Nothing found together with a wish to retry must not be read as not in the Trash.
    retry.findInTrash = [](const JournalIntent&, const EnginePaths&) { return TrashSearch{std::nullopt, true}; };
    ASSERT_TRUE(JournalIndex::open(journal, paths, now, retry).ok());
    EXPECT_EQ(lines(file()).size(), 2u);

    // The default probes look at the real disk, so a final verdict is added as the third line and
    // replaces the pending one in the index.
    auto index = JournalIndex::open(journal, paths, now); // the disk tells: still in place
    ASSERT_TRUE(index.ok());
    events = *journal.read();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(verdictOf(events[2]).pending());
    EXPECT_FALSE(index->results.at("i1").pending());
    ASSERT_TRUE(JournalIndex::open(journal, paths, now).ok());
    EXPECT_EQ(lines(file()).size(), 3u);
}

TEST_F(JournalIndexTest, APlanLeftRunningIsClosedWithItsOutcomesInPlanOrder) {
    std::string a = tmp.write("home/a", "a");
    std::string c = tmp.write("home/c", "c");
    // The four items cover the ways to an outcome: a has a result, b was skipped without an
    // intent, c lost its result in the crash, and d was never reached.
    write(JournalEvent::plan(planWith("p1", {"a", "b", "c", "d"})));
    PlanStatus running = blankStatus("p1", PlanState::running);
    running.availableBefore = 5;
    write(JournalEvent::status(running));
    write(JournalEvent::intent(intentFor("ia", "p1", "a", recordOf(a))));
    write(JournalEvent::result(JournalResult{"ia", ItemOutcome{"a", ItemResult::moved, {}, {}, 300}, {}, {}}));
    write(JournalEvent::outcome("p1", ItemOutcome{"b", ItemResult::skipped, SkipReason::denied, {}, 7}));
    write(JournalEvent::intent(intentFor("ic", "p1", "c", recordOf(c)))); // crash before its result
    // Another plan that finished is left alone.
    write(JournalEvent::plan(planWith("p2", {"z"})));
    write(JournalEvent::status(blankStatus("p2", PlanState::running)));
    write(JournalEvent::status(blankStatus("p2", PlanState::done)));

    auto index = JournalIndex::open(journal, paths, now);
    ASSERT_TRUE(index.ok());
    auto events = *journal.read();
    // Nine lines were written above. Opening adds the verdict on c at position 9 and the closed
    // status of p1 at 10.
    ASSERT_EQ(events.size(), 11u);
    EXPECT_EQ(events[9].kind(), JournalEvent::Kind::recovery); // the intent first
    // The status must follow the verdict, because the outcome of c is taken from it.
    ASSERT_EQ(events[10].kind(), JournalEvent::Kind::status);
    const PlanStatus& closed = std::get<Cases::StatusCase>(events[10]).status;
    EXPECT_EQ(closed.planID, "p1");
    EXPECT_EQ(closed.state, PlanState::done);
    // The value from before the run is carried over, while the one from after it stays unset, as
    // nobody measured it when the run ended.
    EXPECT_EQ(closed.availableBefore, 5);
    EXPECT_FALSE(closed.availableAfter);
    EXPECT_EQ(closed.finishedAt, now);
    std::vector<ItemOutcome> expected = {ItemOutcome{"a", ItemResult::moved, {}, {}, 300},
                                         ItemOutcome{"b", ItemResult::skipped, SkipReason::denied, {}, 7},
                                         ItemOutcome{"c", ItemResult::failed, SkipReason::changed, {}, 0},
                                         ItemOutcome{"d", ItemResult::skipped, SkipReason::changed, {}, 0}};
    EXPECT_EQ(closed.outcomes, expected);
    // Just the 300 bytes of a count. The 7 of b belong to an item that was skipped.
    EXPECT_EQ(closed.movedToTrash, 300);
    EXPECT_TRUE(index->statuses.empty());

    ASSERT_TRUE(JournalIndex::open(journal, paths, now).ok());
    EXPECT_EQ(lines(file()).size(), 11u);
}

TEST_F(JournalIndexTest, ADonePlansStatusIsCorrectedInTheRecoveryLine) {
    std::string a = tmp.write("home/a", "a");
    std::string b = tmp.write("home/b", "b");
    write(JournalEvent::plan(planWith("p1", {"a"})));
    PlanStatus done = blankStatus("p1", PlanState::done);
    // The status claims that a was moved, but the file is still in place, so recovery will
    // contradict it. The outcome x has no intent and has to stay untouched.
    done.outcomes = {ItemOutcome{"a", ItemResult::moved, {}, {}, 900},
                     ItemOutcome{"x", ItemResult::moved, {}, {}, 100}};
    done.movedToTrash = 1000;
    write(JournalEvent::intent(intentFor("ia", "p1", "a", recordOf(a))));
    write(JournalEvent::status(done));
    // Plan p2 is done too but lists no outcome for its item.
    PlanStatus other = blankStatus("p2", PlanState::done);
    other.movedToTrash = 3;
    write(JournalEvent::intent(intentFor("ib", "p2", "b", recordOf(b))));
    write(JournalEvent::status(other));

    ASSERT_TRUE(JournalIndex::open(journal, paths, now).ok());
    auto events = *journal.read();
    // Five lines were written, and each of the two open intents gets one recovery line.
    ASSERT_EQ(events.size(), 7u);
    const auto& first = std::get<Cases::RecoveryCase>(events[5]);
    ASSERT_TRUE(first.status);
    EXPECT_EQ(first.status->outcomes[0], (ItemOutcome{"a", ItemResult::failed, SkipReason::changed, {}, 0}));
    // The 900 bytes of a are taken off the total of 1000, which leaves the 100 of x.
    EXPECT_EQ(first.status->movedToTrash, 100);
    const auto& second = std::get<Cases::RecoveryCase>(events[6]);
    ASSERT_TRUE(second.status);
    // With no outcome for b there is nothing to correct, so the status is repeated unchanged, its
    // total of 3 included.
    EXPECT_EQ(*second.status, other);

    // The snapshot is built from the file, where the first done status still says moved. The
    // outcome of a has to come from the later recovery line.
    auto snapshot = JournalIndex::planSnapshot("p1", journal, true);
    ASSERT_TRUE(snapshot.ok());
    EXPECT_EQ(snapshot->status, first.status); // a later recovery status wins
    EXPECT_EQ(snapshot->outcomes.at("a").result, ItemResult::failed);
}

TEST_F(JournalIndexTest, EachVerdictOfADonePlanCorrectsTheStatusTheOneBeforeWrote) {
    std::string a = tmp.write("home/a", "a");
    std::string b = tmp.write("home/b", "b");
    write(JournalEvent::plan(planWith("p1", {"a", "b"})));
    write(JournalEvent::intent(intentFor("ia", "p1", "a", recordOf(a))));
    write(JournalEvent::intent(intentFor("ib", "p1", "b", recordOf(b))));
    PlanStatus done = blankStatus("p1", PlanState::done);
    done.outcomes = {ItemOutcome{"a", ItemResult::moved, {}, {}, 900},
                     ItemOutcome{"b", ItemResult::moved, {}, {}, 100}};
    done.movedToTrash = 1000;
    write(JournalEvent::status(done));

    // Neither item left its place: the second line keeps the first's correction.
    ASSERT_TRUE(JournalIndex::open(journal, paths, now).ok());
    auto events = *journal.read();
    ASSERT_EQ(events.size(), 6u);
    // The first recovery line brings the total from 1000 to 100, and this one from 100 to 0. Had
    // it started again from the original status, a would be back as moved with 900 bytes.
    const auto& last = std::get<Cases::RecoveryCase>(events[5]);
    ASSERT_TRUE(last.status);
    EXPECT_EQ(last.status->outcomes[0], (ItemOutcome{"a", ItemResult::failed, SkipReason::changed, {}, 0}));
    EXPECT_EQ(last.status->outcomes[1], (ItemOutcome{"b", ItemResult::failed, SkipReason::changed, {}, 0}));
    EXPECT_EQ(last.status->movedToTrash, 0);
}

TEST_F(JournalIndexTest, UnfinishedPutBacksFollowTheDisk) {
    // Recovery needs metadata to ask about, but the probe below decides by path alone, so any real
    // file will do.
    FileMetadata file = *FileMetadata::at(tmp.write("probe", "x"));
    RestoreIntent restore{"e", "/dest/item", {1, 2}};
    JournalLocation trash{"/trash/files/item", file};
    struct Case {
        // An unset value stands for a probe that could not tell. An unset event means that the put
        // back is left open.
        std::optional<bool> atDestination, inTrash;
        std::optional<JournalEvent::Kind> event;
    };
    using K = JournalEvent::Kind;
    // Restored is written just when the item is at its destination and gone from the Trash. The
    // other definite answers close the put back without that claim, and a missing answer on either
    // side writes nothing, so a later opening can decide.
    std::vector<Case> table = {{true, false, K::restored},         {true, true, K::restoreClosed},
                               {true, std::nullopt, std::nullopt}, {false, true, K::restoreClosed},
                               {false, false, K::restoreClosed},   {false, std::nullopt, std::nullopt},
                               {std::nullopt, true, std::nullopt}, {std::nullopt, false, std::nullopt}};
    for (const auto& c : table) {
        RecoveryProbes probes;
        probes.presence = [&](const FileMetadata&, const std::string& path, const std::optional<FileIdentity>& parent) {
            // The destination is asked about together with the parent folder the intent recorded,
            // so another folder under the same path does not count. The Trash is asked about
            // without one.
            if (path == restore.destination) {
                EXPECT_EQ(parent, restore.destinationParent);
                return c.atDestination;
            }
            EXPECT_FALSE(parent);
            return c.inTrash;
        };
        auto event = JournalIndex::reconcileRestore(restore, trash, probes);
        ASSERT_EQ(event.has_value(), c.event.has_value());
        if (event) {
            EXPECT_EQ(event->kind(), *c.event);
        }
    }
}

TEST_F(JournalIndexTest, OpeningClosesAPutBackThatFinishedOnDisk) {
    std::string item = tmp.write("home/a", "x");
    auto record = recordOf(item);
    write(JournalEvent::intent(intentFor("i1", "p1", "a", record)));
    std::string inTrash = moveToTrash(item);
    // The location in this result is how the put back below finds its Trash entry.
    write(JournalEvent::result(JournalResult{"i1",
                                             ItemOutcome{"a", ItemResult::moved, {}, {}, 1},
                                             JournalLocation{inTrash, *FileMetadata::at(inTrash)},
                                             {}}));
    write(JournalEvent::restoreIntent(RestoreIntent{"i1", item, record.parent}));
    // A put back of an entry that has no Trash location stays open.
    write(JournalEvent::restoreIntent(RestoreIntent{"unknown", item, record.parent}));
    fs::rename(inTrash, item); // the rename happened, the restored line did not

    auto index = JournalIndex::open(journal, paths, now);
    ASSERT_TRUE(index.ok());
    auto events = *journal.read();
    // Four lines were written and one was added. The put back named "unknown" gets no line,
    // neither now nor at the next opening.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[4], JournalEvent::restored("i1"));
    EXPECT_TRUE(index->restored.count("i1"));
    ASSERT_TRUE(JournalIndex::open(journal, paths, now).ok());
    EXPECT_EQ(lines(file()).size(), 5u);
}

TEST_F(JournalIndexTest, OpeningFailures) {
    std::string item = tmp.write("home/a", "x");
    // Both intents name the same file, which is still in place, so opening owes two verdicts.
    write(JournalEvent::intent(intentFor("i1", "p1", "a", recordOf(item))));
    write(JournalEvent::intent(intentFor("i2", "p1", "b", recordOf(item))));

    // A recovery line that cannot be written fails the opening; the lines
    // written before it stay.
    FailingJournal oneMore(journal, 1);
    auto r = JournalIndex::open(oneMore, paths, now);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(isJournalUnavailable(r.error()));
    EXPECT_EQ(lines(file()).size(), 3u);

    // A line that does not decode fails it with the decoder's error.
    {
        // The line goes in past the encoder, which could not produce an unknown case.
        std::ofstream out(file(), std::ios::app);
        out << R"({"nothing":{}})"
            << "\n";
    }
    r = JournalIndex::open(journal, paths, now);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(std::holds_alternative<DecodeError>(r.error()));
    // i2 still has no verdict, yet none was added: the whole journal must decode before recovery
    // writes anything.
    EXPECT_EQ(lines(file()).size(), 4u);
}

} // namespace
} // namespace bw
