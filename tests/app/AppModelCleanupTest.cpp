// Scan, review, apply, deny and put back over the scripted engine.

#include "ScriptedModel.hpp"
#include "app/Display.hpp"

namespace bw {
namespace {

using namespace test;

// Answers as an engine would after full success: the plan is done and each item was moved with its
// allocated size as the byte count.
PlanStatus statusOf(const Plan& plan) {
    PlanStatus s;
    s.planID = plan.id;
    s.state = PlanState::done;
    for (const ScanItem& i : plan.items) {
        ItemOutcome o;
        o.itemID = i.id;
        o.result = ItemResult::moved;
        o.bytes = i.size.allocated;
        s.outcomes.push_back(o);
    }
    return s;
}

class AppModelCleanup : public ScriptedModel {
protected:
    AppModelCleanup() {
        // The engine holds the same scans, so a data refresh keeps them.
        engine->spotList = {spot("s")};
        engine->lastScans["s"] = scanOf("s", "1", {item("a", 10), item("b", 20), item("c", 30)});
        install(engine->spotList, {engine->lastScans["s"]});
        // Makes the plan from the ids the model passes, which must be present. Each item gets size
        // 10 and the limit is their sum, so three ids give 30. The fixed id review-1 is what the
        // release counts below look for.
        engine->reviewPlan = [](const std::vector<std::string>& spots,
                                const std::optional<std::vector<std::string>>& ids) {
            std::vector<ScanItem> items;
            for (const auto& id : *ids) items.push_back(item(id, 10));
            return EngineResult<Plan>(planOf("review-1", spots, items, 10 * std::ssize(items)));
        };
    }
    std::optional<bool> applyPlan(const Plan& plan, bool agent) {
        // The callback writes to this local, so the function waits for the answer before it
        // returns.
        std::optional<bool> answer;
        model->apply(plan, agent, [&](bool ok) { answer = ok; });
        EXPECT_TRUE(world.runUntil([&] { return answer.has_value(); }));
        return answer;
    }
};

TEST_F(AppModelCleanup, ASuccessfulApplyPublishesItsResultBeforeTheRefresh) {
    // All three items are selected but the plan holds only a and b, so c must still be selected at
    // the end.
    for (const char* id : {"a", "b", "c"}) model->setSelected(id, true);
    const Plan plan = planOf("p1", {"s"}, {item("a", 10), item("b", 20)});
    // A plan applied with agent set goes through the engine's approve. With agent false,
    // applyAnswer is used, as in the refusals below.
    engine->approveAnswer = [&](const std::string&) { return EngineResult<PlanStatus>(statusOf(plan)); };
    engine->disk.volume.name = "before";
    bool busyAtResult = false;
    // Starts at a number other than the expected 0, so the check fails if the slot never runs.
    std::size_t historyReadsAtResult = 99;
    QObject::connect(model.get(), &AppModel::resultChanged, model.get(), [&] {
        busyAtResult = model->busy();
        historyReadsAtResult = engine->count("history:200");
        // Renaming the volume at this point separates the reading taken before the apply from
        // later ones. The result must still carry the earlier name.
        engine->disk.volume.name = "after";
    });
    EXPECT_EQ(applyPlan(plan, true), std::optional<bool>(true));
    ASSERT_TRUE(model->result());
    EXPECT_TRUE(busyAtResult);
    EXPECT_EQ(historyReadsAtResult, 0u);
    EXPECT_EQ(engine->count("history:200"), 1u);
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(engine->count("approve:p1"), 1u);
    EXPECT_EQ(model->result()->outcomes.size(), 2u);
    EXPECT_EQ(model->result()->before.name, "before");
    EXPECT_EQ(model->selectedIDs(), AppModel::TextSet{"c"});
}

TEST_F(AppModelCleanup, ApplyRefusals) {
    // A plan that would delete.
    Plan deleting = planOf("p-del", {"s"}, {item("a", 10)}, 10, CleanAction::delete_);
    EXPECT_EQ(applyPlan(deleting, true), std::optional<bool>(false));
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>("This request cannot be approved."));
    EXPECT_FALSE(model->busy());

    // Busy: no answer but false, nothing shown.
    model->setErrorMessage(std::nullopt);
    model->setBusy(true);
    EXPECT_EQ(applyPlan(planOf("p2", {"s"}, {item("a", 10)}), false), std::optional<bool>(false));
    EXPECT_FALSE(model->errorMessage());
    // The calls were not cleared since the start of the test, so this also shows that the refused
    // delete plan never reached the engine.
    EXPECT_TRUE(engine->calls.empty());

    // A failure dismisses the review, shows the error and keeps the result.
    model->setBusy(false);
    model->setSelected("a", true);
    complete([&](auto done) { model->prepareTrash(done); });
    ASSERT_TRUE(model->review());
    // A copy, because the failed apply clears the review held by the model.
    const Plan shown = *model->review();
    model->setResult(CleanupResult(planOf("old", {}, {}), PlanStatus{}, VolumeStatus{}, VolumeStatus{}));
    engine->applyAnswer = [](const std::string&) { return EngineResult<PlanStatus>(fail(EngineError::planExpired())); };
    EXPECT_EQ(applyPlan(shown, false), std::optional<bool>(false));
    // Runs the work still queued after the answer, so that the release of the review plan is in
    // the count below.
    world.run();
    EXPECT_FALSE(model->review());
    EXPECT_EQ(engine->count("releaseReviewPlan:review-1"), 1u);
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>(Display::error(EngineError::planExpired())));
    EXPECT_EQ(model->result()->plan.id, "old");
    EXPECT_FALSE(model->busy());
}

TEST_F(AppModelCleanup, PrepareTrashDoesNothingWhenItMayNotStart) {
    const struct {
        const char* what;
        std::function<void(AppModel&)> setUp;
    } rows[] = {
        {"empty selection", [](AppModel&) {}},
        {"scanning", [](AppModel& m) { m.setSelected("a", true), m.setScanning(true); }},
        {"busy", [](AppModel& m) { m.setSelected("a", true), m.setBusy(true); }},
        {"review shown",
         [](AppModel& m) { m.setSelected("a", true), m.setReview(planOf("shown", {"s"}, {item("a", 10)})); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from a rebuilt model with one item to select, so no flag or review of
        // the row before is carried over.
        rebuild();
        install({spot("s")}, {scanOf("s", "1", {item("a", 10)})});
        row.setUp(*model);
        // Cleared after the row's setup, and the counter is connected after it too, because
        // setting busy as part of a setup would itself be counted.
        engine->calls.clear();
        auto busySignals = counter(model.get(), &AppModel::busyChanged);
        // The completion has to be called even when nothing starts, otherwise a caller waiting for
        // it would hang.
        complete([&](auto done) { model->prepareTrash(done); });
        EXPECT_EQ(engine->count("makeReviewPlan"), 0u);
        EXPECT_EQ(*busySignals, 0);
    }
}

TEST_F(AppModelCleanup, ASettingsChangeWhileThePlanIsMadeReleasesIt) {
    model->setSelected("a", true);
    engine->holding = true;
    bool done = false;
    model->prepareTrash([&] { done = true; });
    // Busy is set before prepareTrash returns, ahead of any answer from the engine.
    EXPECT_TRUE(model->busy());
    // The request has to be with the engine before the settings change. Otherwise the change would
    // come before the plan instead of during it.
    ASSERT_TRUE(world.runUntil([&] { return engine->count("makeReviewPlan") == 1; }));
    // This setting has no bearing on the trash, yet the change is enough to drop the plan being
    // made.
    model->updateSettings([](BWSettings& s) { s.setShowInMenuBar(false); });
    // Turned off before the release, so that the calls which follow are not held as well.
    engine->holding = false;
    engine->release();
    ASSERT_TRUE(world.runUntil([&] { return done; }));
    world.run();
    EXPECT_FALSE(model->review());
    EXPECT_FALSE(model->busy());
    EXPECT_FALSE(model->errorMessage());
    EXPECT_EQ(engine->count("releaseReviewPlan:review-1"), 1u);
    EXPECT_EQ(engine->count("backupStatus"), 1u); // the backup age was read for the panel
}

TEST_F(AppModelCleanup, DenyDoesNotLookAtBusy) {
    // Busy stays on for the whole test: deny is not stopped by it and does not clear it.
    model->setBusy(true);
    engine->denyAnswer = [](const std::string& id) {
        PlanStatus s;
        s.planID = id;
        s.state = PlanState::denied;
        return EngineResult<PlanStatus>(s);
    };
    std::optional<bool> denied;
    model->deny(planOf("agent-1", {"s"}, {}), [&](bool ok) { denied = ok; });
    ASSERT_TRUE(world.runUntil([&] { return denied.has_value(); }));
    EXPECT_TRUE(*denied);
    EXPECT_TRUE(model->busy());

    // When the engine refuses, the callback gets false and the text of the error is shown.
    engine->denyAnswer = [](const std::string& id) {
        return EngineResult<PlanStatus>(fail(EngineError::unknownPlan(id)));
    };
    denied.reset();
    model->deny(planOf("agent-2", {"s"}, {}), [&](bool ok) { denied = ok; });
    ASSERT_TRUE(world.runUntil([&] { return denied.has_value(); }));
    EXPECT_FALSE(*denied);
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>(Display::error(EngineError::unknownPlan("agent-2"))));
}

TEST_F(AppModelCleanup, ScanOutcomes) {
    // Busy: nothing starts.
    model->setBusy(true);
    // A scan that may not start returns no task, so callers have to test the result before they
    // cancel it.
    EXPECT_FALSE(model->scan());
    EXPECT_FALSE(model->scanning());
    model->setBusy(false);

    // Cancelled while the engine scans.
    engine->holding = true;
    bool done = false;
    auto task = model->scan([&] { done = true; });
    ASSERT_TRUE(task);
    EXPECT_TRUE(model->scanning());
    // Waits until the engine holds the call, so the cancel meets a scan that is really running.
    ASSERT_TRUE(world.runUntil([&] { return engine->held() == 1; }));
    task->cancel();
    // No release is needed: the cancel alone ends the scan, and it is reported as a notice rather
    // than an error.
    ASSERT_TRUE(world.runUntil([&] { return done; }));
    EXPECT_EQ(model->notice(), std::optional<std::string>("Scan cancelled."));
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(model->scanning());
    EXPECT_FALSE(model->scanDetail());

    // Refused by the engine.
    engine->holding = false;
    engine->scanAnswer = fail(EngineError::unknownSpot("nope"));
    complete([&](auto d) { model->scan(d); });
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>(Display::error(EngineError::unknownSpot("nope"))));
    EXPECT_FALSE(model->scanning());
}

TEST_F(AppModelCleanup, PutBack) {
    JournalEntry entry;
    entry.id = "e1";
    entry.planID = "p1";
    entry.canPutBack = false;
    engine->journal = {entry};
    // Loads the entry into the model's history, which gives the later put back a row to replace.
    // The calls are then cleared so that the counts below start from zero.
    complete([&](auto done) { model->refreshData(false, done); });
    engine->calls.clear();

    // An entry that cannot be put back is ignored: the engine is not called and no result appears.
    complete([&](auto done) { model->putBack(entry, done); });
    EXPECT_TRUE(engine->calls.empty());
    EXPECT_FALSE(model->putBackResult());

    entry.canPutBack = true;
    complete([&](auto done) { model->putBack(entry, done); }); // the engine refuses
    EXPECT_EQ(model->putBackResult(), std::optional<AppModel::PutBackResult>(
                                          {"e1", Display::error(EngineError::actionNotAllowed("scripted"))}));
    // The history is read again even after a refusal, and busy ends afterwards.
    EXPECT_EQ(engine->count("history:200"), 1u);
    EXPECT_FALSE(model->busy());

    JournalEntry back = entry;
    back.canPutBack = false;
    engine->putBackAnswer = [&](const std::string&) { return EngineResult<JournalEntry>(back); };
    engine->holding = true; // the refresh after it waits, so the replaced row shows
    bool done = false;
    model->putBack(entry, [&] { done = true; });
    // The progress text and busy are set before putBack returns, while the engine has not answered
    // yet.
    EXPECT_EQ(model->putBackResult(), std::optional<AppModel::PutBackResult>({"e1", "Putting back..."}));
    EXPECT_TRUE(model->busy());
    ASSERT_TRUE(world.runUntil([&] { return engine->held() == 1; }));
    // Lets the put back itself finish. Holding is still on, so the refresh that follows is stopped
    // in turn.
    engine->release();
    ASSERT_TRUE(world.runUntil([&] { return model->putBackResult()->message == "Put back."; }));
    EXPECT_EQ(model->history().front(), back);
    // Busy covers the refresh too, and ends when that is done rather than with the put back.
    EXPECT_TRUE(model->busy());
    engine->holding = false;
    engine->release();
    ASSERT_TRUE(world.runUntil([&] { return done; }));
    EXPECT_FALSE(model->busy());
}

// --- agent approvals ---
TEST_F(AppModelCleanup, ApprovalSpotsFromTheModelAlone) {
    install({spot("s"), spot("t")}, {scanOf("s", "1", {item("a", 1)}), scanOf("t", "1", {item("b", 1)})});
    const Plan plan = planOf("agent", {"s", "t"}, {item("a", 1), item("b", 1)});
    // Both items are in scans the model already has, so the list must still be empty after the
    // spots are loaded.
    engine->calls.clear();
    std::optional<AppModel::SpotsByItem> spots;
    model->loadApprovalSpots(plan, [&](AppModel::SpotsByItem m) { spots = std::move(m); });
    ASSERT_TRUE(world.runUntil([&] { return spots.has_value(); }));
    EXPECT_EQ(spots->at("a").id, "s");
    EXPECT_EQ(spots->at("b").id, "t");
    EXPECT_TRUE(engine->calls.empty());

    // One spot in the plan: it stands in for items the model does not know.
    const Plan single = planOf("agent", {"t"}, {item("a", 1), item("unknown", 1)});
    // An item the model knows keeps the spot of its scan: a gives s although the plan names only
    // t.
    const auto fromModel = model->approvalSpots(single);
    EXPECT_EQ(fromModel.at("a").id, "s");
    EXPECT_EQ(fromModel.at("unknown").id, "t");
}

TEST_F(AppModelCleanup, ApprovalSpotsAskTheEngineForWhatTheModelLacks) {
    // These spots are given to the engine and not installed in the model, which therefore has to
    // ask for them.
    engine->spotList = {spot("u"), spot("v"), spot("w")};
    engine->lastScans["u"] = scanOf("u", "1", {item("both", 1), item("only-u", 1)});
    engine->lastScans["v"] = scanOf("v", "1", {item("both", 1)});
    std::optional<AppModel::SpotsByItem> spots;
    auto load = [&](const Plan& plan) {
        // Cleared before each load, so the wait cannot end on the answer of the load before.
        spots.reset();
        model->loadApprovalSpots(plan, [&](AppModel::SpotsByItem m) { spots = std::move(m); });
        EXPECT_TRUE(world.runUntil([&] { return spots.has_value(); }));
    };

    // The item called both is in the scans of u and v and ends with v. The spot called gone is not
    // in the engine's list and is skipped without asking for its scan. An item found in no scan is
    // left out, as a plan with several spots offers no single one to fall back on.
    load(planOf("agent", {"u", "gone", "v"}, {item("both", 1), item("only-u", 1), item("nowhere", 1)}));
    EXPECT_EQ(spots->at("both").id, "v"); // the later spot of the plan wins
    EXPECT_EQ(spots->at("only-u").id, "u");
    EXPECT_FALSE(spots->contains("nowhere"));
    EXPECT_EQ(engine->count("lastScan:gone"), 0u);

    engine->calls.clear();
    // With a single spot in the plan, w stands for both items, so its scan is not requested. None
    // was set up for it here.
    load(planOf("agent", {"w"}, {item("x", 1), item("y", 1)}));
    EXPECT_EQ(spots->size(), 2u);
    EXPECT_EQ(spots->at("x").id, "w");
    EXPECT_EQ(engine->count("lastScan:w"), 0u);
}

} // namespace
} // namespace bw
