// Installed applications on the engine state: whether a listed key is still
// current, the removal review and the move of a bundle to the Trash.

#include "engine/EngineState.hpp"

#include "engine/OnStrand.hpp"
#include "model/EngineIDs.hpp"
#include "spots/Candidate.hpp"
#include "spots/SpotOwnership.hpp"
#include "system/RunningApps.hpp"
#include "platform/AsciiCase.hpp"

#include <algorithm>
#include <cctype>

namespace bw {
namespace {

using Removal = Result<void, AppRemovalError>;

// Wraps the error in the wider AppRemovalError, so that a lambda typed Removal can return it next
// to the errors of the running check.
Removal changed() { return fail(AppRemovalError(AppTrashError::changed())); }

// Compares the last four bytes after ASCII lowering, so "Foo.APP" passes. The length test has to
// come first: for a three-byte path, size() - 4 would wrap around and substr would throw.
bool endsInApp(const std::string& path) {
    return path.size() >= 4 && asciiLowered(std::string_view(path).substr(path.size() - 4)) == ".app";
}

// A reader given by the caller replaces the system read; an empty function object falls back to
// it. The running check below follows the same rule.
CodeSigner signature(const EngineState::SignReader& sign, const std::string& path) {
    return sign ? sign(path) : CodeSigner::read(path);
}

Result<void, AppTrashError> runningCheck(const EngineState::RunningCheck& running, const std::string& path,
                                         const std::string& bundleID) {
    return running ? running(path, bundleID) : InstalledApps::checkRunning(path, bundleID);
}

// Maps each kind of mutation failure to the app error the caller sees. The return after the switch
// only serves a value outside the listed kinds.
AppTrashError translated(const MutationFailure& failure) {
    switch (failure.kind) {
    case MutationFailure::Kind::skipped: return AppTrashError::refused(failure.reason);
    case MutationFailure::Kind::failed: return AppTrashError::move(failure.code);
    case MutationFailure::Kind::unverified: return AppTrashError::unverified();
    }
    return AppTrashError::unverified();
}

} // namespace

// The generation is compared first, so a key from an older inventory is turned down without
// looking at the disk. It reads engine state and therefore has to run on the strand.
bool EngineState::appIsCurrentNow(const AppInventoryKey& key) const {
    return key.generation == appInventoryGeneration_ && matchesOnDisk(key);
}

// The key is taken by value and lives in the coroutine frame, which keeps the captured reference
// valid while the step waits for the strand. The two coroutines below rely on the same thing.
asio::awaitable<bool> EngineState::appIsCurrent(AppInventoryKey key) {
    auto step = [this, &key] { return appIsCurrentNow(key); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<Result<AppTrashReview, AppRemovalError>> EngineState::reviewApp(InstalledApp app, SignReader sign,
                                                                                RunningCheck running) {
    auto step = [this, &app, &sign, &running] { return reviewAppNow(app, sign, running); };
    co_return co_await onStrand(strand_, std::move(step));
}

// Checks, journal lines and move form one plain function in a single strand step, so no other
// strand operation gets between them. A plan's apply, in contrast, hops between its steps.
asio::awaitable<Result<AppTrashOutcome, AppRemovalError>> EngineState::trashApp(AppTrashReview review,
                                                                                SignReader sign,
                                                                                RunningCheck running) {
    auto step = [this, &review, &sign, &running] { return trashAppNow(review, sign, running); };
    co_return co_await onStrand(strand_, std::move(step));
}

// Reads the facts of the listed app again from disk and refuses at the first difference, then
// measures the bundle. The review it returns carries the values trashAppNow compares once more
// before the move: record, metadata, signer, policy, generation and freshness.
Result<AppTrashReview, AppRemovalError> EngineState::reviewAppNow(const InstalledApp& app, const SignReader& sign,
                                                                  const RunningCheck& running) {
    using E = AppTrashError;
    const auto refuse = [](AppTrashError error) { return fail(AppRemovalError(std::move(error))); };
    const std::string& path = app.path;
    const SpotDefinition& spot = InstalledApps::spot();

    if (!services_->materializationDisabled) return refuse(E::identity());
    if (app.generation != appInventoryGeneration_) return refuse(E::changed());
    if (app.isProtected()) return refuse(E::protected_());

    const BWSettings settings = readSettings();
    std::set<std::string> runningIDs = services_->apps ? services_->apps->runningBundleIDs() : std::set<std::string>{};
    const Scanner scanner = makeScanner(settings, runningIDs);
    const FSPath::MountSet mounts = FSPath::mountPaths();
    const SafetyGate gate(SafetyGate::Policy(settings, services_->paths, scanner.running, {}, true, SyncedRoots{}));

    // Only a bundle strictly inside an application folder, written in normal
    // form, on this volume and outside cloud folders.
    const auto roots = spot.allowedRoots(services_->paths, settings);
    const bool inside = std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
        return FSPath::containsExact(root, path) && FSPath::normalize(root) != FSPath::normalize(path);
    });
    if (!inside || path != FSPath::normalize(path) || !endsInApp(path)) return refuse(E::changed());
    if (gate.crossesMount(path, mounts) || gate.providerManaged(path)) return refuse(E::changed());
    if (!app.file) return refuse(E::changed());
    {
        // The probe gets a budget of its own in this scope, so it takes nothing from the one used
        // for measuring, whose coverage must be complete further down.
        ScanBudget budget(services_->limits);
        auto probe = scanner.probe(path, budget);
        if (!probe || !probe->file.isDirectory() || probe->file.isDataless() || !probe->file.sameEntry(*app.file))
            return refuse(E::changed());
    }
    const std::optional<AppPlist> metadata = AppPlist::at(path);
    // Both sides are optionals: if the plist is missing now and was missing in the listing, they
    // compare equal here, and the next line refuses the app.
    if (metadata != app.metadata) return refuse(E::changed());
    if (!metadata || !metadata->bundleID) return refuse(E::changed());
    const std::string& bundleID = *metadata->bundleID;

    const CodeSigner signer = signature(sign, path);
    // The comparison with the listing comes first, so a signer that differs is reported as changed
    // whatever its kind. An unchanged one must then be of the team kind.
    if (signer != app.signer) return refuse(E::changed());
    if (signer.kind() == CodeSigner::Kind::apple) return refuse(E::protected_());
    if (signer.kind() != CodeSigner::Kind::team) return refuse(E::identity());

    if (auto free = runningCheck(running, path, bundleID); !free) return refuse(free.error());

    ScanBudget budget(services_->limits);
    const SpotOwnership ownership(services_->paths, settings, {});
    VolumeIDCache volumeIDs;
    const Candidate candidate{.path = path, .name = app.name, .owner = bundleID};
    auto measured = scanner.measure(candidate, spot, budget, gate, mounts, ownership, volumeIDs);
    // The entry is compared again because the bundle could have been replaced between the probe
    // above and this measurement.
    if (!measured || !measured->record || !measured->record->file.sameEntry(*app.file)) return refuse(E::identity());
    if (measured->item.veto) return refuse(E::refused(*measured->item.veto));
    // The move depends on a full picture of the bundle: a measurement cut short by the budget is
    // refused, not offered with a partial size.
    if (!measured->record->reviewFingerprint || !measured->record->volumeUUID || !budget.coverage().complete)
        return refuse(E::identity());

    SeenFiles seen;
    // The size has to be set before the item is moved into the review below.
    measured->item.size = measured->tally(seen, MeasuredItem::linkPaths(measured->footprint), false);

    AppTrashReview review;
    review.item = std::move(measured->item);
    review.record = std::move(*measured->record);
    review.metadata = *metadata;
    review.signer = signer;
    review.policy = StoredPlan::version(settings);
    review.generation = app.generation;
    review.freshness = ReviewFreshness::lasting(now(), appReviewLifetime, uptime());
    if (services_->apps) review.relatedApps = InstalledApps::relatedApps(path, bundleID, *services_->apps);
    return review;
}

// Repeats the review's checks against the present state, journals the intent, moves the bundle
// with hooks that check again, and journals the result. A refusal before the intent leaves no
// journal line.
Result<AppTrashOutcome, AppRemovalError> EngineState::trashAppNow(const AppTrashReview& review,
                                                                  const SignReader& sign,
                                                                  const RunningCheck& running) {
    using E = AppTrashError;
    const auto refuse = [](AppRemovalError error) { return fail(std::move(error)); };
    const SpotDefinition& spot = InstalledApps::spot();

    // A running plan holds its claim across several strand steps, and this call could land between
    // two of them; the claim keeps the two kinds of move apart.
    if (activePlan_) return refuse(EngineError::busy());
    const BWSettings settings = readSettings();
    const ScanRecord record = review.record;
    const std::string& path = record.path;
    if (review.generation != appInventoryGeneration_) return refuse(E::changed());
    // Kept as a lambda because the clocks must be read anew: it is called here and again by the
    // deadline hook during the move.
    const auto expired = [&] { return review.freshness.expired(now(), uptime()); };
    if (expired()) return refuse(EngineError::planExpired());
    if (StoredPlan::version(settings) != review.policy || !review.metadata.bundleID)
        return refuse(EngineError::planInvalidated());
    const std::string& bundleID = *review.metadata.bundleID;

    const Mutator mutator = makeMutator(settings, record);
    auto verified = mutator.verify(record, spot);
    if (!verified) {
        const MutationFailure& failure = verified.error();
        // A skip for a change gets the plain changed error, so the caller sees the same answer as
        // from the other comparisons here; other failures go through translated.
        if (failure.kind == MutationFailure::Kind::skipped && failure.reason == SkipReason::changed)
            return refuse(E::changed());
        return refuse(translated(failure));
    }
    if (AppPlist::at(path) != std::optional<AppPlist>(review.metadata)) return refuse(E::changed());
    // The signature and the running check, here and again inside the move.
    const auto stillSafe = [&]() -> Removal {
        if (signature(sign, path) != review.signer) return changed();
        if (auto free = runningCheck(running, path, bundleID); !free) return fail(AppRemovalError(free.error()));
        return {};
    };
    if (auto safe = stillSafe(); !safe) return refuse(safe.error());

    JournalIntent intent;
    intent.id = EngineIDs::random();
    intent.at = now();
    // No stored plan exists for a single app, so the item's id serves as the plan id too.
    intent.planID = review.item.id;
    intent.principal = Principal::gui;
    intent.action = CleanAction::trash;
    intent.itemID = review.item.id;
    intent.record = record.forJournal();
    intent.sizeAtScan = review.item.size.allocated;
    // Copied out before the intent is moved into the journal event, since the result line has to
    // name the same id.
    const std::string intentID = intent.id;
    // Without a written intent nothing is moved, so a move is always preceded by its journal line.
    if (auto written = append(JournalEvent::intent(std::move(intent))); !written) return refuse(written.error());

    // The mutator's hooks can only carry its own error type: a hook's own
    // error is kept here and stands in for the refusal the hook returns.
    std::optional<AppRemovalError> hookError;
    const auto hookFailed = [&](AppRemovalError error) {
        hookError = std::move(error);
        return fail(MutationError(MutationFailure::skipped(SkipReason::changed)));
    };
    const MutationHook beforeMove = [&]() -> Result<void, MutationError> {
        if (auto safe = stillSafe(); !safe) return hookFailed(safe.error());
        return {};
    };
    const MutationHook deadlineCheck = [&]() -> Result<void, MutationError> {
        if (expired()) return hookFailed(EngineError::planExpired());
        return {};
    };
    // Reads the settings anew on each call, so a change made after the check at the top still
    // stops the move.
    const auto policyIsCurrent = [&] { return StoredPlan::version(readSettings()) == review.policy; };
    auto moved = mutator.trash(*verified, spot, beforeMove, deadlineCheck, policyIsCurrent);

    JournalResult result;
    result.intentID = intentID;
    if (moved) {
        cleanupChanged(std::string(InstalledApps::spotID));
        result.outcome = ItemOutcome{review.item.id, ItemResult::moved, std::nullopt, std::nullopt,
                                     review.item.size.allocated};
        result.trash = *moved;
        // The bundle is already in the Trash at this point, so a failed write is reported as a
        // separate outcome and not as an error, which would suggest that nothing moved.
        if (!append(JournalEvent::result(std::move(result)))) return AppTrashOutcome::movedWithoutHistory;
        return AppTrashOutcome::moved;
    }

    // The failure is recorded first; the error then says what stopped the move.
    AppRemovalError error = hookError ? *hookError : AppRemovalError(E::changed());
    // Starts as failed with zero bytes and stays failed even for a skip, unlike the outcomes of a
    // plan. A failure code goes only into the returned error.
    ItemOutcome outcome{review.item.id, ItemResult::failed, std::nullopt, std::nullopt, 0};
    if (hookError) {
        if (const auto* own = std::get_if<AppTrashError>(&*hookError);
            own && (own->kind() == E::Kind::inUse || own->kind() == E::Kind::incomplete))
            outcome.reason = SkipReason::inUse;
    } else if (const auto* failure = std::get_if<MutationFailure>(&moved.error())) {
        error = translated(*failure);
        if (failure->kind == MutationFailure::Kind::skipped) outcome.reason = failure->reason;
        // Unverified does not count as not moved: the result is marked for recovery and the spot
        // is reported as changed, just as after a successful move.
        if (failure->kind == MutationFailure::Kind::unverified) {
            outcome.reason = SkipReason::changed;
            result.recoveryPending = true;
            cleanupChanged(std::string(InstalledApps::spotID));
        }
    } else {
        error = std::get<EngineError>(moved.error());
    }
    result.outcome = std::move(outcome);
    // If this line cannot be written, the journal's error replaces the one that stopped the move.
    if (auto written = append(JournalEvent::result(std::move(result))); !written) return refuse(written.error());
    return refuse(std::move(error));
}

} // namespace bw
