#pragma once
// The plans: the journal index and its only writer after start-up, the
// preview store with the review pins, the claim of the plan being applied,
// and the steps of making, approving, denying, applying and putting back.
// Reads the stored scans for a plan's selection and freshness and marks them
// after a move. A plain synchronous object: the engine state's actor owns it
// and calls it on its strand only; the open-file probes of a move's mutator
// are made elsewhere (on the worker pool) and handed in.

#include "cleanup/JournalIndex.hpp"
#include "cleanup/Mutator.hpp"
#include "cleanup/StoredPlan.hpp"
#include "engine/EngineServices.hpp"
#include "engine/ScanStore.hpp"
#include "model/EngineError.hpp"
#include "model/Plan.hpp"
#include "model/ProcessSample.hpp"
#include "platform/Result.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw {

class PlanBook {
public:
    // A finished put back. The item is back in place; when the line that
    // records it could not be written, `historyGap` says so (the journal's
    // recovery settles it at the next opening) and the entry shows it from
    // memory.
    struct PutBack {
        JournalEntry entry;
        std::optional<std::string> historyGap;
    };

    // A stored plan with its current status.
    struct LoadedPlan {
        StoredPlan stored;
        PlanStatus status;
    };

    // A plan may be applied for this many seconds after it was made.
    static constexpr double planLifetime = 600;
    // The preview store holds at most this many plans.
    static constexpr std::size_t maxStoredPlans = 64;

    // `journalIndex` and `journalReadable` as opening the journal left them:
    // with an unreadable journal every append fails and plans are looked up
    // in memory only.
    PlanBook(std::shared_ptr<const EngineServices> services, ScanStore& scans, JournalIndex journalIndex = {},
             bool journalReadable = false);

    // Who may make plans under the settings' agent access level: the
    // interface always, a local agent only with plans allowed (agentsDisabled
    // when access is off, permissionLevel for status only), a peer never.
    static Result<void, EngineError> checkPlanning(Principal principal, const BWSettings& settings);

    // Writes the event to the journal and records it in the index; fails as
    // journalUnavailable (recording nothing) when the journal is unreadable
    // or the write fails. The only journal writer after start-up.
    Result<void, EngineError> append(const JournalEvent& event);

    // The plan's recorded status, or expired (its window passed on the wall
    // clock or the uptime), or invalidated (a spot rescanned or unscanned,
    // or the settings changed); the last two are stored in the index. Only
    // live states (draft, awaitingApproval, approved) are tested.
    PlanStatus currentStatus(const StoredPlan& stored);

    // The plan from memory with its current status, else from the journal
    // (when readable) with its last recorded status, a live one read as
    // invalidated. Fails only when the journal cannot be replayed.
    Result<std::optional<LoadedPlan>, EngineError> loadPlan(const std::string& planID);
    // A new plan from the current scans of the named spots, limited to the
    // listed items when given; held in memory as a draft (pinned for review
    // when asked). Every refusal comes before anything is stored. With
    // `settings` every rule is decided under that copy, else under a fresh
    // one.
    Result<Plan, EngineError> makePlanNow(Principal principal, const std::vector<std::string>& spotIDs,
                                          const std::optional<std::vector<std::string>>& itemIDs, CleanAction action,
                                          const std::optional<std::string>& requestedBy, bool pinForReview,
                                          const std::optional<BWSettings>& settings = std::nullopt);
    // The items a plan takes from `candidates`: with `ids`, exactly those
    // (any class; unknown ids, unselectable items and nesting refused);
    // without, the regenerable items, the outermost of nested ones. Ordered
    // by spot priority, then path.
    static Result<std::vector<MeasuredItem>, EngineError> selection(const EngineServices& services,
                                                                    const std::vector<MeasuredItem>& candidates,
                                                                    const std::optional<std::vector<std::string>>& ids,
                                                                    const BWSettings& settings);
    Result<LoadedPlan, EngineError> usable(const std::string& planID);
    // An agent's plan waits for the user; a repeated request is answered
    // with the state reached.
    Result<PlanStatus, EngineError> requestApprovalNow(const std::string& planID);
    // The user refuses an agent's plan that waits for approval; idempotent.
    Result<PlanStatus, EngineError> denyNow(const std::string& planID);
    // The agents' plans that wait for the user, oldest first.
    std::vector<Plan> pendingApprovalsNow();
    // A plan's status for the interface (agent false) or an agent (agent
    // true: plans of kind icloudShared are never shown); absent when unknown.
    std::optional<PlanStatus> planStatusNow(const std::string& planID, bool agent);
    // Newest first; empty when the journal cannot be read.
    std::vector<JournalEntry> historyNow(std::int64_t limit, std::int64_t offset) const;

    // Holds a new plan in memory. With more than maxStoredPlans - 1 held, the
    // oldest plan that is neither pinned for review nor awaiting approval,
    // approved or running is dropped first; none such: busy.
    Result<void, EngineError> storePreview(const StoredPlan& stored);
    void pinForReview(const std::string& planID) { guiReviews_.insert(planID); }
    // Removes the plan id from the review pins; nothing else.
    void releaseReview(const std::string& planID) { guiReviews_.erase(planID); }

    // The id of the plan being applied, if any.
    const std::optional<std::string>& activePlan() const { return activePlan_; }
    // A plan applies, or an application's bundle is being moved: another
    // apply, a put back or a removal is refused as busy meanwhile.
    bool busy() const { return activePlan_ || removalClaimed_; }
    // Held by an application's removal from its intent to its result.
    void claimForRemoval() { removalClaimed_ = true; }
    void releaseRemoval() { removalClaimed_ = false; }

    const JournalIndex& journalIndex() const { return journalIndex_; }
    JournalIndex& journalIndex() { return journalIndex_; }
    bool journalReadable() const { return journalReadable_; }
    // Newest first, at most 100; empty when the journal is unreadable.
    const std::vector<MaintenanceEvent>& maintenanceHistory() const { return journalIndex_.maintenance; }
    // The last recorded event of each fix; nothing when the journal is
    // unreadable.
    std::optional<std::map<Fix, MaintenanceEvent>> latestFixes() const;

    // --- put back (PlanBookPutBack.cpp) ---

    // A mutator made off the strand for a put back, with the settings
    // fingerprint and the record it was made for.
    struct PreparedMutator {
        std::string policy;
        ScanRecord record;
        Mutator mutator;
    };
    // What a put back's mutator is to be made for: the settings and the
    // entry's record; nothing when the put back will be refused anyway.
    std::optional<std::pair<BWSettings, ScanRecord>> putBackSubject(const std::string& entryID);
    // Moves a history entry's item back from the Trash, to its scan-time
    // place or to `destination` (a full path). Refused as busy while a plan
    // is applied. The mutator made ahead serves while the settings and the
    // record are still those it was made for; else one is made here.
    Result<PutBack, EngineError> putBackNow(const std::string& entryID, const std::optional<std::string>& destination,
                                            const std::optional<PreparedMutator>& prepared = std::nullopt);

    // --- applying a plan (PlanBookApply.cpp) ---
    // The steps of an apply, each taken on the strand with the mutators made
    // off it in between: applyOpen, then applyNext, applyVerify and
    // applyMove for each item, then applyFinish.

    // The outcome of an item whose move failed with `error`.
    static ItemOutcome failure(const ScanItem& item, const MutationError& error);

    struct ApplyRun;
    struct ApplyItem;
    // Every check before anything is written; then the plan and its running
    // status are journaled and the engine is claimed. A status when the
    // plan is already done.
    Result<std::optional<PlanStatus>, EngineError> applyOpen(ApplyRun& run, const std::string& planID, bool approval);
    // The next item that goes on to its verification, its checker still to
    // be made; the items skipped before it get their outcomes.
    std::optional<ApplyItem> applyNext(ApplyRun& run, const std::function<bool()>& cancelled);
    // Verifies the item with `checker` and journals its intent; true when its
    // move follows.
    bool applyVerify(ApplyRun& run, ApplyItem& item, const Mutator& checker);
    // Moves a verified item with `mover` (none: the settings changed since its
    // intent) and journals the result.
    void applyMove(ApplyRun& run, ApplyItem& item, const Mutator* mover);
    // The final status, journaled; the claim released.
    Result<PlanStatus, EngineError> applyFinish(ApplyRun& run);

private:
    void applyItemEnd(const ApplyRun& run);

    std::shared_ptr<const EngineServices> services_;
    ScanStore& scans_;
    JournalIndex journalIndex_;
    bool journalReadable_ = false;
    std::optional<std::string> activePlan_; // the claim of the plan being applied
    bool removalClaimed_ = false;           // an application's bundle is being moved
    std::set<std::string> guiReviews_;      // plan ids pinned for review
};

// An apply under way, kept in the apply's coroutine frame.
struct PlanBook::ApplyRun {
    StoredPlan stored;
    PlanStatus status;
    std::size_t count = 0;      // items paired with a record
    std::size_t next = 0;       // the next item to take up
    bool stop = false;          // the settings changed; stays set
    bool journalFailed = false; // a line of an item was not written

    // True while the settings have the plan's fingerprint; a difference
    // stops the plan for good.
    bool holds(const BWSettings& settings);
    ItemOutcome outcome(std::size_t index, ItemResult result, std::optional<SkipReason> reason = std::nullopt) const;
    void add(ItemOutcome outcome) { status.outcomes.push_back(std::move(outcome)); }
    // A line of the item could not be written: it counts as failed (once)
    // and the items after it are skipped.
    void journalFailure(std::size_t index);
};

// An item between its steps: taken up with these settings, then verified
// (its intent journaled), then moved.
struct PlanBook::ApplyItem {
    std::size_t index = 0;
    BWSettings settings;
    const SpotDefinition* spot = nullptr;
    std::optional<VerifiedItem> verified;
    std::string intentID;
    // The settings the mover is made under; nothing when they no longer
    // have the plan's fingerprint (the move is skipped as changed).
    std::optional<BWSettings> again;
};

} // namespace bw
