// The plans core: approvals, denial, expiry, the preview store, plans found
// only in the journal and the history pages.

#include "engine/PlanBook.hpp"

#include "model/PlainJSON.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

namespace bw {
namespace {

// A plan book runs here over a real journal in a temporary directory, with wall clock, uptime and
// settings that a test moves by hand. Tests build a draft stamped with the present time and
// settings, store it as a preview, then ask for approval, deny it or let it age. Opening again
// swaps in a new store and book over the same journal, so what a test reads afterwards comes from
// the index it passed or from the journal file. The history test writes that file directly and
// pages through it.
struct Fixture {
    test::TempDir tmp;
    Date clockNow = Date::fromEpoch(1'800'000'000);
    // Kept apart from the wall clock because a plan can expire by either one, and a test has to
    // move one while the other stands still.
    double uptimeNow = 1'000;
    BWSettings settings;
    // Made once and shared by each book opened later, which is how events outlive a simulated
    // restart.
    std::shared_ptr<FileJournal<JournalEvent>> journal;
    std::shared_ptr<const EngineServices> services;
    std::unique_ptr<ScanStore> scans;
    std::unique_ptr<PlanBook> plans;

    Fixture() {
        settings.setAgentAccess(AgentAccess::statusAndPlans);
        journal = std::make_shared<FileJournal<JournalEvent>>(tmp.mkdir("support"));
        ::chmod(journal->directory().c_str(), 0700);
        open(JournalIndex{});
    }

    // The index is what the new book starts with in memory; an empty one leaves it just the
    // journal to look in.
    void open(JournalIndex index) {
        auto made = std::make_shared<EngineServices>();
        made->settings = [this] { return settings; };
        made->clock = [this] { return clockNow; };
        made->uptime = [this] { return uptimeNow; };
        made->paths = EnginePaths(EnginePaths::Options{.home = tmp.path() + "/home", .support = journal->directory()});
        made->journal = journal;
        // The old book was built on a reference to the old store, so it has to go before that
        // store is replaced below.
        plans.reset();
        services = std::move(made);
        scans = std::make_unique<ScanStore>(services);
        plans = std::make_unique<PlanBook>(services, *scans, std::move(index), true);
    }

    // Creation time, uptime and settings version are all taken at the call, so a test must set the
    // clock and settings before it. The plan has no items, since these tests follow its state and
    // not its contents.
    StoredPlan agentPlan(std::string id, PlanKind kind = PlanKind::standard) {
        StoredPlan stored;
        stored.plan.id = std::move(id);
        stored.plan.principal = Principal::localAgent;
        stored.plan.createdAt = clockNow;
        // The same 600 seconds also apply to the uptime, counted from createdUptime.
        stored.plan.expiresAt = clockNow.adding(600);
        stored.plan.storedKind = kind;
        stored.policy = StoredPlan::version(settings);
        stored.createdUptime = uptimeNow;
        return stored;
    }
};

TEST(PlanBook, PlanningAccessRuleByPrincipalAndLevel) {
    struct Case {
        Principal principal;
        AgentAccess access;
        // Empty means that planning is allowed.
        std::optional<EngineError::Kind> error;
    };
    // A peer gets permissionLevel even with access off, while an agent gets agentsDisabled there:
    // the access level makes no difference to a peer.
    const Case cases[] = {
        {Principal::gui, AgentAccess::off, std::nullopt},
        {Principal::gui, AgentAccess::statusOnly, std::nullopt},
        {Principal::localAgent, AgentAccess::off, EngineError::Kind::agentsDisabled},
        {Principal::localAgent, AgentAccess::statusOnly, EngineError::Kind::permissionLevel},
        {Principal::localAgent, AgentAccess::statusAndPlans, std::nullopt},
        {Principal::peer, AgentAccess::statusAndPlans, EngineError::Kind::permissionLevel},
        {Principal::peer, AgentAccess::off, EngineError::Kind::permissionLevel},
    };
    for (const Case& c : cases) {
        BWSettings settings;
        settings.setAgentAccess(c.access);
        auto r = PlanBook::checkPlanning(c.principal, settings);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind(), *c.error);
        } else {
            EXPECT_TRUE(r);
        }
    }
}

TEST(PlanBook, ApprovalAgentPlanWaitsDenialIsIdempotentAndExpiryIsExactAt600Seconds) {
    Fixture f;
    ASSERT_TRUE(f.plans->storePreview(f.agentPlan("p1")));
    ASSERT_TRUE(f.plans->storePreview(f.agentPlan("icloud", PlanKind::icloudShared)));

    // A draft cannot be denied; after the request it waits, twice the same.
    EXPECT_EQ(f.plans->denyNow("p1").error(), EngineError::notApproved());
    EXPECT_EQ(f.plans->requestApprovalNow("p1")->state, PlanState::awaitingApproval);
    EXPECT_EQ(f.plans->requestApprovalNow("p1")->state, PlanState::awaitingApproval);
    // The plan is stored, but the answer is the same as for an id that does not exist, so the
    // request does not reveal it.
    EXPECT_EQ(f.plans->requestApprovalNow("icloud").error(), EngineError::unknownPlan("icloud"));
    auto pending = f.plans->pendingApprovalsNow();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, "p1");
    EXPECT_EQ(pending[0].state, PlanState::awaitingApproval);

    // Agents never see icloudShared plans; the interface does.
    EXPECT_FALSE(f.plans->planStatusNow("icloud", true));
    EXPECT_TRUE(f.plans->planStatusNow("icloud", false));

    // Ten seconds pass so that finishedAt can be told apart from the creation time.
    f.clockNow = f.clockNow.adding(10);
    auto denied = f.plans->denyNow("p1");
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->state, PlanState::denied);
    EXPECT_EQ(denied->finishedAt, f.clockNow);
    // Denying again succeeds with an equal status instead of failing because the plan is already
    // finished.
    auto again = f.plans->denyNow("p1");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *denied);
    EXPECT_TRUE(f.plans->pendingApprovalsNow().empty());

    // Expiry: live at 599.999 s, expired at exactly 600 s, on the wall clock.
    const Date made = f.clockNow;
    ASSERT_TRUE(f.plans->storePreview(f.agentPlan("p2")));
    ASSERT_TRUE(f.plans->requestApprovalNow("p2"));
    // The uptime has not moved since p2 was made, so the wall clock alone decides here.
    f.clockNow = made.adding(599.999);
    EXPECT_EQ(f.plans->planStatusNow("p2", true)->state, PlanState::awaitingApproval);
    f.clockNow = made.adding(600);
    EXPECT_EQ(f.plans->planStatusNow("p2", true)->state, PlanState::expired);
    // Once expired, a plan can be neither denied nor sent for approval, even though it was waiting
    // a moment earlier.
    EXPECT_EQ(f.plans->denyNow("p2").error(), EngineError::planExpired());
    EXPECT_EQ(f.plans->requestApprovalNow("p2").error(), EngineError::planExpired());

    // On the uptime: the wall clock set back, 600 s of uptime still expire it.
    f.clockNow = made;
    ASSERT_TRUE(f.plans->storePreview(f.agentPlan("p3")));
    // This is 3,599 seconds before p3 was made. A clock earlier than the creation time counts as
    // expired, so setting it back cannot lengthen a plan's life.
    f.clockNow = made.adding(-3600).adding(1);
    EXPECT_EQ(f.plans->planStatusNow("p3", true)->state, PlanState::expired); // before creation
    f.clockNow = made.adding(1);
    ASSERT_TRUE(f.plans->storePreview(f.agentPlan("p4")));
    // The wall clock still stands at p4's creation. The uptime goes from 1,000 to 1,600, exactly
    // the limit.
    f.uptimeNow += 600;
    EXPECT_EQ(f.plans->planStatusNow("p4", true)->state, PlanState::expired);
}

TEST(PlanBook, ApprovalSettingsChangeInvalidatesAndRequestNeedsPermission) {
    Fixture f;
    ASSERT_TRUE(f.plans->storePreview(f.agentPlan("p1")));
    f.settings.setAgentsMayAskToClean(false);
    // The fingerprint changed with the setting: the plan is invalidated.
    EXPECT_EQ(f.plans->requestApprovalNow("p1").error(), EngineError::planInvalidated());

    // This plan is made after the change, so its fingerprint matches and the request gets as far
    // as the permission check that p1 never reached.
    ASSERT_TRUE(f.plans->storePreview(f.agentPlan("p2")));
    EXPECT_EQ(f.plans->requestApprovalNow("p2").error(), EngineError::permissionLevel());
    // A refused request leaves the plan a draft.
    EXPECT_EQ(f.plans->planStatusNow("p2", true)->state, PlanState::draft);
    EXPECT_EQ(f.plans->requestApprovalNow("nope").error(), EngineError::unknownPlan("nope"));
}

TEST(PlanBook, PreviewsFullStoreEvictsOldestUnpinnedOrRefusesBusy) {
    Fixture f;
    // The plans are one second apart, so at the end p0 is 63 seconds old and none has reached its
    // 600 seconds. Pins go on p0 to p62.
    for (int i = 0; i < 64; ++i) {
        f.clockNow = Date::fromEpoch(1'800'000'000 + i);
        StoredPlan p = f.agentPlan("p" + std::to_string(i));
        p.plan.principal = Principal::gui;
        ASSERT_TRUE(f.plans->storePreview(p));
        if (i < 63) f.plans->pinForReview(p.plan.id);
    }
    // Only p63 is unpinned: it goes, although it is the newest.
    StoredPlan extra = f.agentPlan("extra");
    // The store already holds 64 plans, so this one gets in by pushing another out and the count
    // stays at 64.
    ASSERT_TRUE(f.plans->storePreview(extra));
    EXPECT_EQ(f.plans->journalIndex().plans.size(), 64u);
    EXPECT_FALSE(f.plans->journalIndex().plans.contains("p63"));
    // Now all 64 are pinned, p0 to p62 and this one. With nothing to evict, the next preview is
    // refused.
    f.plans->pinForReview("extra");
    EXPECT_EQ(f.plans->storePreview(f.agentPlan("more")).error(), EngineError::busy());
    // Taking one pin away is enough: p0 becomes the single candidate and makes room.
    f.plans->releaseReview("p0");
    EXPECT_TRUE(f.plans->storePreview(f.agentPlan("more")));
    EXPECT_FALSE(f.plans->journalIndex().plans.contains("p0"));
}

TEST(PlanBook, PlanFoundOnlyInTheJournalKeepsItsFinalStatusOrReadsInvalidated) {
    Fixture f;
    StoredPlan applied = f.agentPlan("applied");
    StoredPlan torn = f.agentPlan("torn");
    PlanStatus done = blankStatus("applied", PlanState::done);
    // One plan goes through running to done, the other has no status at all, as if work had
    // stopped right after it was written.
    for (const JournalEvent& e :
         {JournalEvent::plan(applied), JournalEvent::status(blankStatus("applied", PlanState::running)),
          JournalEvent::status(done), JournalEvent::plan(torn)}) {
        ASSERT_TRUE(f.journal->append(e));
    }
    f.open(JournalIndex{}); // a restart: nothing in memory
    // Of the two statuses in the journal, the later one counts.
    EXPECT_EQ(f.plans->planStatusNow("applied", true), done);
    EXPECT_EQ(f.plans->planStatusNow("torn", true)->state, PlanState::invalidated);
    EXPECT_FALSE(f.plans->planStatusNow("never", true));
}

// Writes `count` intents, each with its result, straight into the journal file.
void writeIntents(const std::string& directory, int count) {
    // Opening the stream empties the file, so the intents start from i0 whatever the journal held
    // before.
    std::ofstream out(directory + "/journal.jsonl", std::ios::binary);
    for (int n = 0; n < count; ++n) {
        JournalIntent intent;
        intent.id = "i" + std::to_string(n);
        intent.at = Date::fromEpoch(1'700'000'000 + n);
        intent.planID = "plan";
        intent.itemID = "item" + std::to_string(n);
        intent.record.path = "/nowhere/item" + std::to_string(n);
        intent.record.spotID = "pm.npm";
        JournalResult result;
        result.intentID = intent.id;
        result.outcome.itemID = intent.itemID;
        result.outcome.result = ItemResult::moved;
        // The byte count equals the intent's number, so a test can tell that an entry was joined
        // with its own result.
        result.outcome.bytes = n;
        out << *PlainJSON::encode(JournalEvent::intent(intent)) << '\n';
        // Of 12,000 intents this leaves i999, i1999 and so on up to i11999 without a result,
        // twelve in all, the newest among them.
        if (n % 1000 != 999)
            out << *PlainJSON::encode(JournalEvent::result(result)) << '\n'; // every 1000th is unanswered
    }
    out.close();
    ::chmod((directory + "/journal.jsonl").c_str(), 0600);
}

// Order is kept, so comparing two lists also checks the order of a page.
std::vector<std::string> ids(const std::vector<JournalEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

// Newest first with both ends included: 6 down to 4 gives i6, i5, i4.
std::vector<std::string> expectedIDs(int from, int downTo) {
    std::vector<std::string> out;
    for (int n = from; n >= downTo; --n) out.push_back("i" + std::to_string(n));
    return out;
}

TEST(PlanBook, HistoryPagesAcrossTheRingAndOlderWindowsOf12000Intents) {
    Fixture f;
    writeIntents(f.journal->directory(), 12'000);
    // Open without asking the disk: every intent without a result stays
    // undecided, so recovery writes its pending verdict once.
    RecoveryProbes probes;
    // An empty optional means that presence could not be determined, which is different from
    // false.
    probes.presence = [](const FileMetadata&, const std::string&, const std::optional<FileIdentity>&) {
        return std::optional<bool>();
    };
    auto index = JournalIndex::open(*f.journal, f.services->paths, f.clockNow, probes);
    ASSERT_TRUE(index);
    // The pending verdicts that recovery writes do not add to the number of intents.
    EXPECT_EQ(index->intentCount, 12'000);
    f.open(std::move(*index));

    // Newest page from the ring; an intent without a result got a pending
    // verdict at opening and shows as failed because it changed.
    auto newest = f.plans->historyNow(5, 0);
    // The offset counts back from the newest, so offset k is intent 11,999 - k. Offset 5,000
    // therefore starts at i6999, and offset 4,990 at i7009.
    EXPECT_EQ(ids(newest), expectedIDs(11'999, 11'995));
    ASSERT_EQ(newest.size(), 5u);
    EXPECT_EQ(newest[0].result, ItemResult::failed);
    EXPECT_EQ(newest[0].reason, SkipReason::changed);
    // i11998 has its result in the file, so it shows that result and its own byte count.
    EXPECT_EQ(newest[1].result, ItemResult::moved);
    EXPECT_EQ(newest[1].bytes, 11'998);
    EXPECT_FALSE(newest[1].canPutBack);
    EXPECT_EQ(newest[1].canChooseDestination, false);
    // Below the ring (bottom 7,000): one replay of the window [6,900, 7,000).
    EXPECT_EQ(ids(f.plans->historyNow(100, 5'000)), expectedIDs(6'999, 6'900));
    // Spanning the ring bottom and two older windows.
    EXPECT_EQ(ids(f.plans->historyNow(6'000, 4'990)), expectedIDs(7'009, 1'010));
    // Edges: nothing for limit 0, a negative offset, or an offset at the count.
    EXPECT_TRUE(f.plans->historyNow(0, 0).empty());
    EXPECT_TRUE(f.plans->historyNow(10, -1).empty());
    // The oldest intent, i0, sits at offset 11,999, so 12,000 is the first offset past the end.
    EXPECT_TRUE(f.plans->historyNow(10, 12'000).empty());
    // The oldest entries.
    EXPECT_EQ(ids(f.plans->historyNow(3, 11'997)), expectedIDs(2, 0));
}

} // namespace
} // namespace bw
