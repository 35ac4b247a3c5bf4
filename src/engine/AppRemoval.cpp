// Installed applications: the inventory generation, whether a listed key is
// still current, the removal review and the move of a bundle to the Trash,
// in the steps the engine state takes on its strand and its worker pool.

#include "engine/AppRemoval.hpp"

#include "model/EngineIDs.hpp"
#include "platform/AsciiCase.hpp"
#include "spots/Candidate.hpp"
#include "spots/SpotOwnership.hpp"
#include "system/RunningApps.hpp"

#include <algorithm>
#include <cctype>

namespace bw {
namespace {

using Removal = Result<void, AppRemovalError>;

Removal changed() { return fail(AppRemovalError(AppTrashError::changed())); }

bool endsInApp(const std::string& path) {
    // The length is tested first because size() - 4 would wrap for a shorter path. The case is
    // ignored, so "Foo.APP" passes.
    return path.size() >= 4 && asciiLowered(std::string_view(path).substr(path.size() - 4)) == ".app";
}

// An empty reader means the signature is read from the bundle itself. A caller that supplies one
// replaces that reading everywhere it is passed on, in the review as well as in the move.
CodeSigner signature(const AppRemoval::SignReader& sign, const std::string& path) {
    return sign ? sign(path) : CodeSigner::read(path);
}

Result<void, AppTrashError> runningCheck(const AppRemoval::RunningCheck& running, const std::string& path,
                                         const std::string& bundleID) {
    return running ? running(path, bundleID) : InstalledApps::checkRunning(path, bundleID);
}

// Turns the mutator's failure into the error callers of a removal see. A kind outside the enum
// falls through to unverified, which claims neither that the bundle moved nor that it stayed.
AppTrashError translated(const MutationFailure& failure) {
    switch (failure.kind) {
    case MutationFailure::Kind::skipped: return AppTrashError::refused(failure.reason);
    case MutationFailure::Kind::failed: return AppTrashError::move(failure.code);
    case MutationFailure::Kind::unverified: return AppTrashError::unverified();
    }
    return AppTrashError::unverified();
}

} // namespace

AppRemoval::AppRemoval(std::shared_ptr<const EngineServices> services, ScanStore& scans, PlanBook& plans)
    : services_(std::move(services)), scans_(scans), plans_(plans) {}

Scanner AppRemoval::appScanner() const {
    // The last argument, the running applications, is left empty here, whereas inspect passes the
    // real list.
    return services_->makeScanner(services_->now(), services_->readSettings(), {});
}

std::pair<Scanner, std::uint64_t> AppRemoval::appInventoryContext(bool refreshing) {
    // Each refresh starts a new generation, and applications listed under an older one are then
    // refused by the review and trash steps. Only equality is tested, so wrapping to zero does no
    // harm to the comparison.
    if (refreshing) ++appInventoryGeneration_; // unsigned: wraps
    return {appScanner(), appInventoryGeneration_};
}

bool AppRemoval::appIsCurrentNow(const AppInventoryKey& key) const {
    // The generation is compared first, so the disk is consulted only for a key from the current
    // list.
    return key.generation == appInventoryGeneration_ && matchesOnDisk(key);
}

// First of three review steps. This one and reviewClose read the inventory generation, while
// inspect between them works from its arguments alone and can run elsewhere. These checks need
// nothing from the bundle on disk, so they refuse before the slow work.
Result<void, AppRemovalError> AppRemoval::reviewOpen(const InstalledApp& app) const {
    using E = AppTrashError;
    const auto refuse = [](AppTrashError error) { return fail(AppRemovalError(std::move(error))); };
    if (!services_->materializationDisabled) return refuse(E::identity());
    if (app.generation != appInventoryGeneration_) return refuse(E::changed());
    if (app.isProtected()) return refuse(E::protected_());
    return {};
}

// Checks the bundle on disk against what the inventory listed, from cheap tests to the full
// measurement. "Changed" mostly means the listing no longer fits the disk, and "identity" that the
// bundle could not be established well enough to remove it. The review comes back without its
// freshness, which reviewClose sets.
Result<AppTrashReview, AppRemovalError> AppRemoval::inspect(const EngineServices& services, const InstalledApp& app,
                                                            const SignReader& sign, const RunningCheck& running) {
    using E = AppTrashError;
    const auto refuse = [](AppTrashError error) { return fail(AppRemovalError(std::move(error))); };
    const std::string& path = app.path;
    const SpotDefinition& spot = InstalledApps::spot();

    // Read once and used for the scanner, the gate, the allowed roots, the ownership and the
    // policy stamp, so the whole review rests on one set of settings. A later change shows up as a
    // different stamp in trashOpen.
    const BWSettings settings = services.readSettings();
    const Scanner scanner = services.makeScanner(services.now(), settings, services.runningBundleIDs());
    const FSPath::MountSet mounts = FSPath::mountPaths();
    const SafetyGate gate(
        SafetyGate::Policy(settings, services.paths, scanner.running, {}, std::nullopt, SyncedRoots{}));

    // Only a bundle strictly inside an application folder, written in normal
    // form, on this volume and outside cloud folders.
    const auto roots = spot.allowedRoots(services.paths, settings);
    const bool inside = std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
        return FSPath::containsExact(root, path) && FSPath::normalize(root) != FSPath::normalize(path);
    });
    if (!inside || path != FSPath::normalize(path) || !endsInApp(path)) return refuse(E::changed());
    if (gate.crossesMount(path, mounts) || gate.providerManaged(path)) return refuse(E::changed());
    if (!app.file) return refuse(E::changed());
    {
        // The probe has a budget of its own in this block. The coverage tested further down then
        // speaks only for the measurement.
        ScanBudget budget(services.limits);
        auto probe = scanner.probe(path, budget);
        if (!probe || !probe->file.isDirectory() || probe->file.isDataless() || !probe->file.sameEntry(*app.file))
            return refuse(E::changed());
    }
    const std::optional<AppPlist> metadata = AppPlist::at(path);
    // Whole optionals are compared, so a list unreadable both then and now counts as equal here.
    // The next line refuses that case, and with it makes the bundle ID safe to dereference.
    if (metadata != app.metadata) return refuse(E::changed());
    if (!metadata || !metadata->bundleID) return refuse(E::changed());
    const std::string& bundleID = *metadata->bundleID;

    const CodeSigner signer = signature(sign, path);
    // Compared with the listing before its kind is judged, so a bundle signed anew since then is
    // reported as changed. Of the signers that still match, Apple's are protected and only a team
    // signature goes on.
    if (signer != app.signer) return refuse(E::changed());
    if (signer.kind() == CodeSigner::Kind::apple) return refuse(E::protected_());
    if (signer.kind() != CodeSigner::Kind::team) return refuse(E::identity());

    // Asked before the measurement, so a running application is refused without walking its whole
    // bundle.
    if (auto free = runningCheck(running, path, bundleID); !free) return refuse(free.error());

    ScanBudget budget(services.limits);
    const SpotOwnership ownership(services.paths, settings, {});
    VolumeIDCache volumeIDs;
    const Candidate candidate{.path = path, .name = app.name, .owner = bundleID};
    auto measured = scanner.measure(candidate, spot, budget, gate, mounts, ownership, volumeIDs);
    // The entry is compared with the listing once more, because the bundle may have been replaced
    // at the same path since the probe.
    if (!measured || !measured->record || !measured->record->file.sameEntry(*app.file)) return refuse(E::identity());
    if (measured->item.veto) return refuse(E::refused(*measured->item.veto));
    // A review needs the fingerprint and the volume in its record, and a measurement that covered
    // everything. A walk cut short by a limit would describe only part of the bundle.
    if (!measured->record->reviewFingerprint || !measured->record->volumeUUID || !budget.coverage().complete)
        return refuse(E::identity());

    // The set starts empty, so no file is left out for having been counted with another item. The
    // size must be set before the item is moved into the review below.
    SeenFiles seen;
    measured->item.size = measured->tally(seen, MeasuredItem::linkPaths(measured->footprint), false);

    AppTrashReview review;
    review.item = std::move(measured->item);
    review.record = std::move(*measured->record);
    review.metadata = *metadata;
    review.signer = signer;
    review.policy = StoredPlan::version(settings);
    review.generation = app.generation;
    if (services.apps) review.relatedApps = InstalledApps::relatedApps(path, bundleID, *services.apps);
    return review;
}

Result<AppTrashReview, AppRemovalError> AppRemoval::reviewClose(const InstalledApp& app, AppTrashReview review) const {
    // A refresh of the inventory while the bundle was being checked lists it
    // anew: this review belongs to the old list.
    if (app.generation != appInventoryGeneration_) return fail(AppRemovalError(AppTrashError::changed()));
    // The lifetime starts when the checks end, not when they began, so a slow measurement does not
    // use it up. It is tied to both the clock and the uptime, and later expiry tests pass both
    // again.
    review.freshness = ReviewFreshness::lasting(services_->now(), appReviewLifetime, services_->currentUptime());
    return review;
}

// Runs the three steps in a row for a caller that does not split them. The first refusal ends it,
// and no review is returned.
Result<AppTrashReview, AppRemovalError> AppRemoval::reviewAppNow(const InstalledApp& app, const SignReader& sign,
                                                                 const RunningCheck& running) {
    if (auto open = reviewOpen(app); !open) return fail(open.error());
    auto review = inspect(*services_, app, sign, running);
    if (!review) return fail(review.error());
    return reviewClose(app, std::move(*review));
}

// Asked twice for one removal: before prepare, and again in trashIntent, because time passes while
// the bundle is verified. The settings that passed are returned so that prepare builds its mutator
// from those same settings.
Result<BWSettings, AppRemovalError> AppRemoval::trashOpen(const AppTrashReview& review) const {
    using E = AppTrashError;
    const auto refuse = [](AppRemovalError error) { return fail(std::move(error)); };
    if (plans_.busy()) return refuse(EngineError::busy());
    BWSettings settings = services_->readSettings();
    if (review.generation != appInventoryGeneration_) return refuse(E::changed());
    if (review.freshness.expired(services_->now(), services_->currentUptime()))
        return refuse(EngineError::planExpired());
    // A different policy version means the review was made under other rules. The bundle ID test
    // matters later too, as stillSafe dereferences it without looking.
    if (StoredPlan::version(settings) != review.policy || !review.metadata.bundleID)
        return refuse(EngineError::planInvalidated());
    return settings;
}

namespace {

// The signature and the running check of a bundle about to move.
Removal stillSafe(const AppTrashReview& review, const AppRemoval::SignReader& sign,
                  const AppRemoval::RunningCheck& running) {
    // Called from prepare and again from the hook just before the move. The review must have
    // passed trashOpen, which refuses one without a bundle ID.
    const std::string& path = review.record.path;
    if (signature(sign, path) != review.signer) return changed();
    if (auto free = runningCheck(running, path, *review.metadata.bundleID); !free)
        return fail(AppRemovalError(free.error()));
    return {};
}

} // namespace

Result<AppRemoval::PreparedMove, AppRemovalError>
AppRemoval::prepare(const EngineServices& services, const AppTrashReview& review, const BWSettings& settings,
                    const SignReader& sign, const RunningCheck& running) {
    using E = AppTrashError;
    const auto refuse = [](AppRemovalError error) { return fail(std::move(error)); };
    const ScanRecord& record = review.record;
    // The mutator is returned together with what it verified: trashIntent writes the trash details
    // of the verified item to the journal, and move then uses both.
    Mutator mutator = services.makeMutator(services.now(), settings, record);
    auto verified = mutator.verify(record, InstalledApps::spot());
    if (!verified) {
        const MutationFailure& failure = verified.error();
        // A skip for "changed" is given the same error as the other mismatches, instead of a
        // refusal that carries the reason.
        if (failure.kind == MutationFailure::Kind::skipped && failure.reason == SkipReason::changed)
            return refuse(E::changed());
        return refuse(translated(failure));
    }
    // The reviewed metadata is wrapped in an optional so that a list that can no longer be read
    // compares as different.
    if (AppPlist::at(record.path) != std::optional<AppPlist>(review.metadata)) return refuse(E::changed());
    // The signature and the running check, here and again inside the move.
    if (auto safe = stillSafe(review, sign, running); !safe) return refuse(safe.error());
    return PreparedMove{std::move(mutator), std::move(*verified)};
}

// Writes down what is about to happen before anything moves, so an interrupted move leaves an
// intent without a result in the journal. Plan and item share one ID, since this plan holds a
// single item.
Result<std::string, AppRemovalError> AppRemoval::trashIntent(const AppTrashReview& review,
                                                             const PreparedMove& prepared) {
    if (auto open = trashOpen(review); !open) return fail(open.error());
    JournalIntent intent;
    intent.id = EngineIDs::random();
    intent.at = services_->now();
    intent.planID = review.item.id;
    intent.principal = Principal::gui;
    intent.action = CleanAction::trash;
    intent.itemID = review.item.id;
    intent.record = review.record.forJournal();
    intent.sizeAtScan = review.item.size.allocated;
    intent.trashInfo = prepared.verified.trashInfo();
    intent.trashInfoText = prepared.verified.trashInfoText();
    // Copied now, because the intent is moved into the journal event below and trashClose needs
    // the ID to tie the result to it.
    std::string intentID = intent.id;
    if (auto written = plans_.append(JournalEvent::intent(std::move(intent))); !written)
        return fail(AppRemovalError(written.error()));
    // Claimed only after the write succeeded, so a failed write leaves nothing to release. From
    // here on trashClose must be called, whatever the move does, because it gives the claim back.
    plans_.claimForRemoval();
    return intentID;
}

AppRemoval::MoveEnd AppRemoval::move(const EngineServices& services, const AppTrashReview& review,
                                     PreparedMove& prepared, const SignReader& sign, const RunningCheck& running) {
    // The mutator's hooks can only carry its own error type: a hook's own
    // error is kept here and stands in for the refusal the hook returns.
    MoveEnd end{fail(MutationError(MutationFailure::skipped(SkipReason::changed))), std::nullopt};
    const auto hookFailed = [&](AppRemovalError error) {
        end.hookError = std::move(error);
        return fail(MutationError(MutationFailure::skipped(SkipReason::changed)));
    };
    // The application may have been started, or its bundle replaced, since prepare looked, so both
    // checks are repeated here.
    const MutationHook beforeMove = [&]() -> Result<void, MutationError> {
        if (auto safe = stillSafe(review, sign, running); !safe) return hookFailed(safe.error());
        return {};
    };
    // The time is read when the hook is called, so a review that runs out during the move is
    // noticed.
    const MutationHook deadlineCheck = [&]() -> Result<void, MutationError> {
        if (review.freshness.expired(services.now(), services.currentUptime()))
            return hookFailed(EngineError::planExpired());
        return {};
    };
    // The settings are read anew at each call, so a change made after trashOpen is seen as well.
    const auto policyIsCurrent = [&] { return StoredPlan::version(services.readSettings()) == review.policy; };
    end.moved =
        prepared.mutator.trash(prepared.verified, InstalledApps::spot(), beforeMove, deadlineCheck, policyIsCurrent);
    return end;
}

Result<AppTrashOutcome, AppRemovalError> AppRemoval::trashClose(const AppTrashReview& review,
                                                                const std::string& intentID, MoveEnd end) {
    using E = AppTrashError;
    const auto refuse = [](AppRemovalError error) { return fail(std::move(error)); };
    // Released before anything else, so each way out below leaves the plan book free for other
    // work.
    plans_.releaseRemoval();
    const std::string spotID(InstalledApps::spotID);

    JournalResult result;
    result.intentID = intentID;
    if (end.moved) {
        // Told before the journal is written, so the scans learn of the change even if the history
        // cannot be saved.
        scans_.cleanupChanged(spotID);
        result.outcome =
            ItemOutcome{review.item.id, ItemResult::moved, std::nullopt, std::nullopt, review.item.size.allocated};
        result.trash = *end.moved;
        // The bundle is already in the Trash, so a failed write is not reported as a failed
        // removal but as a move without history.
        if (!plans_.append(JournalEvent::result(std::move(result)))) return AppTrashOutcome::movedWithoutHistory;
        return AppTrashOutcome::moved;
    }

    // The failure is recorded first; the error then says what stopped the move.
    AppRemovalError error = end.hookError ? *end.hookError : AppRemovalError(E::changed());
    ItemOutcome outcome{review.item.id, ItemResult::failed, std::nullopt, std::nullopt, 0};
    if (end.hookError) {
        // Both kinds are journalled as in use. Any other hook error, such as an expired review,
        // leaves the outcome without a reason, and only the returned error tells what happened.
        if (const auto* own = std::get_if<AppTrashError>(&*end.hookError);
            own && (own->kind() == E::Kind::inUse || own->kind() == E::Kind::incomplete))
            outcome.reason = SkipReason::inUse;
    } else if (const auto* failure = std::get_if<MutationFailure>(&end.moved.error())) {
        error = translated(*failure);
        if (failure->kind == MutationFailure::Kind::skipped) outcome.reason = failure->reason;
        // Whether the bundle moved is not known here. The result is marked for recovery and the
        // scans are told, as after a real move. A plain failure sets neither and records no
        // reason.
        if (failure->kind == MutationFailure::Kind::unverified) {
            outcome.reason = SkipReason::changed;
            result.recoveryPending = true;
            scans_.cleanupChanged(spotID);
        }
    } else {
        // What remains must be an engine error: std::get throws if the variant holds something
        // else.
        error = std::get<EngineError>(end.moved.error());
    }
    result.outcome = std::move(outcome);
    // If this write fails too, its error is returned in place of the one that stopped the move.
    if (auto written = plans_.append(JournalEvent::result(std::move(result))); !written) return refuse(written.error());
    return refuse(std::move(error));
}

// The order is fixed: check, verify, journal, move, close. Every return before the last line
// happens with nothing claimed, and once the intent is written the move's end goes straight into
// trashClose, whether it succeeded or not.
Result<AppTrashOutcome, AppRemovalError> AppRemoval::trashAppNow(const AppTrashReview& review, const SignReader& sign,
                                                                 const RunningCheck& running) {
    auto settings = trashOpen(review);
    if (!settings) return fail(settings.error());
    auto prepared = prepare(*services_, review, *settings, sign, running);
    if (!prepared) return fail(prepared.error());
    auto intentID = trashIntent(review, *prepared);
    if (!intentID) return fail(intentID.error());
    return trashClose(review, *intentID, move(*services_, review, *prepared, sign, running));
}

} // namespace bw
