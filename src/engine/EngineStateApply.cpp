// Applying a plan: the opening checks, the start (plan and running status
// journaled, the engine claimed), the items one after the other with a
// yield to the strand after each item that reached its verification, and
// the final status. Also the mutator and scanner set-up every move and put
// back uses.

#include "engine/EngineState.hpp"

#include "engine/EngineVolume.hpp"
#include "engine/OnStrand.hpp"
#include "model/EngineIDs.hpp"
#include "spots/SpotCatalog.hpp"
#include "system/ProcessReader.hpp"
#include "system/RunningApps.hpp"

#include <asio/this_coro.hpp>

#include <algorithm>

namespace bw {

struct EngineState::ApplyRun {
    StoredPlan stored;
    PlanStatus status;
    std::size_t count = 0;        // items paired with a record
    bool stop = false;            // the settings changed; stays set
    bool journalFailed = false;   // a line of an item was not written
};

Scanner EngineState::makeScanner(const BWSettings& settings, std::set<std::string> running) const {
    Scanner scanner(services_.paths, settings, std::move(running), now(), services_.limits);
    scanner.readAppleTools = services_.readAppleTools;
    scanner.materializationDisabled = services_.materializationDisabled;
    if (services_.appURL) scanner.appURL = services_.appURL;
    if (services_.snapshotReader) {
        scanner.snapshotReader = services_.snapshotReader;
    } else if (services_.readAppleTools) {
        scanner.snapshotReader = [](double timeout) { return EngineVolume::snapshots(timeout); };
    }
    return scanner;
}

Mutator EngineState::makeMutator(const BWSettings& settings, const ScanRecord& record) const {
    std::set<std::string> running = services_.apps ? services_.apps->runningBundleIDs() : std::set<std::string>{};
    Scanner scanner = makeScanner(settings, running);

    OpenPaths open;
    open.complete = true;
    if (agentData(record.rule)) {
        if (scanner.agentOpenPaths) open = scanner.agentOpenPaths({record.path}, 2.0);
    } else if (record.rule == CandidateRule::temporary) {
        open = ProcessReader::openPaths({record.path}, 1.0, /*preferCurrentUser=*/false);
    }
    SafetyGate gate(SafetyGate::Policy(settings, services_.paths, std::move(running), std::move(open.paths),
                                       open.complete));
    TrashFunction trash = services_.moveToTrash ? services_.moveToTrash : TrashFunction(Mutator::moveToSystemTrash);
    return Mutator(std::move(scanner), std::move(gate), std::move(trash));
}

ItemOutcome EngineState::failure(const ScanItem& item, const MutationError& error) {
    ItemOutcome outcome;
    outcome.itemID = item.id;
    outcome.bytes = item.size.allocated;
    outcome.result = ItemResult::failed;
    const MutationFailure* f = std::get_if<MutationFailure>(&error);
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
    case MutationFailure::Kind::unverified: outcome.reason = SkipReason::changed; break;
    }
    return outcome;
}

Result<std::optional<PlanStatus>, EngineError> EngineState::applyOpen(ApplyRun& run, const std::string& planID,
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
    if (p.kind() == PlanKind::icloudShared ? (approval || !gui) : (approval == gui))
        return fail(EngineError::notApproved());
    if (state == PlanState::done) return Done(plan.status);
    if (p.action != CleanAction::trash) return fail(EngineError::deleteDisabled());
    if (state == PlanState::running) return fail(EngineError::planAlreadyClaimed());
    if (approval) {
        if (p.principal != Principal::localAgent) return fail(EngineError::notApproved());
        if (state != PlanState::awaitingApproval && state != PlanState::approved)
            return fail(EngineError::notApproved());
        const BWSettings settings = readSettings();
        if (auto allowed = checkPlanning(Principal::localAgent, settings); !allowed) return fail(allowed.error());
        if (!settings.agentsMayAskToClean()) return fail(EngineError::permissionLevel());
    } else {
        if (!gui) return fail(EngineError::notApproved());
        if (state != PlanState::draft) return fail(EngineError::notApproved());
    }
    if (!readSettings().cleanupPolicyAvailable()) return fail(EngineError::settingsUnavailable());
    if (activePlan_) return fail(EngineError::busy());

    // Start: the volume before, the running status, the plan and its status
    // journaled (records without review fingerprints), then the claim.
    std::optional<VolumeStatus> before = services_.volumeReader ? services_.volumeReader(now()) : std::nullopt;
    run.status = blankStatus(planID, PlanState::running);
    if (before) {
        run.status.availableBefore = before->available;
        run.status.availableBeforeAt = before->sampledAt;
    }
    StoredPlan journaled = plan.stored;
    for (ScanRecord& record : journaled.records) record = record.forJournal();
    if (auto written = append(JournalEvent::plan(std::move(journaled))); !written) return fail(written.error());
    if (auto written = append(JournalEvent::status(run.status)); !written) return fail(written.error());
    activePlan_ = planID;

    run.stored = std::move(plan.stored);
    run.count = std::min(run.stored.plan.items.size(), run.stored.records.size());
    return Done();
}

// Handles one item; true when it reached its verification (its outcome is
// journaled and the running status stored), false when it was skipped
// before, which takes no journal line and no yield.
bool EngineState::applyItem(ApplyRun& run, std::size_t index, bool cancelled) {
    const ScanItem& item = run.stored.plan.items[index];
    const ScanRecord& record = run.stored.records[index];
    const std::string& planID = run.stored.plan.id;
    const std::string& policy = run.stored.policy;
    // True while the settings have the plan's fingerprint; a difference stops
    // the plan for good.
    const auto holds = [&](const BWSettings& settings) {
        if (StoredPlan::version(settings) == policy) return true;
        run.stop = true;
        return false;
    };
    const auto policyIsCurrent = [&] { return holds(readSettings()); };
    const auto outcome = [&](ItemResult result, std::optional<SkipReason> reason = std::nullopt) {
        return ItemOutcome{item.id, result, reason, std::nullopt, item.size.allocated};
    };
    const auto addOutcome = [&](ItemOutcome o) { run.status.outcomes.push_back(std::move(o)); };
    const auto journalFailure = [&] {
        if (run.status.outcomes.empty() || run.status.outcomes.back().itemID != item.id)
            addOutcome(outcome(ItemResult::failed));
        run.journalFailed = true;
    };
    const auto itemEnd = [&] { journalIndex_.statuses[planID] = run.status; };
    const auto failedBeforeIntent = [&](const MutationError& error) {
        ItemOutcome failed = failure(item, error);
        addOutcome(failed);
        if (!append(JournalEvent::outcome(planID, std::move(failed)))) run.journalFailed = true;
        itemEnd();
    };

    const BWSettings settings = readSettings();
    if (run.stop || run.journalFailed || !holds(settings) || cancelled) {
        addOutcome(outcome(ItemResult::skipped, SkipReason::changed));
        return false;
    }
    const SpotDefinition* spot = SpotCatalog::find(record.spotID);
    if (!spot) {
        addOutcome(outcome(ItemResult::skipped, SkipReason::denied));
        return false;
    }
    const Mutator checker = makeMutator(settings, record);
    auto verified = checker.verify(record, *spot);
    if (!verified) {
        failedBeforeIntent(verified.error());
        return true;
    }

    std::optional<std::vector<std::string>> preexisting;
    const FileMetadata& current = verified->current();
    if (current.isRegular()) {
        preexisting.emplace();
        if (current.links >= 2) {
            auto matches = Mutator::trashMatches(record, services_.paths);
            if (!matches) {
                failedBeforeIntent(MutationFailure::skipped(SkipReason::accessDenied));
                return true;
            }
            for (const JournalLocation& match : *matches) preexisting->push_back(match.path);
        }
    }

    JournalIntent intent;
    intent.id = EngineIDs::random();
    intent.at = now();
    intent.planID = planID;
    intent.principal = run.stored.plan.principal;
    intent.action = run.stored.plan.action;
    intent.itemID = item.id;
    intent.record = record.forJournal();
    intent.sizeAtScan = item.size.allocated;
    intent.preexistingTrashLinks = std::move(preexisting);
    const std::string intentID = intent.id;
    if (!append(JournalEvent::intent(std::move(intent)))) {
        journalFailure();
        itemEnd();
        return true;
    }

    Result<JournalLocation, MutationError> moved = fail(MutationError(MutationFailure::skipped(SkipReason::changed)));
    if (const BWSettings again = readSettings(); holds(again)) {
        const Mutator mover = makeMutator(again, record);
        moved = mover.trash(*verified, *spot, {}, {}, policyIsCurrent);
    }

    JournalResult result;
    result.intentID = intentID;
    if (moved) {
        cleanupChanged(record.spotID);
        result.outcome = outcome(ItemResult::moved);
        result.trash = *moved;
    } else {
        const auto* f = std::get_if<MutationFailure>(&moved.error());
        if (f && f->kind == MutationFailure::Kind::unverified) cleanupChanged(record.spotID);
        result.outcome = failure(item, moved.error());
    }
    addOutcome(result.outcome);
    if (!append(JournalEvent::result(std::move(result)))) journalFailure();
    itemEnd();
    return true;
}

Result<PlanStatus, EngineError> EngineState::applyFinish(ApplyRun& run) {
    const Date finishedAt = now();
    std::optional<VolumeStatus> after = services_.volumeReader ? services_.volumeReader(now()) : std::nullopt;
    finish(run.status, finishedAt, after);
    const bool written = static_cast<bool>(append(JournalEvent::status(run.status)));
    journalIndex_.statuses[run.status.planID] = run.status;
    activePlan_.reset();
    if (!written || run.journalFailed) return fail(EngineError::journalUnavailable());
    return run.status;
}

asio::awaitable<EngineResult<PlanStatus>> EngineState::apply(std::string planID, bool approval) {
    // A cancelled apply skips its remaining items but must still reach its
    // final status and release the claim: its strand hops must not throw.
    co_await asio::this_coro::throw_if_cancelled(false);
    ApplyRun run;
    auto open = [this, &run, &planID, approval] { return applyOpen(run, planID, approval); };
    auto opened = co_await onStrand(strand_, std::move(open));
    if (!opened) co_return fail(opened.error());
    if (*opened) co_return **opened;

    auto cancellation = co_await asio::this_coro::cancellation_state;
    std::size_t index = 0;
    while (index < run.count) {
        // One strand step handles the items up to the next that reaches its
        // verification; the hop between steps lets queued operations run.
        auto step = [this, &run, &index, &cancellation] {
            while (index < run.count) {
                const bool cancelled = cancellation.cancelled() != asio::cancellation_type::none;
                if (applyItem(run, index++, cancelled)) break;
            }
            return true;
        };
        co_await onStrand(strand_, std::move(step));
    }
    auto close = [this, &run] { return applyFinish(run); };
    co_return co_await onStrand(strand_, std::move(close));
}

} // namespace bw
