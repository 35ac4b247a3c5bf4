// Applying a plan: the opening checks, the start (plan and running status
// journaled, the engine claimed), the items one after the other with a
// yield to the strand after each item that reached its verification, and
// the final status. Also the mutator and scanner set-up every move and put
// back uses.

#include "engine/EngineState.hpp"

#include "engine/EngineVolume.hpp"
#include "engine/OnStrand.hpp"
#include "platform/Offload.hpp"
#include "model/EngineIDs.hpp"
#include "spots/SpotCatalog.hpp"
#include "system/ProcessReader.hpp"
#include "system/RunningApps.hpp"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace bw {

struct EngineState::ApplyRun {
    StoredPlan stored;
    PlanStatus status;
    std::size_t count = 0;        // items paired with a record
    std::size_t next = 0;         // the next item to take up
    bool stop = false;            // the settings changed; stays set
    bool journalFailed = false;   // a line of an item was not written

    // True while the settings have the plan's fingerprint; a difference
    // stops the plan for good.
    bool holds(const BWSettings& settings) {
        if (StoredPlan::version(settings) == stored.policy) return true;
        stop = true;
        return false;
    }
    ItemOutcome outcome(std::size_t index, ItemResult result, std::optional<SkipReason> reason = std::nullopt) const {
        const ScanItem& item = stored.plan.items[index];
        return ItemOutcome{item.id, result, reason, std::nullopt, item.size.allocated};
    }
    void add(ItemOutcome outcome) { status.outcomes.push_back(std::move(outcome)); }
    // A line of the item could not be written: it counts as failed (once)
    // and the items after it are skipped.
    void journalFailure(std::size_t index) {
        if (status.outcomes.empty() || status.outcomes.back().itemID != stored.plan.items[index].id)
            add(outcome(index, ItemResult::failed));
        journalFailed = true;
    }
};

// An item between its steps: taken up with these settings, then verified
// (its intent journaled), then moved.
struct EngineState::ApplyItem {
    std::size_t index = 0;
    BWSettings settings;
    const SpotDefinition* spot = nullptr;
    std::optional<VerifiedItem> verified;
    std::string intentID;
    // The settings the mover is made under; nothing when they no longer
    // have the plan's fingerprint (the move is skipped as changed).
    std::optional<BWSettings> again;
};

Scanner EngineState::makeScanner(const BWSettings& settings, std::set<std::string> running) const {
    return makeScanner(*services_, now(), settings, std::move(running));
}

Scanner EngineState::makeScanner(const Services& services, Date now, const BWSettings& settings,
                                 std::set<std::string> running) {
    Scanner scanner(services.paths, settings, std::move(running), now, services.limits);
    scanner.readAppleTools = services.readAppleTools;
    scanner.materializationDisabled = services.materializationDisabled;
    if (services.appURL) scanner.appURL = services.appURL;
    if (services.snapshotReader) {
        scanner.snapshotReader = services.snapshotReader;
    } else if (services.readAppleTools) {
        scanner.snapshotReader = [](double timeout) { return EngineVolume::snapshots(timeout); };
    }
    return scanner;
}

Mutator EngineState::makeMutator(const BWSettings& settings, const ScanRecord& record) const {
    return makeMutator(*services_, now(), settings, record);
}

Mutator EngineState::makeMutator(const Services& services, Date now, const BWSettings& settings,
                                 const ScanRecord& record) {
    std::set<std::string> running = services.apps ? services.apps->runningBundleIDs() : std::set<std::string>{};
    Scanner scanner = makeScanner(services, now, settings, running);

    OpenPaths open;
    open.complete = true;
    if (agentData(record.rule)) {
        if (services.openPaths) {
            open = services.openPaths({record.path}, 2.0, false);
        } else if (scanner.agentOpenPaths) {
            open = scanner.agentOpenPaths({record.path}, 2.0);
        }
    } else if (record.rule == CandidateRule::temporary) {
        open = services.openPaths ? services.openPaths({record.path}, 1.0, true)
                                  : ProcessReader::openPaths({record.path}, 1.0, /*preferCurrentUser=*/false);
    }
    SafetyGate gate(SafetyGate::Policy(settings, services.paths, std::move(running), std::move(open.paths),
                                       open.complete));
    TrashFunction trash = services.moveToTrash ? services.moveToTrash : TrashFunction(Mutator::moveToSystemTrash);
    return Mutator(std::move(scanner), std::move(gate), std::move(trash));
}

asio::awaitable<Mutator> EngineState::mutatorOffStrand(BWSettings settings, ScanRecord record) {
    auto make = [services = services_, settings = std::move(settings), record = std::move(record)] {
        const Date at = services->clock ? services->clock() : Date::now();
        return makeMutator(*services, at, settings, record);
    };
    co_return co_await offload<Mutator>(workers_, std::move(make), asio::use_awaitable);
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
        if (auto allowed = settings.agentMay(AgentNeeds::plansAndAsking); !allowed) return fail(allowed.error());
    } else {
        if (!gui) return fail(EngineError::notApproved());
        if (state != PlanState::draft) return fail(EngineError::notApproved());
    }
    if (!readSettings().cleanupPolicyAvailable()) return fail(EngineError::settingsUnavailable());
    if (activePlan_) return fail(EngineError::busy());

    // Start: the volume before, the running status, the plan and its status
    // journaled (records without review fingerprints), then the claim.
    std::optional<VolumeStatus> before = services_->volumeReader ? services_->volumeReader(now()) : std::nullopt;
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

// Takes up the items from `run.next` on. One that fails before its
// verification takes no journal line and no yield; the first that goes on to
// its verification is returned, its checker still to be made.
std::optional<EngineState::ApplyItem> EngineState::applyNext(ApplyRun& run, const std::function<bool()>& cancelled) {
    while (run.next < run.count) {
        const std::size_t index = run.next++;
        BWSettings settings = readSettings();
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

void EngineState::applyItemEnd(const ApplyRun& run) { journalIndex_.statuses[run.stored.plan.id] = run.status; }

// Verifies the item with `checker` and journals its intent; true when its
// move follows. An item that fails here gets its outcome journaled.
bool EngineState::applyVerify(ApplyRun& run, ApplyItem& item, const Mutator& checker) {
    const ScanItem& scanItem = run.stored.plan.items[item.index];
    const ScanRecord& record = run.stored.records[item.index];
    const std::string& planID = run.stored.plan.id;
    const auto failedBeforeIntent = [&](const MutationError& error) {
        ItemOutcome failed = failure(scanItem, error);
        run.add(failed);
        if (!append(JournalEvent::outcome(planID, std::move(failed)))) run.journalFailed = true;
        applyItemEnd(run);
        return false;
    };

    auto verified = checker.verify(record, *item.spot);
    if (!verified) return failedBeforeIntent(verified.error());

    std::optional<std::vector<std::string>> preexisting;
    const FileMetadata& current = verified->current();
    if (current.isRegular()) {
        preexisting.emplace();
        if (current.links >= 2) {
            auto matches = Mutator::trashMatches(record, services_->paths);
            if (!matches) return failedBeforeIntent(MutationFailure::skipped(SkipReason::accessDenied));
            for (const JournalLocation& match : *matches) preexisting->push_back(match.path);
        }
    }

    JournalIntent intent;
    intent.id = EngineIDs::random();
    intent.at = now();
    intent.planID = planID;
    intent.principal = run.stored.plan.principal;
    intent.action = run.stored.plan.action;
    intent.itemID = scanItem.id;
    intent.record = record.forJournal();
    intent.sizeAtScan = scanItem.size.allocated;
    intent.preexistingTrashLinks = std::move(preexisting);
    item.intentID = intent.id;
    if (!append(JournalEvent::intent(std::move(intent)))) {
        run.journalFailure(item.index);
        applyItemEnd(run);
        return false;
    }
    item.verified.emplace(std::move(*verified));
    if (BWSettings again = readSettings(); run.holds(again)) item.again = std::move(again);
    return true;
}

// Moves a verified item with `mover` (none: the settings changed since its
// intent) and journals the result.
void EngineState::applyMove(ApplyRun& run, ApplyItem& item, const Mutator* mover) {
    const ScanItem& scanItem = run.stored.plan.items[item.index];
    const ScanRecord& record = run.stored.records[item.index];
    Result<JournalLocation, MutationError> moved = fail(MutationError(MutationFailure::skipped(SkipReason::changed)));
    if (mover) {
        const auto policyIsCurrent = [this, &run] { return run.holds(readSettings()); };
        moved = mover->trash(*item.verified, *item.spot, {}, {}, policyIsCurrent);
    }

    JournalResult result;
    result.intentID = item.intentID;
    if (moved) {
        cleanupChanged(record.spotID);
        result.outcome = run.outcome(item.index, ItemResult::moved);
        result.trash = *moved;
    } else {
        const auto* f = std::get_if<MutationFailure>(&moved.error());
        if (f && f->kind == MutationFailure::Kind::unverified) cleanupChanged(record.spotID);
        result.outcome = failure(scanItem, moved.error());
    }
    run.add(result.outcome);
    if (!append(JournalEvent::result(std::move(result)))) run.journalFailure(item.index);
    applyItemEnd(run);
}

Result<PlanStatus, EngineError> EngineState::applyFinish(ApplyRun& run) {
    const Date finishedAt = now();
    std::optional<VolumeStatus> after = services_->volumeReader ? services_->volumeReader(now()) : std::nullopt;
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
    const std::function<bool()> cancelled = [&cancellation] {
        return cancellation.cancelled() != asio::cancellation_type::none;
    };
    // Each item takes its steps on the strand with a hop in between, so
    // queued operations run meanwhile; its checker and mover are made on the
    // worker pool (their open-files probes take up to 2 s), never on the
    // strand.
    for (;;) {
        auto next = [this, &run, &cancelled] { return applyNext(run, cancelled); };
        std::optional<ApplyItem> item = co_await onStrand(strand_, std::move(next));
        if (!item) break;
        const ScanRecord& record = run.stored.records[item->index];
        const Mutator checker = co_await mutatorOffStrand(item->settings, record);
        auto verify = [this, &run, &item, &checker] { return applyVerify(run, *item, checker); };
        if (!co_await onStrand(strand_, std::move(verify))) continue;
        std::optional<Mutator> mover;
        if (item->again) mover.emplace(co_await mutatorOffStrand(*item->again, record));
        auto move = [this, &run, &item, &mover] {
            applyMove(run, *item, mover ? &*mover : nullptr);
            return true;
        };
        co_await onStrand(strand_, std::move(move));
    }
    auto close = [this, &run] { return applyFinish(run); };
    co_return co_await onStrand(strand_, std::move(close));
}

} // namespace bw
