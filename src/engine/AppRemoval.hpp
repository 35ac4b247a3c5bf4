#pragma once
// Installed applications and their removal: the inventory generation, whether
// a listed key is still current, the removal review and the move of a bundle
// to the Trash. A plain synchronous object: the engine state's actor owns it
// and takes the steps on its strand; the blocking rechecks (the bundle on
// disk, its signature, the running check of up to 2 s, the measurement, the
// open-file probes) are static steps that touch none of its state and run on
// the worker pool in between. The *Now forms take every step in a row.

#include "engine/AppTrash.hpp"
#include "engine/EngineServices.hpp"
#include "engine/InstalledApps.hpp"
#include "engine/PlanBook.hpp"
#include "engine/ScanStore.hpp"
#include "platform/Result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace bw {

class AppRemoval {
public:
    // The signature of the bundle at a path; empty: CodeSigner::read.
    using SignReader = std::function<CodeSigner(const std::string& bundle)>;
    // The running check; empty: InstalledApps::checkRunning(path, bundleID).
    using RunningCheck = InstalledApps::RunningCheck;
    // A review may be passed to the move for this many seconds.
    static constexpr double appReviewLifetime = 600;

    AppRemoval(std::shared_ptr<const EngineServices> services, ScanStore& scans, PlanBook& plans);

    // A scanner with fresh settings and no running applications.
    Scanner appScanner() const;
    // A scanner for an application inventory and the generation it is listed
    // under; `refreshing` starts a new generation (earlier keys stop being
    // current).
    std::pair<Scanner, std::uint64_t> appInventoryContext(bool refreshing);
    std::uint64_t appInventoryGeneration() const { return appInventoryGeneration_; }
    // The key's generation is the current one and its bundle still the one listed.
    bool appIsCurrentNow(const AppInventoryKey& key) const;

    // --- the review: reviewOpen, inspect (worker pool), reviewClose ---
    // The review rechecks a listed application against the disk, its
    // signature and the running processes and measures the bundle.

    // The engine's own refusals: the removal switch, the inventory
    // generation, a protected application.
    Result<void, AppRemovalError> reviewOpen(const InstalledApp& app) const;
    // The bundle against the disk, its signature and the running processes,
    // measured; a review without its window yet. Blocking.
    static Result<AppTrashReview, AppRemovalError> inspect(const EngineServices& services, const InstalledApp& app,
                                                           const SignReader& sign, const RunningCheck& running);
    // The inventory is still the one listed; the review's window starts now.
    Result<AppTrashReview, AppRemovalError> reviewClose(const InstalledApp& app, AppTrashReview review) const;
    Result<AppTrashReview, AppRemovalError> reviewAppNow(const InstalledApp& app, const SignReader& sign,
                                                         const RunningCheck& running);

    // --- the move: trashOpen, prepare (worker pool), trashIntent, move
    // (worker pool), trashClose ---
    // The move rechecks the review and moves the bundle to the Trash with an
    // intent and a result in the journal; from the intent to the result it
    // holds the engine (plans and put backs are refused as busy).

    // A bundle checked for its move: the mutator made for it (its open-file
    // probe blocks) and the verified item.
    struct PreparedMove {
        Mutator mutator;
        VerifiedItem verified;
    };
    // What the move ended with: the Trash location, or the mutator's
    // refusal; a hook's own error stands in for the refusal it caused.
    struct MoveEnd {
        Result<JournalLocation, MutationError> moved;
        std::optional<AppRemovalError> hookError;
    };

    // The engine's own refusals (busy, generation, the review's window and
    // settings); the settings the move is made under.
    Result<BWSettings, AppRemovalError> trashOpen(const AppTrashReview& review) const;
    // The mutator, the item verified against the record and the bundle's
    // metadata, signature and running check. Blocking.
    static Result<PreparedMove, AppRemovalError> prepare(const EngineServices& services, const AppTrashReview& review,
                                                         const BWSettings& settings, const SignReader& sign,
                                                         const RunningCheck& running);
    // trashOpen again, then the intent journaled (naming the Trash info file
    // the prepared move will make) and the engine held; the intent's id.
    Result<std::string, AppRemovalError> trashIntent(const AppTrashReview& review, const PreparedMove& prepared);
    // The move, with the signature and the running check again right before
    // it and the review's window checked. Blocking.
    static MoveEnd move(const EngineServices& services, const AppTrashReview& review, PreparedMove& prepared,
                        const SignReader& sign, const RunningCheck& running);
    // The engine released, the result journaled.
    Result<AppTrashOutcome, AppRemovalError> trashClose(const AppTrashReview& review, const std::string& intentID,
                                                        MoveEnd end);
    Result<AppTrashOutcome, AppRemovalError> trashAppNow(const AppTrashReview& review, const SignReader& sign,
                                                         const RunningCheck& running);

private:
    std::shared_ptr<const EngineServices> services_;
    ScanStore& scans_;
    PlanBook& plans_;
    std::uint64_t appInventoryGeneration_ = 0;
};

} // namespace bw
