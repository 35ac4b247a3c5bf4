// Making a plan on the plans core over a scan store filled by hand.

#include "engine/PlanBook.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Plans are made from items and scans put together by hand, so each refusal or selection follows
// from values set in the test and not from a disk. The fixture's services read its settings and
// class flag each time they are called, so changing a field between two calls changes how the next
// plan is judged. A spot's scan has to be stored before a plan can use it, and it carries the
// version of the settings in force when it was stored.
MeasuredItem itemAt(const std::string& id, const std::string& path, const std::string& spotID,
                    std::int64_t bytes = 10) {
    MeasuredItem m;
    m.item.id = id;
    m.item.selectable = true;
    m.item.size.allocated = bytes;
    ScanRecord r;
    r.path = path;
    r.spotID = spotID;
    r.volumeUUID = "vol";
    m.record = r;
    return m;
}

struct PlanFixture {
    BWSettings settings;
    // One answer for all records, so turning it off fails the class check whatever the items are.
    bool classCurrent = true;
    // Members are built in declaration order, so the services come before the store and the book
    // that take them. The callbacks keep the fixture's address, so a fixture must not be copied or
    // moved.
    std::shared_ptr<const EngineServices> services = makeServices();
    ScanStore scans{services};
    PlanBook plans{services, scans};

    PlanFixture() { settings.setAgentAccess(AgentAccess::statusAndPlans); }

    std::shared_ptr<const EngineServices> makeServices() {
        auto s = std::make_shared<EngineServices>();
        s->settings = [this] { return settings; };
        s->clock = [] { return Date::fromEpoch(1'800'000'000); };
        s->uptime = [] { return 50.0; };
        s->classIsCurrent = [this](const BWSettings&, const ScanRecord&) { return classCurrent; };
        return s;
    }

    // Storing a spot again replaces its earlier items. Without a scanID, pm.npm gets
    // "scan-pm.npm".
    void scan(const std::string& spotID, std::vector<MeasuredItem> items, std::string scanID = "") {
        MeasuredSpot spot;
        spot.id = spotID;
        spot.scanID = scanID.empty() ? "scan-" + spotID : scanID;
        spot.items = std::move(items);
        scans.storeScans(ScanBatch{{spot}, {}, {}, {}}, StoredPlan::version(settings));
    }

    // Without ids the book picks the items itself; a given list is an explicit choice, held to
    // stricter checks but able to name items the automatic choice leaves out.
    Result<Plan, EngineError> make(std::vector<std::string> spots, std::optional<std::vector<std::string>> ids = {},
                                   Principal who = Principal::gui, CleanAction action = CleanAction::trash) {
        return plans.makePlanNow(who, spots, ids, action, std::nullopt, false);
    }
};

EngineError refused(const char* text) { return EngineError::actionNotAllowed(text); }

TEST(PlanBook, MakePlanChecksInOrderWithTheirErrors) {
    PlanFixture f;
    f.scan("pm.npm", {itemAt("a", "/h/.npm/a", "pm.npm")});
    EXPECT_EQ(f.make({"pm.npm"}, {}, Principal::gui, CleanAction::delete_).error(), refused("delete-disabled-in-1.0"));
    EXPECT_EQ(f.make({}).error(), refused("Select a spot."));
    // This request also mixes iCloud with another spot, so the unknown id must be found before
    // that rule is applied.
    EXPECT_EQ(f.make({"pm.npm", "no.such", "icloud.conflicts"}).error(), EngineError::unknownSpot("no.such"));
    // No items are named here either, yet the agent is told about availability: that check
    // precedes the one for missing ids.
    EXPECT_EQ(f.make({"icloud.conflicts"}, {}, Principal::localAgent).error(),
              refused("iCloud Drive cleanup is available only in Brimwell."));
    EXPECT_EQ(f.make({"icloud.conflicts", "pm.npm"}).error(), refused("Review iCloud Drive items in a separate plan."));
    EXPECT_EQ(f.make({"icloud.conflicts"}).error(), refused("Select each iCloud Drive item to review."));
    EXPECT_EQ(f.make({"agents.browsers"}, {}, Principal::localAgent).error(),
              refused("This spot is read-only for agents."));
    EXPECT_EQ(f.make({"trash"}).error(), refused("This spot cannot be cleaned by Brimwell."));
    // The spot is known but has no stored scan, which is a different refusal from an unknown spot.
    EXPECT_EQ(f.make({"pm.yarn"}).error(), refused("Scan this spot first."));

    const BWSettings before = f.settings;
    // Lowering the access level also changes the settings version, so two checks could now fail.
    // Agent and peer meet the permission check first; the interface passes it and is stopped by
    // the outdated scan.
    f.settings.setAgentAccess(AgentAccess::statusOnly);
    EXPECT_EQ(f.make({"pm.npm"}, {}, Principal::localAgent).error(), EngineError::permissionLevel());
    EXPECT_EQ(f.make({"pm.npm"}, {}, Principal::peer).error(), EngineError::permissionLevel());
    // The scan was made under the earlier settings.
    EXPECT_EQ(f.make({"pm.npm"}).error(), EngineError::planInvalidated());
    // The version depends on the settings' content, so putting the old values back makes the
    // stored scan usable again without a new one.
    f.settings = before;
    {
        auto ok = f.make({"pm.npm"});
        EXPECT_TRUE(ok) << (ok ? "" : std::string(ok.error().caseName()));
    }
    f.classCurrent = false;
    EXPECT_EQ(f.make({"pm.npm"}).error(), EngineError::planInvalidated());
    f.classCurrent = true;
    // Cleaning pm.yarn, which has no scan here, still makes the stored pm.npm scan unusable.
    f.scans.cleanupChanged("pm.yarn");
    EXPECT_EQ(f.make({"pm.npm"}).error(), EngineError::planInvalidated());
    EXPECT_TRUE(f.plans.journalIndex().plans.size() == 1); // refusals store nothing
}

TEST(PlanBook, MakePlanSpotsOnceSelectionOuterRegenerableAndExplicitRules) {
    PlanFixture f;
    MeasuredItem review = itemAt("r", "/h/.npm/review", "pm.npm");
    // A review item is skipped by the automatic choice, yet it can still be planned when its id is
    // named.
    review.item.spotClassOverride = SpotClass::review;
    MeasuredItem unselectable = itemAt("u", "/h/.npm/u", "pm.npm");
    unselectable.item.selectable = false;
    // The inner item comes before the folder that holds it, so keeping the outermost one cannot
    // depend on the order of the items.
    f.scan("pm.npm", {itemAt("inner", "/h/.npm/dir/file", "pm.npm", 5), itemAt("dir", "/h/.npm/dir", "pm.npm", 7),
                      review, unselectable});
    f.scan("app.caches", {itemAt("c", "/h/.cache/x", "app.caches", 3)});

    auto plan = f.make({"pm.npm", "app.caches", "pm.npm"});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->spotIDs, (std::vector<std::string>{"pm.npm", "app.caches"}));
    EXPECT_EQ(plan->scanIDs, (std::vector<std::string>{"scan-pm.npm", "scan-app.caches"}));
    std::vector<std::string> ids;
    for (const ScanItem& i : plan->items) ids.push_back(i.id);
    // Outermost regenerable only, ordered by spot priority.
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "dir"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "c"), ids.end());
    EXPECT_EQ(plan->expiresAt.secondsSince(plan->createdAt), 600);
    EXPECT_EQ(plan->state, PlanState::draft);
    const StoredPlan& stored = f.plans.journalIndex().plans.at(plan->id);
    EXPECT_EQ(stored.records.size(), 2u);
    EXPECT_EQ(stored.createdUptime, 50.0);
    EXPECT_EQ(stored.policy, StoredPlan::version(f.settings));

    const std::vector<std::string> spot{"pm.npm"};
    EXPECT_EQ(f.make(spot, std::vector<std::string>{"dir", "inner"}).error(),
              refused("The selection contains overlapping items."));
    // Both ids are unknown, and the error names b, the first in sorted order, not the first one
    // given.
    EXPECT_EQ(f.make(spot, std::vector<std::string>{"z", "b"}).error(), EngineError::unknownItem("b"));
    EXPECT_EQ(f.make(spot, std::vector<std::string>{"u"}).error(), refused("This item cannot be selected."));
    auto explicitReview = f.make(spot, std::vector<std::string>{"r"});
    ASSERT_TRUE(explicitReview);
    EXPECT_EQ(explicitReview->items.size(), 1u);

    // The new scan holds just the review item, so the automatic choice ends up empty and is
    // refused instead of giving an empty plan.
    f.scan("pm.npm", {review});
    EXPECT_EQ(f.make(spot).error(), refused("Select at least one item."));
}

} // namespace
} // namespace bw
