// The steps of applying a plan: the opening checks, the start (plan and
// running status journaled, the engine claimed), each item's verification
// and move with their journal lines, and the final status.

#include "engine/PlanBook.hpp"
#include "model/EngineIDs.hpp"
#include "spots/SpotCatalog.hpp"

#include <algorithm>

namespace bw {

// Moves a plan's items to the Trash one at a time, with an intent line journaled before each move
// and a result line after it. ApplyRun passes through all the steps: it counts the items taken up,
// collects their outcomes, and holds two flags that, once set, make the remaining items be
// skipped. The engine is claimed only after both opening lines are written. An opening that
// returns no status must therefore be followed by applyFinish, which releases the claim whether or
// not the journal could be written.
bool PlanBook::ApplyRun::holds(const BWSettings& settings) {
    if (StoredPlan::version(settings) == stored.policy) return true;
    stop = true;
    return false;
}

// The bytes are the allocated size from the scan, also for an item that was skipped and freed
// nothing.
ItemOutcome PlanBook::ApplyRun::outcome(std::size_t index, ItemResult result, std::optional<SkipReason> reason) const {
    const ScanItem& item = stored.plan.items[index];
    return ItemOutcome{item.id, result, reason, std::nullopt, item.size.allocated};
}

void PlanBook::ApplyRun::journalFailure(std::size_t index) {
    // The last outcome tells which line failed. If the intent of item 3 is not written, the last
    // outcome is still item 2's and a failed one is added. If its result is not written, item 3
    // already has its outcome, and a moved item stays counted as moved.
    if (status.outcomes.empty() || status.outcomes.back().itemID != stored.plan.items[index].id)
        add(outcome(index, ItemResult::failed));
    journalFailed = true;
}

ItemOutcome PlanBook::failure(const ScanItem& item, const MutationError& error) {
    ItemOutcome outcome;
    outcome.itemID = item.id;
    outcome.bytes = item.size.allocated;
    outcome.result = ItemResult::failed;
    const MutationFailure* f = std::get_if<MutationFailure>(&error);
    // An error of another type carries no code that is read here, so it is reported as a general
    // input/output error.
    if (!f) {
        outcome.errorCode = EIO;
        return outcome;
    }
    switch (f->kind) {
    case MutationFailure::Kind::skipped:
        outcome.result = ItemResult::skipped;
        outcome.reason = f->reason;
        break;
    case MutationFailure::Kind::failed: outcome.errorCode = f->code; break;
    // The result stays failed as set above; only the reason is added.
    case MutationFailure::Kind::unverified: outcome.reason = SkipReason::changed; break;
    }
    return outcome;
}

Result<std::optional<PlanStatus>, EngineError> PlanBook::applyOpen(ApplyRun& run, const std::string& planID,
                                                                   bool approval) {
    using Done = std::optional<PlanStatus>;
    auto loaded = loadPlan(planID);
    if (!loaded) return fail(loaded.error());
    if (!*loaded) return fail(EngineError::unknownPlan(planID));
    LoadedPlan plan = std::move(**loaded);
    const PlanState state = plan.status.state;
    const Plan& p = plan.stored.plan;

    if (state == PlanState::expired) return fail(EngineError::planExpired());
    if (state == PlanState::invalidated) return fail(EngineError::planInvalidated());
    // An agent's plan goes only through an approval, the interface's own only
    // without one, a peer's never; a shared-folder plan only by the interface.
    const bool gui = p.principal == Principal::gui;
    // For a standard plan the two flags must differ: the interface's plan without approval gives
    // false == true and passes, an agent's with approval gives true == false and passes. A peer's
    // plan with approval passes here too and is refused by the principal test below.
    if (p.kind() == PlanKind::icloudShared ? (approval || !gui) : (approval == gui))
        return fail(EngineError::notApproved());
    // Comes before the busy test, so asking again for a finished plan returns its status even
    // while another plan is applied.
    if (state == PlanState::done) return Done(plan.status);
    if (p.action != CleanAction::trash) return fail(EngineError::deleteDisabled());
    if (state == PlanState::running) return fail(EngineError::planAlreadyClaimed());
    if (approval) {
        if (p.principal != Principal::localAgent) return fail(EngineError::notApproved());
        if (state != PlanState::awaitingApproval && state != PlanState::approved)
            return fail(EngineError::notApproved());
        // Read afresh, because the agent's access may have been lowered since the approval was
        // requested.
        const BWSettings settings = services_->readSettings();
        if (auto allowed = settings.agentMay(AgentNeeds::plansAndAsking); !allowed) return fail(allowed.error());
    } else {
        if (!gui) return fail(EngineError::notApproved());
        if (state != PlanState::draft) return fail(EngineError::notApproved());
    }
    if (!services_->readSettings().cleanupPolicyAvailable()) return fail(EngineError::settingsUnavailable());
    if (busy()) return fail(EngineError::busy());

    // Start: the volume before, the running status, the plan and its status
    // journaled (records without review fingerprints), then the claim.
    std::optional<VolumeStatus> before =
        services_->volumeReader ? services_->volumeReader(services_->now()) : std::nullopt;
    run.status = blankStatus(planID, PlanState::running);
    if (before) {
        run.status.availableBefore = before->available;
        run.status.availableBeforeAt = before->sampledAt;
    }
    // Only the journal's copy is reduced; the run keeps the full records, which the verification
    // of each item needs.
    StoredPlan journaled = plan.stored;
    for (ScanRecord& record : journaled.records) record = record.forJournal();
    if (auto written = append(JournalEvent::plan(std::move(journaled))); !written) return fail(written.error());
    if (auto written = append(JournalEvent::status(run.status)); !written) return fail(written.error());
    // Set after both lines are written, so no refusal above can leave the engine busy.
    activePlan_ = planID;

    run.stored = std::move(plan.stored);
    run.count = std::min(run.stored.plan.items.size(), run.stored.records.size());
    return Done();
}

// Takes up the items from `run.next` on. One that fails before its
// verification takes no journal line and no yield; the first that goes on to
// its verification is returned, its checker still to be made.
std::optional<PlanBook::ApplyItem> PlanBook::applyNext(ApplyRun& run, const std::function<bool()>& cancelled) {
    while (run.next < run.count) {
        // Advanced before any test, so an item skipped below is not taken up again.
        const std::size_t index = run.next++;
        BWSettings settings = services_->readSettings();
        // A changed fingerprint sets the stop flag: when it is seen at the third of five items,
        // the third, fourth and fifth are all skipped as changed, even if the old settings return.
        // Cancellation sets no flag and is asked again for each item.
        if (run.stop || run.journalFailed || !run.holds(settings) || cancelled()) {
            run.add(run.outcome(index, ItemResult::skipped, SkipReason::changed));
            continue;
        }
        const SpotDefinition* spot = SpotCatalog::find(run.stored.records[index].spotID);
        if (!spot) {
            run.add(run.outcome(index, ItemResult::skipped, SkipReason::denied));
            continue;
        }
        ApplyItem item;
        item.index = index;
        item.settings = std::move(settings);
        item.spot = spot;
        return item;
    }
    return std::nullopt;
}

// Publishes the outcomes so far. The state is running, which currentStatus returns untested, so a
// status query during the apply shows the progress.
void PlanBook::applyItemEnd(const ApplyRun& run) { journalIndex_.statuses[run.stored.plan.id] = run.status; }

// Verifies the item with `checker` and journals its intent; true when its
// move follows. An item that fails here gets its outcome journaled.
bool PlanBook::applyVerify(ApplyRun& run, ApplyItem& item, const Mutator& checker) {
    const ScanItem& scanItem = run.stored.plan.items[item.index];
    const ScanRecord& record = run.stored.records[item.index];
    const std::string& planID = run.stored.plan.id;
    // No intent exists yet, so the journal gets an outcome line instead of a result. The outcome
    // is already in the run when the write fails, so setting the flag is enough.
    const auto failedBeforeIntent = [&](const MutationError& error) {
        ItemOutcome failed = failure(scanItem, error);
        run.add(failed);
        if (!append(JournalEvent::outcome(planID, std::move(failed)))) run.journalFailed = true;
        applyItemEnd(run);
        return false;
    };

    auto verified = checker.verify(record, *item.spot);
    if (!verified) return failedBeforeIntent(verified.error());

    // Has three readings: absent for an item that is not a regular file, empty for a file with a
    // single link, which cannot have another name in the Trash, and otherwise the matching paths
    // found there before the move.
    std::optional<std::vector<std::string>> preexisting;
    const FileMetadata& current = verified->current();
    if (current.isRegular()) {
        preexisting.emplace();
        if (current.links >= 2) {
            auto matches = Mutator::trashMatches(record, services_->paths);
            // Without a readable Trash the earlier links cannot be recorded, so the item is
            // skipped before any intent is written.
            if (!matches) return failedBeforeIntent(MutationFailure::skipped(SkipReason::accessDenied));
            for (const JournalLocation& match : *matches) preexisting->push_back(match.path);
        }
    }

    JournalIntent intent;
    intent.id = EngineIDs::random();
    intent.at = services_->now();
    intent.planID = planID;
    intent.principal = run.stored.plan.principal;
    intent.action = run.stored.plan.action;
    intent.itemID = scanItem.id;
    intent.record = record.forJournal();
    intent.sizeAtScan = scanItem.size.allocated;
    intent.preexistingTrashLinks = std::move(preexisting);
    intent.trashInfo = verified->trashInfo();
    intent.trashInfoText = verified->trashInfoText();
    // Kept now because the intent is moved into the event below, and the result line must name the
    // same id.
    item.intentID = intent.id;
    // No move may happen without its intent on record, so a failed write ends the item here.
    if (!append(JournalEvent::intent(std::move(intent)))) {
        run.journalFailure(item.index);
        applyItemEnd(run);
        return false;
    }
    item.verified.emplace(std::move(*verified));
    // Settings that changed during the verification leave this field empty, yet the step still
    // returns true: the intent is written, and applyMove has to close it with a result.
    if (BWSettings again = services_->readSettings(); run.holds(again)) item.again = std::move(again);
    return true;
}

// Moves a verified item with `mover` (none: the settings changed since its
// intent) and journals the result.
void PlanBook::applyMove(ApplyRun& run, ApplyItem& item, const Mutator* mover) {
    const ScanItem& scanItem = run.stored.plan.items[item.index];
    const ScanRecord& record = run.stored.records[item.index];
    // Stands as the result when there is no mover.
    Result<JournalLocation, MutationError> moved = fail(MutationError(MutationFailure::skipped(SkipReason::changed)));
    if (mover) {
        // Reads the settings each time the mover calls it, and a difference also stops the items
        // that follow.
        const auto policyIsCurrent = [this, &run] { return run.holds(services_->readSettings()); };
        moved = mover->trash(*item.verified, *item.spot, {}, {}, policyIsCurrent);
    }

    JournalResult result;
    result.intentID = item.intentID;
    if (moved) {
        // Done before the result is journaled, so the spot is marked even if that write fails.
        scans_.cleanupChanged(record.spotID);
        result.outcome = run.outcome(item.index, ItemResult::moved);
        result.trash = *moved;
    } else {
        const auto* f = std::get_if<MutationFailure>(&moved.error());
        if (f && f->kind == MutationFailure::Kind::unverified) scans_.cleanupChanged(record.spotID);
        result.outcome = failure(scanItem, moved.error());
    }
    // Must precede the append: the result is moved into the event, and journalFailure looks for
    // this outcome at the end of the list.
    run.add(result.outcome);
    if (!append(JournalEvent::result(std::move(result)))) run.journalFailure(item.index);
    applyItemEnd(run);
}

Result<PlanStatus, EngineError> PlanBook::applyFinish(ApplyRun& run) {
    const Date finishedAt = services_->now();
    std::optional<VolumeStatus> after =
        services_->volumeReader ? services_->volumeReader(services_->now()) : std::nullopt;
    finish(run.status, finishedAt, after);
    const bool written = static_cast<bool>(append(JournalEvent::status(run.status)));
    // A failed append records nothing, so the final status is set here as well; otherwise the plan
    // would stay running in memory.
    journalIndex_.statuses[run.status.planID] = run.status;
    activePlan_.reset();
    // One lost line turns the whole answer into a failure, although items may have been moved; the
    // outcomes can still be read through the plan's status.
    if (!written || run.journalFailed) return fail(EngineError::journalUnavailable());
    return run.status;
}

} // namespace bw
