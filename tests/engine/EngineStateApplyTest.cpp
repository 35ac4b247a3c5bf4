// The whole cleanup road on a fixture home: scan, plan, apply item by item
// into the desktop's Trash, history and put back, with the journal read back
// from its file; and the refusals around it.

#include "EngineCores.hpp"
#include "RunActor.hpp"
#include "discovery/ScanRun.hpp"
#include "engine/EngineState.hpp"
#include "platform/Trash.hpp"
#include "spots/FixtureHome.hpp"
#include "spots/SpotCatalog.hpp"
#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

namespace fs = std::filesystem;
using test::run;

// Older than every age rule of the spots used here.
void setOld(const std::string& path) { test::setModified(path, 1'600'000'000); }

// Runs apply, history and putBack on an EngineState over a temporary home and checks outcomes,
// files and the exact order of journal lines. Road supplies a journal that can refuse one kind of
// event, a move that calls a hook after it succeeds, and fixed volume figures. A test first writes
// old files; scan() then stores a batch, plan() makes a plan from it and apply carries the plan
// out. The order matters, as a plan draws on the stored scans. At the end lines() replays the
// journal to show what was recorded.
std::string caseName(const JournalEvent& event) {
    return std::visit([](const auto& c) { return std::string(std::decay_t<decltype(c)>::caseName); },
                      static_cast<const JournalEventCases::Variant&>(event));
}

// The file journal, whose appends of the chosen case fail while `refuse` is set.
struct FailingJournal final : JournalIO<JournalEvent> {
    explicit FailingJournal(std::string directory) : file(std::move(directory)) {}
    Result<std::vector<JournalEvent>, JournalFailure> read() const override { return file.read(); }
    Result<void, JournalFailure> append(const JournalEvent& event) const override {
        // A refused event does not reach the file, so the journal on disk ends with the line
        // before it. Events of other cases are still written.
        if (refuse && caseName(event) == *refuse) return fail(JournalFailure(EngineError::journalUnavailable()));
        return file.append(event);
    }
    FileJournal<JournalEvent> file;
    // The case name to refuse, as caseName() gives it. It is read at each append, so a test can
    // set it halfway, and it holds until it is changed.
    std::optional<std::string> refuse;
};

// The order of the members counts: home is taken from tmp, homeEnv from home, and the engine,
// declared last, is destroyed before the io_context, settings and hook that it uses.
struct Road {
    test::TempDir tmp;
    std::string home = tmp.path();
    test::ScopedEnv homeEnv{"HOME", home.c_str()};
    // The tests look below .cache and .local/share/Trash in home, the places that apply when these
    // two variables have no value.
    test::ScopedEnv dataEnv{"XDG_DATA_HOME", nullptr};
    test::ScopedEnv cacheEnv{"XDG_CACHE_HOME", nullptr};
    asio::io_context io;
    BWSettings settings;
    EnginePaths paths;
    // Shared with the engine, so setting refuse here changes the journal the engine is already
    // writing to.
    std::shared_ptr<FailingJournal> journal;
    // Runs after each successful move to the Trash.
    std::function<void()> afterMove;
    std::unique_ptr<EngineState> state;

    Road() {
        // Set before a plan is made, because a plan is refused once the settings differ from those
        // it was made under.
        settings.setAgentAccess(AgentAccess::statusAndPlans);
        EnginePaths::Options options = test::homeOptions(home);
        const std::string support = *options.support;
        options.temporaryRoots = std::vector<std::string>{home + "/tmp"};
        paths = EnginePaths(options);
        fs::create_directories(support);
        ::chmod(support.c_str(), 0700);
        journal = std::make_shared<FailingJournal>(support);

        EngineState::Services services;
        services.settings = [this] { return settings; };
        services.paths = paths;
        services.journal = journal;
        // Fixed figures, so a status shows 400 available before and after an apply, whatever the
        // disk of the machine does meanwhile.
        services.volumeReader = [](Date at) {
            VolumeStatus v;
            v.capacity = 1000;
            v.available = 400;
            v.sampledAt = at;
            return std::optional<VolumeStatus>(v);
        };
        services.moveToTrash = [this](const TrashRequest& request) {
            auto moved = Mutator::moveToSystemTrash(request);
            // The hook runs when the item is already in the Trash but the engine has not yet been
            // told. What a test changes there is in force before the next item starts.
            if (moved && afterMove) afterMove();
            return moved;
        };
        state = std::make_unique<EngineState>(io.get_executor(), std::move(services), JournalIndex{}, true);
    }

    std::string write(const std::string& relative, const std::string& contents = "data") {
        std::string path = tmp.write(relative, contents);
        // Ages the file alone. Folders created on the way keep the current time, so a test that
        // needs an old folder has to age it as well, after the last file is written into it.
        setOld(path);
        return path;
    }

    // Scans the spots and stores the batch as the engine's current scans.
    void scan(const std::vector<std::string>& spotIDs) {
        std::vector<SpotDefinition> spots;
        // Each id must be in the catalog, since the result of find is dereferenced directly.
        for (const std::string& id : spotIDs) spots.push_back(*SpotCatalog::find(id));
        const Scanner scanner = state->services().makeScanner(state->services().now(), settings, {});
        ScanBatch batch = scanSpots(scanner, spots, false);
        // The batch is stored together with the version of the settings it was scanned under. This
        // goes to the scan store directly, which is allowed while the event loop is idle.
        test::scans(*state).storeScans(batch, StoredPlan::version(settings));
    }

    Plan plan(const std::vector<std::string>& spotIDs, Principal who = Principal::gui) {
        auto made =
            test::plans(*state).makePlanNow(who, spotIDs, std::nullopt, CleanAction::trash, std::nullopt, false);
        EXPECT_TRUE(made) << (made ? "" : made.error().caseName());
        // A plan that could not be made fails the test and comes back empty, so the caller's check
        // on the number of items stops it there.
        return made ? *made : Plan{};
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        auto replayed = journal->replay([&](const JournalEvent& event) -> Result<void, JournalFailure> {
            std::string name = caseName(event);
            // Status lines also carry their state, which tells the opening status:running from the
            // closing status:done.
            if (auto* s = std::get_if<JournalEvent::Cases::StatusCase>(&event))
                name += ":" + std::string(enumText(s->status.state));
            out.push_back(std::move(name));
            return {};
        });
        EXPECT_TRUE(replayed);
        return out;
    }
};

using Lines = std::vector<std::string>;

TEST(EngineState, ApplyScanPlanApplyHistoryAndPutBack) {
    Road r;
    const std::string npm = r.write(".npm/_cacache/index-v5/aa", "cached bytes");
    const std::string pip = r.write(".cache/pip/http/bb", "wheel bytes");
    setOld(r.home + "/.npm/_cacache/index-v5");
    setOld(r.home + "/.cache/pip/http");
    r.scan({"pm.npm", "pm.pip"});
    Plan plan = r.plan({"pm.npm", "pm.pip"});
    ASSERT_EQ(plan.items.size(), 2u);

    auto status = run(r.io, r.state->apply(plan.id, false));
    ASSERT_TRUE(status) << status.error().caseName();
    EXPECT_EQ(status->state, PlanState::done);
    ASSERT_EQ(status->outcomes.size(), 2u);
    for (const ItemOutcome& o : status->outcomes) EXPECT_EQ(o.result, ItemResult::moved) << o.itemID;
    EXPECT_EQ(status->movedToTrash, plan.items[0].size.allocated + plan.items[1].size.allocated);
    EXPECT_EQ(status->availableBefore, 400);
    EXPECT_EQ(status->availableAfter, 400);
    EXPECT_TRUE(status->finishedAt);
    EXPECT_FALSE(fs::exists(r.home + "/.npm/_cacache"));
    EXPECT_FALSE(fs::exists(r.home + "/.cache/pip"));
    // Each move has its intent before it and its result after it. Two items give 1 plan, 1 opening
    // status, 2 times 2 item lines and 1 closing status, 7 in all.
    EXPECT_EQ(r.lines(), (Lines{"plan", "status:running", "intent", "result", "intent", "result", "status:done"}));
    EXPECT_FALSE(run(r.io, r.state->currentActivePlan()));

    // Applying it again gives the same status and writes nothing.
    auto again = run(r.io, r.state->apply(plan.id, false));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *status);
    EXPECT_EQ(r.lines().size(), 7u);

    auto history = run(r.io, r.state->history(10));
    ASSERT_EQ(history.size(), 2u);
    const StoredPlan& stored = test::plans(*r.state).journalIndex().plans.at(plan.id);
    EXPECT_EQ(history[0].spotID, stored.records[1].spotID); // newest first
    EXPECT_EQ(history[1].spotID, stored.records[0].spotID);
    for (const JournalEntry& e : history) EXPECT_TRUE(e.canPutBack) << e.displayPath;

    auto back = run(r.io, r.state->putBack(history[0].id, std::nullopt));
    ASSERT_TRUE(back) << back.error().caseName();
    EXPECT_FALSE(back->historyGap);
    EXPECT_FALSE(back->entry.canPutBack);
    // Which cache is newest depends on the order of the items in the plan, so the path to look for
    // is chosen by the entry's spot.
    const std::string restoredRoot = history[0].spotID == "pm.pip" ? pip : npm;
    EXPECT_TRUE(fs::exists(restoredRoot));
    EXPECT_EQ(r.lines().back(), "restored");
    // The put back took something out of the Trash, so a stored scan of the Trash no longer holds.
    EXPECT_TRUE(test::scans(*r.state).scanIsDirty("trash"));

    auto twice = run(r.io, r.state->putBack(history[0].id, std::nullopt));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), EngineError::actionNotAllowed("This item cannot be put back."));
}

// A name that is not UTF-8 inside the cache is never written anywhere: the
// cache goes to the Trash whole and comes back whole.
TEST(EngineState, ApplyACacheHoldingANameThatIsNotUTF8MovesAndPutsItBackWhole) {
    Road r;
    // In UTF-8 the byte E9 opens a sequence of three bytes and a full stop cannot continue it, so
    // this file name is invalid.
    const std::string odd = r.write(".cache/pip/http/caf\xe9.whl", "wheel bytes");
    r.write(".cache/pip/http/ok", "ok");
    setOld(r.home + "/.cache/pip/http");
    r.scan({"pm.pip"});
    Plan plan = r.plan({"pm.pip"});
    ASSERT_EQ(plan.items.size(), 1u);

    auto status = run(r.io, r.state->apply(plan.id, false));
    ASSERT_TRUE(status) << status.error().caseName();
    ASSERT_EQ(status->outcomes.size(), 1u);
    EXPECT_EQ(status->outcomes[0].result, ItemResult::moved);
    EXPECT_FALSE(fs::exists(r.home + "/.cache/pip"));
    // The entry in the Trash is the folder pip itself. The odd name stays inside it and is not
    // part of the entry's own path.
    EXPECT_TRUE(fs::exists(r.home + "/.local/share/Trash/files/pip/http/caf\xe9.whl"));

    auto history = run(r.io, r.state->history(10));
    ASSERT_EQ(history.size(), 1u);
    auto back = run(r.io, r.state->putBack(history[0].id, std::nullopt));
    ASSERT_TRUE(back) << back.error().caseName();
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_TRUE(fs::exists(r.home + "/.cache/pip/http/ok"));
    EXPECT_EQ(r.lines().back(), "restored");
}

// The item is back even when the line recording it cannot be written: the
// put back succeeds with the gap stated, and the entry shows it restored.
TEST(EngineState, ApplyAPutBackWhoseHistoryLineFailsIsStillAPutBack) {
    Road r;
    const std::string cached = r.write(".npm/_cacache/aa");
    r.scan({"pm.npm"});
    Plan plan = r.plan({"pm.npm"});
    ASSERT_TRUE(run(r.io, r.state->apply(plan.id, false)));
    auto history = run(r.io, r.state->history(10));
    ASSERT_EQ(history.size(), 1u);

    // Set after the apply, so the lines of the move are on file and the one line lost is the last
    // of the put back.
    r.journal->refuse = "restored";
    auto back = run(r.io, r.state->putBack(history[0].id, std::nullopt));
    ASSERT_TRUE(back) << back.error().caseName();
    EXPECT_TRUE(back->historyGap);
    EXPECT_FALSE(back->entry.canPutBack);
    EXPECT_TRUE(fs::exists(cached));
    // The intent to restore was written before the file went back, and it is now the last line on
    // disk.
    EXPECT_EQ(r.lines().back(), "restoreIntent");
    // The second attempt is refused although the file holds no restored line: the running engine
    // keeps the fact itself.
    EXPECT_EQ(run(r.io, r.state->putBack(history[0].id, std::nullopt)).error(),
              EngineError::actionNotAllowed("This item cannot be put back."));

    // An apply whose intent line cannot be written moves nothing, still
    // finishes the plan, releases the claim and reports the journal.
    r.journal->refuse = "intent";
    // The cache is back in its place, so it can be scanned and planned a second time.
    r.scan({"pm.npm"});
    Plan second = r.plan({"pm.npm"});
    auto failed = run(r.io, r.state->apply(second.id, false));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), EngineError::journalUnavailable());
    EXPECT_TRUE(fs::exists(cached));
    EXPECT_FALSE(run(r.io, r.state->currentActivePlan()));
    auto status = run(r.io, r.state->planStatus(second.id, false));
    ASSERT_TRUE(status);
    // The caller got an error, yet the plan itself is closed, with its one item recorded as failed
    // and not left open.
    EXPECT_EQ(status->state, PlanState::done);
    ASSERT_EQ(status->outcomes.size(), 1u);
    EXPECT_EQ(status->outcomes[0].result, ItemResult::failed);
}

// A file that already has a link in the Trash: the intent names that entry,
// so that recovery never takes it for the moved item. It also names the info
// file the move makes (the name beside the earlier entry) and its text, by
// which recovery knows that file for ours should the move die before its
// rename. Other programs' entries whose names are not UTF-8 are passed over.
TEST(EngineState, ApplyTheIntentListsTrashEntriesThatAreTheSameFileAndNamesItsInfoFile) {
    Road r;
    const std::string log = r.write("Library/Logs/tool/old.log", "old lines");
    const std::string earlier = r.home + "/.local/share/Trash/files/old.log";
    // No move has made the Trash folders yet, so the test creates them for the entries it plants.
    fs::create_directories(fs::path(earlier).parent_path());
    fs::create_directories(r.home + "/.local/share/Trash/info");
    // A hard link: both names lead to the same inode, so the identity of the file alone cannot
    // tell the earlier entry from the one the move will make.
    ASSERT_EQ(::link(log.c_str(), earlier.c_str()), 0);
    r.write(".local/share/Trash/files/\xFF\xFE", "foreign");
    r.write(".local/share/Trash/info/\xFF\xFE.trashinfo", "[Trash Info]\nPath=/tmp/%FF%FE\n");
    r.scan({"logs.user"});
    Plan plan = r.plan({"logs.user"});
    ASSERT_EQ(plan.items.size(), 1u);

    auto status = run(r.io, r.state->apply(plan.id, false));
    ASSERT_TRUE(status) << status.error().caseName();
    ASSERT_EQ(status->outcomes.at(0).result, ItemResult::moved);
    // The replay keeps the last event of each kind, which is enough here because the plan has a
    // single item.
    std::optional<JournalIntent> intent;
    std::optional<JournalResult> result;
    ASSERT_TRUE(r.journal->replay([&](const JournalEvent& event) -> Result<void, JournalFailure> {
        if (auto* i = std::get_if<JournalEvent::Cases::IntentCase>(&event)) intent = i->intent;
        if (auto* m = std::get_if<JournalEvent::Cases::ResultCase>(&event)) result = m->result;
        return {};
    }));
    ASSERT_TRUE(intent && result && result->trash);
    EXPECT_EQ(intent->preexistingTrashLinks, std::vector<std::string>{earlier});
    EXPECT_NE(result->trash->path, earlier);
    EXPECT_TRUE(fs::exists(earlier));
    // The planted link already holds the name old.log, so the moved file becomes old.log.2 and its
    // info file old.log.2.trashinfo. The intent, written before the move, has to name that same
    // file.
    EXPECT_EQ(intent->trashInfo, r.home + "/.local/share/Trash/info/old.log.2.trashinfo");
    EXPECT_EQ(intent->trashInfo, Trash::infoPathFor(result->trash->path));
    // The text noted in the intent must equal the file byte for byte, since a comparison with it
    // is how the file is recognised.
    EXPECT_EQ(intent->trashInfoText, test::slurp(*intent->trashInfo));
}

TEST(EngineState, ApplyOpeningChecksWriteNothing) {
    Road r;
    r.write(".npm/_cacache/aa");
    r.scan({"pm.npm"});
    Plan agents = r.plan({"pm.npm"}, Principal::localAgent);
    Plan own = r.plan({"pm.npm"});

    // A stored plan is copied and altered to get a delete plan. The new id keeps it apart from the
    // plan it came from.
    StoredPlan removal = test::plans(*r.state).journalIndex().plans.at(own.id);
    removal.plan.id = "delete-plan";
    removal.plan.action = CleanAction::delete_;
    ASSERT_TRUE(test::plans(*r.state).storePreview(removal));

    struct Case {
        std::string planID;
        bool approval;
        EngineError error;
    };
    const std::vector<Case> cases = {
        {"no-such-plan", false, EngineError::unknownPlan("no-such-plan")},
        {agents.id, false, EngineError::notApproved()}, // an agent's plan needs approval
        {agents.id, true, EngineError::notApproved()},  // ...and a request for it first
        {own.id, true, EngineError::notApproved()},     // the interface's own never goes through one
        {"delete-plan", false, EngineError::actionNotAllowed("delete-disabled-in-1.0")},
    };
    for (const Case& c : cases) {
        auto result = run(r.io, r.state->apply(c.planID, c.approval));
        ASSERT_FALSE(result) << c.planID;
        EXPECT_EQ(result.error(), c.error) << c.planID << " " << result.error().caseName();
    }
    // Neither storing previews nor the refused applies have written a line; the plan line comes
    // with an apply that passes these checks.
    EXPECT_TRUE(r.lines().empty());
    EXPECT_TRUE(fs::exists(r.home + "/.npm/_cacache/aa"));

    // The settings changed since the plan was made.
    r.settings.setFleetLabel("another name");
    // Comes last because the changed settings would refuse the other plans too. The label has no
    // bearing on cleaning, yet any differing settings version is enough.
    EXPECT_EQ(run(r.io, r.state->apply(own.id, false)).error(), EngineError::planInvalidated());
    EXPECT_TRUE(r.lines().empty());
}

TEST(EngineState, ApplyAnApprovedAgentPlanAndAnEmptyPlan) {
    Road r;
    r.write(".npm/_cacache/aa");
    r.scan({"pm.npm"});
    Plan agents = r.plan({"pm.npm"}, Principal::localAgent);
    // An agent's plan needs both steps: the request puts it up for approval, and the apply then
    // has to carry the approval. The refusals above show either half missing.
    ASSERT_TRUE(run(r.io, r.state->requestApproval(agents.id)));
    auto approved = run(r.io, r.state->apply(agents.id, true));
    ASSERT_TRUE(approved) << approved.error().caseName();
    ASSERT_EQ(approved->outcomes.size(), 1u);
    EXPECT_EQ(approved->outcomes[0].result, ItemResult::moved);

    // Built from the finished plan under a new id. The principal becomes the interface, so no
    // approval is asked for, and items and records are emptied together so that they still match.
    StoredPlan empty = test::plans(*r.state).journalIndex().plans.at(agents.id);
    empty.plan.id = "empty";
    empty.plan.principal = Principal::gui;
    empty.plan.items.clear();
    empty.records.clear();
    empty.plan.spotIDs.clear();
    empty.plan.scanIDs.clear();
    ASSERT_TRUE(test::plans(*r.state).storePreview(empty));
    auto done = run(r.io, r.state->apply("empty", false));
    ASSERT_TRUE(done) << done.error().caseName();
    EXPECT_EQ(done->state, PlanState::done);
    EXPECT_EQ(done->movedToTrash, 0);
    const Lines lines = r.lines();
    // The lines before these three belong to the agent's plan. Without items no intent or result
    // stands between the two statuses.
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{"plan", "status:running", "status:done"}));
}

TEST(EngineState, ApplyASettingsChangeDuringApplyStopsTheRest) {
    Road r;
    r.write(".npm/_cacache/aa");
    r.write(".cache/pip/bb");
    r.write(".cache/yarn/cc");
    r.scan({"pm.npm", "pm.pip", "pm.yarn"});
    Plan plan = r.plan({"pm.npm", "pm.pip", "pm.yarn"});
    ASSERT_EQ(plan.items.size(), 3u);
    // Fires inside the first move, so that item still counts as moved while the two after it meet
    // settings other than the plan's.
    r.afterMove = [&] { r.settings.setFleetLabel("changed while applying"); };

    auto status = run(r.io, r.state->apply(plan.id, false));
    ASSERT_TRUE(status) << status.error().caseName();
    EXPECT_EQ(status->state, PlanState::done);
    ASSERT_EQ(status->outcomes.size(), 3u);
    EXPECT_EQ(status->outcomes[0].result, ItemResult::moved);
    for (int i : {1, 2}) {
        EXPECT_EQ(status->outcomes[i].result, ItemResult::skipped);
        EXPECT_EQ(status->outcomes[i].reason, SkipReason::changed);
    }
    // Skipped items add nothing to the total, which is the size of the first item alone.
    EXPECT_EQ(status->movedToTrash, status->outcomes[0].bytes);
    // Skipped items leave no line of their own.
    EXPECT_EQ(r.lines(), (Lines{"plan", "status:running", "intent", "result", "status:done"}));
}

// Cancelling the apply skips the items after it as changed; the plan still
// finishes and the engine is released.
TEST(EngineState, ApplyCancellationSkipsTheRestAndStillFinishes) {
    Road r;
    r.write(".npm/_cacache/aa");
    r.write(".cache/pip/bb");
    r.scan({"pm.npm", "pm.pip"});
    Plan plan = r.plan({"pm.npm", "pm.pip"});
    ASSERT_EQ(plan.items.size(), 2u);

    asio::cancellation_signal cancel;
    // Emitted from within the first move, when that item can no longer be called back; the second
    // has not begun.
    r.afterMove = [&] { cancel.emit(asio::cancellation_type::terminal); };
    std::optional<EngineResult<PlanStatus>> status;
    // The lambda captures nothing and takes the operation and the target as parameters. Parameters
    // are kept in the coroutine's frame, while captures would be lost with the lambda object.
    auto into = [](asio::awaitable<EngineResult<PlanStatus>> op, auto* out) -> asio::awaitable<void> {
        out->emplace(co_await std::move(op));
    };
    // Nothing runs yet: co_spawn queues the operation, and io.run() below carries it through. The
    // bound slot is the way the signal reaches it.
    asio::co_spawn(r.io, into(r.state->apply(plan.id, false), &status),
                   asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    r.io.run();

    // Two things are checked: the outer optional shows that the operation ended at all, the inner
    // result that it ended without an error.
    ASSERT_TRUE(status && *status) << (status ? status->error().caseName() : "no answer");
    EXPECT_EQ((*status)->state, PlanState::done);
    ASSERT_EQ((*status)->outcomes.size(), 2u);
    EXPECT_EQ((*status)->outcomes[0].result, ItemResult::moved);
    EXPECT_EQ((*status)->outcomes[1].result, ItemResult::skipped);
    EXPECT_EQ((*status)->outcomes[1].reason, SkipReason::changed);
    EXPECT_FALSE(run(r.io, r.state->currentActivePlan()));
    EXPECT_EQ(r.lines(), (Lines{"plan", "status:running", "intent", "result", "status:done"}));
}

TEST(EngineState, ApplyWhileOnePlanRunsOthersAndPutBackAreBusy) {
    Road r;
    r.write(".npm/_cacache/aa");
    r.write(".cache/pip/bb");
    r.scan({"pm.npm"});
    Plan first = r.plan({"pm.npm"});
    // A new batch for the second cache. The first plan was made before it and is still accepted by
    // the apply below.
    r.scan({"pm.pip"});
    Plan second = r.plan({"pm.pip"});

    // The strand runs its steps in order: the apply's opening step claims the
    // engine before the operations queued after it run, and its first item
    // comes after them.
    std::optional<EngineResult<PlanStatus>> applied, other, same;
    std::optional<EngineResult<EngineState::PutBack>> back;
    const auto keep = [&r](auto op, auto& slot) {
        auto into = [](auto inner, auto* out) -> asio::awaitable<void> { out->emplace(co_await std::move(inner)); };
        asio::co_spawn(r.io, into(std::move(op), &slot), asio::detached);
    };
    keep(r.state->apply(first.id, false), applied);
    keep(r.state->apply(second.id, false), other);
    keep(r.state->apply(first.id, false), same);
    // No such entry exists, but the answer is busy, so the claim is looked at before the entry.
    keep(r.state->putBack("any-entry", std::nullopt), back);
    r.io.run();

    ASSERT_TRUE(applied && *applied);
    EXPECT_EQ((*applied)->outcomes.at(0).result, ItemResult::moved);
    ASSERT_TRUE(other && same && back);
    EXPECT_EQ(other->error(), EngineError::busy());
    // The plan that is running gets an answer of its own, while a different plan is told that the
    // engine is busy.
    EXPECT_EQ(same->error(), EngineError::planAlreadyClaimed());
    EXPECT_EQ(back->error(), EngineError::busy());
    // The claim is released at the end.
    auto later = run(r.io, r.state->apply(second.id, false));
    ASSERT_TRUE(later) << later.error().caseName();
    EXPECT_EQ(later->outcomes.at(0).result, ItemResult::moved);
}

} // namespace
} // namespace bw
