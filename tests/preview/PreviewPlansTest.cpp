/*
 * Follows cleanup plans through PreviewEngine from makePlan to apply, and items back out of the
 * sample Trash through putBack. A plan of the interface is applied directly, while an agent's plan
 * must first go through requestApproval and then approve, which also applies it. After each step
 * the tests read the engine's scans, Trash, history and pending list, which must agree with one
 * another. PlansFixture gives each test its own engine and a clock that moves only by hand, so
 * times and expiry can be checked exactly.
 */
#include "engine/RunActor.hpp"
#include "preview/PreviewEngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace bw {
namespace {

using P = PreviewEngine;
using IDs = std::vector<std::string>;
using Duration = std::chrono::steady_clock::duration;
constexpr std::int64_t gigabyte = P::GB;
constexpr std::int64_t megabyte = P::MB;

// An engine on a clock the test moves, with a pause that returns at once.
struct PlansFixture {
    // Read by the engine through the lambda below each time it asks for the time, so an assignment
    // here moves the engine's time at once. It is declared before engine and so exists when the
    // engine is built.
    Date clock = P::now().adding(10);
    P engine;
    asio::io_context io;

    // Given scans replace the sample ones, and std::nullopt keeps them. The clock lambda holds
    // this, so the fixture must not move.
    explicit PlansFixture(std::optional<std::vector<SpotScan>> scans = std::nullopt)
        : engine(P::Parts{[this] { return clock; }, [](Duration) -> asio::awaitable<void> { co_return; },
                          std::move(scans)}) {}

    template <class T>
    T run(asio::awaitable<T> op) {
        return test::run(io, std::move(op));
    }

    // items has two empty forms: std::nullopt leaves the choice to the engine, while IDs{} is an
    // explicit choice of nothing and is refused.
    EngineResult<Plan> plan(Principal who, IDs spots, std::optional<IDs> items = std::nullopt,
                            CleanAction action = CleanAction::trash) {
        return run(engine.makePlan(who, std::move(spots), std::move(items), action, std::nullopt));
    }
    // Returns a copy, which later operations do not change, so it can serve as a snapshot. The
    // spot must have a scan, as the result is not checked.
    SpotScan scan(const std::string& spot) { return *run(engine.lastScan(spot)); }
    // The index counts in the scan as it stands now, so ids must be fetched before a plan moves
    // items. at() throws on a bad index instead of reading past the end.
    std::string itemID(const std::string& spot, std::size_t index) { return scan(spot).items.at(index).id; }
};

// Gives the first item of that name, or null. The pointer leads into the caller's vector and must
// not be used after that vector is gone.
const ScanItem* named(const std::vector<ScanItem>& items, std::string_view name) {
    auto found = std::find_if(items.begin(), items.end(), [&](const ScanItem& i) { return i.name == name; });
    return found == items.end() ? nullptr : &*found;
}

TEST(PreviewPlans, RefusalsInOrder) {
    PlansFixture f;
    const std::string active = f.itemID("dev.worktrees", 2); // not selectable
    // A real item id, but of another spot than the one it is asked for below.
    const std::string figma = f.itemID("app.caches", 0);
    struct Case {
        const char* what;
        Principal who;
        IDs spots;
        std::optional<IDs> items;
        CleanAction action;
        EngineError error;
    };
    const auto refused = [](const char* text) { return EngineError::actionNotAllowed(text); };
    // Several rows break more than one rule, and the expected error shows which check comes first.
    // The first row has no spot either, yet the delete action is refused. The agent's cloud plan
    // names an item "x", yet the permission counts. The report spot comes with an empty item list,
    // yet the spot is named and not "empty". Of two unknown spots the first is reported.
    const Case cases[] = {
        {"delete, before everything", Principal::gui, {}, std::nullopt, CleanAction::delete_, refused("trash only")},
        {"no spot", Principal::gui, {}, std::nullopt, CleanAction::trash, refused("Choose one cleanup type.")},
        {"two kinds",
         Principal::gui,
         {"pm.npm", "icloud.conflicts"},
         IDs{},
         CleanAction::trash,
         refused("Choose one cleanup type.")},
        {"cloud plan of an agent",
         Principal::localAgent,
         {"icloud.conflicts"},
         IDs{"x"},
         CleanAction::trash,
         EngineError::permissionLevel()},
        {"cloud plan without items",
         Principal::gui,
         {"icloud.devfolders"},
         std::nullopt,
         CleanAction::trash,
         EngineError::permissionLevel()},
        {"unknown spot",
         Principal::gui,
         {"pm.npm", "no.such.spot", "also.not"},
         std::nullopt,
         CleanAction::trash,
         EngineError::unknownSpot("no.such.spot")},
        {"owner spot",
         Principal::gui,
         {"pm.npm", "dev.coresim.devices"},
         std::nullopt,
         CleanAction::trash,
         refused("dev.coresim.devices")},
        {"report spot", Principal::gui, {"trash"}, IDs{}, CleanAction::trash, refused("trash")},
        {"review spot without items",
         Principal::gui,
         {"dev.worktrees"},
         std::nullopt,
         CleanAction::trash,
         refused("dev.worktrees")},
        {"ineligible item",
         Principal::gui,
         {"dev.worktrees"},
         IDs{active},
         CleanAction::trash,
         EngineError::unknownItem(active)},
        {"item of another spot",
         Principal::gui,
         {"dev.worktrees"},
         IDs{figma},
         CleanAction::trash,
         EngineError::unknownItem(figma)},
        {"empty item list", Principal::gui, {"dev.worktrees"}, IDs{}, CleanAction::trash, refused("empty")},
        {"nothing eligible", Principal::gui, {"xcode.previews"}, std::nullopt, CleanAction::trash, refused("empty")},
    };
    // All rows use the same engine, so a plan stored by mistake in one of them would show in the
    // pending list afterwards.
    for (const Case& c : cases) {
        auto plan = f.plan(c.who, c.spots, c.items, c.action);
        ASSERT_FALSE(plan) << c.what;
        EXPECT_EQ(plan.error(), c.error) << c.what;
    }
    // Nothing was stored: only the sample plan waits.
    EXPECT_EQ(f.run(f.engine.pendingApprovals()).size(), 1u);

    // A scanned spot that the catalog lacks.
    std::vector<SpotScan> scans = P::scans();
    scans.push_back(SpotScan{"not.in.catalog", "scan", {}, P::now(), {}, Coverage::full(), {}});
    PlansFixture g(scans);
    // Having a scan is not enough: without a catalog entry the spot is refused by name, and not as
    // an unknown spot.
    EXPECT_EQ(g.plan(Principal::gui, {"not.in.catalog"}).error(), EngineError::actionNotAllowed("not.in.catalog"));
}

TEST(PreviewPlans, ChosenItems) {
    PlansFixture f;
    // A regenerable spot without ids takes each eligible item (not the one in use).
    auto caches = f.plan(Principal::gui, {"browser.cache", "app.caches"});
    ASSERT_TRUE(caches);
    // A plan id is 32 lower-case hex digits.
    EXPECT_TRUE(std::regex_match(caches->id, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(caches->items.size(), 4u);
    // Items follow the order in which the spots were named, so the one eligible item of app.caches
    // comes last.
    EXPECT_EQ(caches->items.back().name, "com.figma.Desktop");
    // 2,900 MB come from browser.cache and 3,300 MB from app.caches, whose 900 MB in use are left
    // out.
    EXPECT_EQ(caches->upTo, 6'200 * megabyte);
    // The plan keeps the scan ids it was built on, in the order of its spots.
    EXPECT_EQ(caches->scanIDs, (IDs{f.scan("browser.cache").scanID, f.scan("app.caches").scanID}));
    EXPECT_EQ(caches->state, PlanState::draft);
    EXPECT_EQ(caches->createdAt, f.clock);
    // A plan lives for 600 seconds from its creation.
    EXPECT_EQ(caches->expiresAt, f.clock.adding(600));
    EXPECT_EQ(caches->kind(), PlanKind::standard);

    // A review spot with ids; a spot named twice is planned once.
    const std::string search = f.itemID("dev.worktrees", 0);
    auto review = f.plan(Principal::localAgent, {"dev.worktrees", "dev.worktrees"}, IDs{search, search});
    ASSERT_TRUE(review);
    EXPECT_EQ(review->spotIDs, IDs{"dev.worktrees"});
    // The item id was given twice as well; it is taken once, and its 28 GB are counted once.
    ASSERT_EQ(review->items.size(), 1u);
    EXPECT_EQ(review->upTo, 28 * gigabyte);

    // A cloud plan of the interface with its items.
    const std::string build = f.itemID("icloud.devfolders", 1);
    // The same kind of plan is refused above for an agent, and for the interface when it names no
    // items.
    auto cloud = f.plan(Principal::gui, {"icloud.devfolders"}, IDs{build});
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->kind(), PlanKind::icloudShared);
    EXPECT_EQ(cloud->items.at(0).name, ".build");
}

// An agent's plan: refused while a draft, approved and applied, then its
// result answers every later call.
TEST(PreviewPlans, AgentPlanMovesIntoTheSampleTrash) {
    PlansFixture f;
    auto plan = f.plan(Principal::localAgent, {"xcode.deriveddata"});
    ASSERT_TRUE(plan);
    // A draft of an agent can be neither applied nor approved: the request for approval has to
    // come first, and both calls give the same error.
    EXPECT_EQ(f.run(f.engine.apply(plan->id)).error(), EngineError::notApproved());
    EXPECT_EQ(f.run(f.engine.approve(plan->id)).error(), EngineError::notApproved());
    auto asked = f.run(f.engine.requestApproval(plan->id));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->state, PlanState::awaitingApproval);
    EXPECT_TRUE(asked->outcomes.empty() && !asked->finishedAt);
    const auto pending = f.run(f.engine.pendingApprovals());
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].id, P::approval().id); // the older one first
    EXPECT_EQ(pending[1].id, plan->id);

    // Moves on by 30 seconds, well within the plan's life, so that finishedAt can be told from
    // createdAt.
    f.clock = f.clock.adding(30);
    auto done = f.run(f.engine.approve(plan->id));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->state, PlanState::done);
    EXPECT_EQ(done->movedToTrash, 38 * gigabyte);
    EXPECT_EQ(done->deleted, 0);
    // Space before and after is the same: moving items to the Trash frees nothing on the volume.
    EXPECT_EQ(done->availableBefore, 61'200 * megabyte);
    EXPECT_EQ(done->availableAfter, 61'200 * megabyte);
    EXPECT_EQ(done->finishedAt, f.clock);
    ASSERT_EQ(done->outcomes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // One outcome for each item, in plan order, with the allocated bytes that were moved.
        EXPECT_EQ(done->outcomes[i],
                  (ItemOutcome{plan->items[i].id, ItemResult::moved, {}, {}, plan->items[i].size.allocated}));
    }

    EXPECT_TRUE(f.scan("xcode.deriveddata").items.empty());
    EXPECT_EQ(f.scan("xcode.deriveddata").tally, SizeTally{});
    const SpotScan trash = f.scan("trash");
    // The Trash held two items of 8,400 MB together; three items of 38,000 MB join them, which
    // makes 46,400 MB and 5 items.
    EXPECT_EQ(trash.tally, (SizeTally{46'400 * megabyte, 0, 5}));
    const auto history = f.run(f.engine.history(4));
    for (std::size_t i = 0; i < 3; ++i) {
        const ScanItem& moved = plan->items[2 - i]; // the last item's entry first
        const JournalEntry& entry = history[i];
        EXPECT_EQ(entry.displayPath, moved.displayPath);
        EXPECT_EQ(entry.spotID, "xcode.deriveddata");
        EXPECT_EQ(entry.planID, plan->id);
        EXPECT_EQ(entry.principal, Principal::localAgent);
        EXPECT_EQ(entry.at, f.clock);
        EXPECT_EQ(entry.bytes, moved.size.allocated);
        EXPECT_TRUE(entry.canPutBack);
        const ScanItem* copy = named(trash.items, moved.name);
        ASSERT_TRUE(copy);
        // The copy in the Trash bears the id of its journal entry, which links the two.
        EXPECT_EQ(copy->id, entry.id);
        EXPECT_EQ(copy->displayPath, "~/.Trash/" + moved.name);
        // Items in the Trash cannot be chosen for another plan.
        EXPECT_FALSE(copy->selectable);
    }
    // The three new entries went in front, so the newest sample entry is now the fourth.
    EXPECT_EQ(history[3].id, "preview-journal-1");
    EXPECT_EQ(trash.items[0].name, "Atlas-aefk"); // 23.6 GB, the largest

    // The stored result, whatever is asked afterwards.
    f.clock = f.clock.adding(3'600);
    // An hour is far beyond the plan's 600 seconds, yet a finished plan neither expires nor runs
    // again, and even deny leaves it done.
    EXPECT_EQ(*f.run(f.engine.approve(plan->id)), *done);
    EXPECT_EQ(*f.run(f.engine.deny(plan->id)), *done);
    EXPECT_EQ(*f.run(f.engine.apply(plan->id)), *done);
    EXPECT_EQ(*f.run(f.engine.requestApproval(plan->id)), *done);
    EXPECT_EQ(*f.run(f.engine.planStatus(plan->id)), *done);
    // Three sample entries and three moves: the repeated calls above added none.
    EXPECT_EQ(f.run(f.engine.history(100)).size(), 6u);
}

TEST(PreviewPlans, DenyAndRequestRefusals) {
    PlansFixture f;
    const std::string sample = P::approval().id;
    auto denied = f.run(f.engine.deny(sample));
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->state, PlanState::denied);
    EXPECT_EQ(denied->finishedAt, f.clock);
    // A denial is final, too: a later approve returns the stored result instead of an error.
    EXPECT_EQ(*f.run(f.engine.approve(sample)), *denied);
    EXPECT_TRUE(f.run(f.engine.pendingApprovals()).empty());

    auto gui = f.plan(Principal::gui, {"pm.npm"});
    ASSERT_TRUE(gui);
    // Approval is for agents' plans; one made by the interface cannot be put up for it.
    EXPECT_EQ(f.run(f.engine.requestApproval(gui->id)).error(), EngineError::permissionLevel());
    // Only a plan that awaits approval can be denied, and this one is a draft.
    EXPECT_EQ(f.run(f.engine.deny(gui->id)).error(), EngineError::notApproved());
    EXPECT_EQ(f.run(f.engine.requestApproval("nope")).error(), EngineError::unknownPlan("nope"));
    EXPECT_EQ(f.run(f.engine.apply("nope")).error(), EngineError::unknownPlan("nope"));
    // approve answers an unknown id with notApproved, where requestApproval and apply name the
    // unknown plan.
    EXPECT_EQ(f.run(f.engine.approve("nope")).error(), EngineError::notApproved());
    EXPECT_FALSE(f.run(f.engine.planStatus("nope")));
    // The refused calls above did not change the plan's state.
    EXPECT_EQ(f.run(f.engine.planStatus(gui->id))->state, PlanState::draft);
}

TEST(PreviewPlans, StaleAndExpiredPlans) {
    PlansFixture f;
    // Takes the plan out unchecked, so the spots must yield one.
    const auto makeGUI = [&](IDs spots) { return *f.plan(Principal::gui, std::move(spots)); };

    // Made before a scan of one of its spots.
    const Plan beforeScan = makeGUI({"pm.npm", "logs.user"});
    // Only one of the two spots is scanned again; that alone makes the whole plan stale.
    ASSERT_TRUE(f.run(f.engine.scan(IDs{"logs.user"})));
    EXPECT_EQ(f.run(f.engine.apply(beforeScan.id)).error(), EngineError::planInvalidated());

    // Made before another plan moved items out of one of its spots.
    const Plan first = makeGUI({"app.caches"});
    // Both plans rest on the same scan of app.caches. Applying the first takes an item out, so the
    // second no longer matches the spot.
    const Plan second = makeGUI({"app.caches"});
    ASSERT_TRUE(f.run(f.engine.apply(first.id)));
    EXPECT_EQ(f.run(f.engine.apply(second.id)).error(), EngineError::planInvalidated());
    // A stale plan is refused but not closed; its stored state stays draft.
    EXPECT_EQ(f.run(f.engine.planStatus(second.id))->state, PlanState::draft);

    // Made after both: applies.
    EXPECT_TRUE(f.run(f.engine.apply(makeGUI({"pm.npm"}).id)));

    // Expired: refused, and an approved agent plan stays approved.
    const Plan late = makeGUI({"browser.cache"});
    auto agent = f.plan(Principal::localAgent, {"tmp.user"}, IDs{f.itemID("tmp.user", 0)});
    ASSERT_TRUE(agent && f.run(f.engine.requestApproval(agent->id)));
    // The clock has not moved since the plans were made, so it now stands exactly at expiresAt:
    // the limit itself already counts as expired.
    f.clock = f.clock.adding(600);
    EXPECT_EQ(f.run(f.engine.apply(late.id)).error(), EngineError::planExpired());
    // Expired plans leave the pending list, the sample plan among them.
    EXPECT_TRUE(f.run(f.engine.pendingApprovals()).empty());
    EXPECT_EQ(f.run(f.engine.approve(agent->id)).error(), EngineError::planExpired());
    // The approval is recorded before the expiry stops the apply, so approved does not mean that
    // items were moved; the next check finds both still in place.
    EXPECT_EQ(f.run(f.engine.planStatus(agent->id))->state, PlanState::approved);
    EXPECT_EQ(f.scan("tmp.user").items.size(), 2u);
}

// The sample plan names no scans: never stale; its items, which no scan
// holds, are recorded under its first spot and taken from none.
TEST(PreviewPlans, SampleApprovalPlan) {
    PlansFixture f;
    // Renews every spot, which would make any plan that names its scans stale.
    ASSERT_TRUE(f.run(f.engine.scan(std::nullopt)));
    auto done = f.run(f.engine.approve(P::approval().id));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->movedToTrash, 12'400 * megabyte);
    EXPECT_EQ(done->outcomes.size(), 14u);
    // Fourteen entries are exactly those of this plan, as the newest come first.
    const auto history = f.run(f.engine.history(14));
    for (const JournalEntry& entry : history) EXPECT_EQ(entry.spotID, "pm.npm");
    // Items are journalled in plan order with each new entry in front, so the last package heads
    // the list.
    EXPECT_EQ(history[0].displayPath, "~/.npm/_cacache/content-v2/package-14");
    EXPECT_EQ(f.scan("pm.npm").items.size(), 1u);
    // Two sample items and the 14 that were moved.
    EXPECT_EQ(f.scan("trash").tally.items, 16);
}

TEST(PreviewPlans, RestoresAndRefuses) {
    PlansFixture f;
    // Copied before the apply, to compare the restored item with it field by field.
    const ScanItem figma = f.scan("app.caches").items.at(0);
    auto plan = f.plan(Principal::gui, {"app.caches"});
    ASSERT_TRUE(plan && f.run(f.engine.apply(plan->id)));
    // Only the Figma item was eligible, so the newest entry is its move.
    const JournalEntry moved = f.run(f.engine.history(1)).at(0);
    const std::string trashScan = f.scan("trash").scanID;

    // An entry made by an apply: the item as it stood, and exactly its Trash copy gone.
    auto back = f.run(f.engine.putBack(moved.id));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->canPutBack);
    // The item returns to its old place at the head of the list, not to the end.
    EXPECT_EQ(f.scan("app.caches").items.at(0), figma);
    // The 3,300 MB are back beside the 900 MB that stayed.
    EXPECT_EQ(f.scan("app.caches").tally, (SizeTally{4'200 * megabyte, 0, 2}));
    const SpotScan trash = f.scan("trash");
    // Taking an item out of the Trash renews its scan id, as its contents changed.
    EXPECT_NE(trash.scanID, trashScan);
    EXPECT_EQ(trash.items.size(), 2u);
    EXPECT_FALSE(named(trash.items, "com.figma.Desktop"));
    EXPECT_FALSE(f.run(f.engine.history(1)).at(0).canPutBack);
    // An entry can be used once; the cleared flag makes a second attempt fail.
    EXPECT_EQ(f.run(f.engine.putBack(moved.id)).error(), EngineError::actionNotAllowed("put back"));

    // A sample entry: a new selectable item with its path and size; the
    // Trash item of the same name leaves.
    auto sample = f.run(f.engine.putBack("preview-journal-1"));
    ASSERT_TRUE(sample);
    const SpotScan installers = f.scan("files.installers");
    const ScanItem* restored = named(installers.items, "Larkspur-5.0.dmg");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->displayPath, "~/Downloads/Larkspur-5.0.dmg");
    EXPECT_EQ(restored->size, (SizeTally{1'200 * megabyte, 0, 1}));
    EXPECT_TRUE(restored->selectable);
    EXPECT_FALSE(named(f.scan("trash").items, "Larkspur-5.0.dmg"));
    // 8,400 MB less the 1,200 MB of the restored item, with one item left.
    EXPECT_EQ(f.scan("trash").tally, (SizeTally{7'200 * megabyte, 0, 1}));

    // Entries that cannot be put back.
    for (const char* id : {"preview-journal-1", "preview-journal-2", "no-such-entry"}) {
        // The first was restored just above, the second is refused though nothing here restored
        // it, and the third does not exist; all three give the same error.
        EXPECT_EQ(f.run(f.engine.putBack(id)).error(), EngineError::actionNotAllowed("put back")) << id;
    }
}

TEST(PreviewPlans, OccupiedDestinationChangesNothing) {
    // The installers spot already lists an item where the sample entry's item was.
    std::vector<SpotScan> scans = P::scans();
    for (SpotScan& scan : scans) {
        if (scan.spotID != "files.installers") continue;
        ScanItem again;
        // An id of its own, so the clash comes from the place and not from the id.
        again.id = "again";
        again.displayPath = "~/Downloads/Larkspur-5.0.dmg";
        again.name = "Larkspur-5.0.dmg";
        scan.items.push_back(again);
    }
    PlansFixture f(scans);
    // Both sides of the move are kept, the Trash as the source and the installers as the target.
    const SpotScan trash = f.scan("trash");
    const SpotScan installers = f.scan("files.installers");
    auto refused = f.run(f.engine.putBack("preview-journal-1"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), EngineError::actionNotAllowed("restore destination occupied"));
    // The comparison covers the whole scan with its id, so a refused restore may not even renew a
    // scan.
    EXPECT_EQ(f.scan("trash"), trash);
    EXPECT_EQ(f.scan("files.installers"), installers);
    // The entry stays usable, so the restore can be tried again once the place is free.
    EXPECT_TRUE(f.run(f.engine.history(1)).at(0).canPutBack);
}

} // namespace
} // namespace bw
