// The plans before one is applied: the current status of a stored plan,
// looking a plan up in memory and then in the journal, approval requests,
// denial, pending approvals, plan status for clients, the preview store with
// its eviction, the journal append and the history.

#include "engine/PlanBook.hpp"

#include "cleanup/JournalHistoryItem.hpp"
#include "spots/SpotCatalog.hpp"

#include <algorithm>

namespace bw {

namespace {

// Keeps plans from the moment they are stored until they are applied, refused or dropped. Lookups
// by id go through loadPlan, which takes a plan held in memory and has currentStatus test it
// again, or else replays the journal; the callers then decide by the state they get. The statuses
// are shared through journalIndex_, and a plan found expired or invalidated is written back there,
// so even a query such as the list of pending approvals can change it. Running and finished states
// are returned as recorded.
bool isLive(PlanState state) {
    return state == PlanState::draft || state == PlanState::awaitingApproval || state == PlanState::approved;
}

} // namespace

PlanBook::PlanBook(std::shared_ptr<const EngineServices> services, ScanStore& scans, JournalIndex journalIndex,
                   bool journalReadable)
    : services_(std::move(services)), scans_(scans), journalIndex_(std::move(journalIndex)),
      journalReadable_(journalReadable) {}

Result<void, EngineError> PlanBook::checkPlanning(Principal principal, const BWSettings& settings) {
    switch (principal) {
    case Principal::gui: return {};
    case Principal::localAgent: return settings.agentMay(AgentNeeds::plans);
    case Principal::peer: return fail(EngineError::permissionLevel());
    }
    // Reached only by a value outside the enumerators, which is refused like a peer.
    return fail(EngineError::permissionLevel());
}

std::optional<std::map<Fix, MaintenanceEvent>> PlanBook::latestFixes() const {
    if (!journalReadable_) return std::nullopt;
    return journalIndex_.latestFix;
}

Result<void, EngineError> PlanBook::append(const JournalEvent& event) {
    // Both tests are needed: the next line dereferences the journal pointer, which the readable
    // flag alone does not vouch for.
    if (!journalReadable_ || !services_->journal) return fail(EngineError::journalUnavailable());
    return journalIndex_.append(event, *services_->journal);
}

PlanStatus PlanBook::currentStatus(const StoredPlan& stored) {
    const std::string& id = stored.plan.id;
    auto found = journalIndex_.statuses.find(id);
    // A plan without a recorded status counts as a draft.
    PlanStatus status = found != journalIndex_.statuses.end() ? found->second : blankStatus(id, PlanState::draft);
    if (!isLive(status.state)) return status;

    // Stores the dead state in the index, so the next call returns at the isLive test above. A
    // plan once marked cannot come back to life, even when the clock is set back or the old
    // settings return.
    const auto mark = [&](PlanState state) {
        PlanStatus blank = blankStatus(id, state);
        journalIndex_.statuses[id] = blank;
        return blank;
    };
    // Tested before the scans and the settings, so a plan that is both too old and out of date
    // reads as expired.
    const ReviewFreshness freshness(stored.plan.createdAt, stored.plan.expiresAt, stored.createdUptime);
    if (freshness.expired(services_->now(), services_->currentUptime())) return mark(PlanState::expired);

    // The two lists run in parallel. With spots {a, b} and scans {1, 2}, a rescan of b as 3 is
    // found at i = 1, where 3 differs from 2, and the whole plan is invalidated.
    const std::size_t pairs = std::min(stored.plan.spotIDs.size(), stored.plan.scanIDs.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        auto scan = scans_.scans().find(stored.plan.spotIDs[i]);
        if (scan == scans_.scans().end() || scan->second.scanID != stored.plan.scanIDs[i])
            return mark(PlanState::invalidated);
    }
    if (StoredPlan::version(services_->readSettings()) != stored.policy) return mark(PlanState::invalidated);
    return status;
}

Result<std::optional<PlanBook::LoadedPlan>, EngineError> PlanBook::loadPlan(const std::string& planID) {
    // A plan held in memory is answered without touching the journal. The result holds a copy, so
    // later changes to the index do not reach the caller's plan.
    if (auto held = journalIndex_.plans.find(planID); held != journalIndex_.plans.end()) {
        PlanStatus status = currentStatus(held->second);
        return std::optional<LoadedPlan>(LoadedPlan{held->second, std::move(status)});
    }
    if (!journalReadable_ || !services_->journal) return std::optional<LoadedPlan>();

    std::optional<StoredPlan> stored;
    std::optional<PlanStatus> status;
    // Each match overwrites the one before, so the last line about the plan wins. A recovery line
    // may carry a status too and then replaces, for example, an earlier running one.
    auto replayed = services_->journal->replay([&](const JournalEvent& event) -> Result<void, JournalFailure> {
        if (auto* p = std::get_if<JournalEvent::Cases::PlanCase>(&event)) {
            if (p->plan.plan.id == planID) stored = p->plan;
        } else if (auto* s = std::get_if<JournalEvent::Cases::StatusCase>(&event)) {
            if (s->status.planID == planID) status = s->status;
        } else if (auto* r = std::get_if<JournalEvent::Cases::RecoveryCase>(&event)) {
            if (r->status && r->status->planID == planID) status = r->status;
        }
        return {};
    });
    if (!replayed) return fail(engineError(replayed.error()));
    if (!stored) return std::optional<LoadedPlan>();
    if (status && !isLive(status->state)) return std::optional<LoadedPlan>(LoadedPlan{*stored, *status});
    // Also taken when the journal has the plan but no status for it. Either way the plan must be
    // made again before it can be applied.
    return std::optional<LoadedPlan>(LoadedPlan{*stored, blankStatus(planID, PlanState::invalidated)});
}

Result<PlanBook::LoadedPlan, EngineError> PlanBook::usable(const std::string& planID) {
    auto loaded = loadPlan(planID);
    if (!loaded) return fail(loaded.error());
    if (!*loaded) return fail(EngineError::unknownPlan(planID));
    LoadedPlan plan = std::move(**loaded);
    // Other kinds are answered as if the plan did not exist.
    if (plan.stored.plan.kind() != PlanKind::standard) return fail(EngineError::unknownPlan(planID));
    if (plan.status.state == PlanState::expired) return fail(EngineError::planExpired());
    if (plan.status.state == PlanState::invalidated) return fail(EngineError::planInvalidated());
    return plan;
}

Result<PlanStatus, EngineError> PlanBook::requestApprovalNow(const std::string& planID) {
    auto plan = usable(planID);
    if (!plan) return fail(plan.error());
    if (plan->stored.plan.principal != Principal::localAgent) return fail(EngineError::notApproved());
    // Answered before the settings are read, so a repeated request gets its state even after the
    // agent's access was lowered. What goes on from here is a draft.
    switch (plan->status.state) {
    case PlanState::done:
    case PlanState::denied:
    case PlanState::running:
    case PlanState::awaitingApproval:
    case PlanState::approved: return plan->status;
    default: break;
    }
    const BWSettings settings = services_->readSettings();
    if (auto allowed = settings.agentMay(AgentNeeds::plansAndAsking); !allowed) return fail(allowed.error());
    PlanStatus awaiting = blankStatus(planID, PlanState::awaitingApproval);
    // Goes to the index alone; append is the call that also writes to the journal.
    journalIndex_.record(JournalEvent::status(awaiting));
    return awaiting;
}

Result<PlanStatus, EngineError> PlanBook::denyNow(const std::string& planID) {
    auto loaded = loadPlan(planID);
    if (!loaded) return fail(loaded.error());
    if (!*loaded) return fail(EngineError::unknownPlan(planID));
    const LoadedPlan& plan = **loaded;
    if (plan.status.state == PlanState::expired) return fail(EngineError::planExpired());
    if (plan.status.state == PlanState::invalidated) return fail(EngineError::planInvalidated());
    if (plan.stored.plan.principal != Principal::localAgent) return fail(EngineError::notApproved());
    // Tested ahead of the awaitingApproval check, which would otherwise refuse a second denial.
    if (plan.status.state == PlanState::denied) return plan.status;
    if (plan.status.state != PlanState::awaitingApproval) return fail(EngineError::notApproved());
    PlanStatus denied = blankStatus(planID, PlanState::denied);
    denied.finishedAt = services_->now();
    journalIndex_.record(JournalEvent::status(denied));
    return denied;
}

std::vector<Plan> PlanBook::pendingApprovalsNow() {
    std::vector<Plan> out;
    for (const auto& [id, stored] : journalIndex_.plans) {
        if (stored.plan.kind() != PlanKind::standard) continue;
        // May write to the statuses while the loop walks the plans; the two are separate maps, so
        // the iteration stays valid.
        if (currentStatus(stored).state != PlanState::awaitingApproval) continue;
        Plan plan = stored.plan;
        // The state lives in the status map, so the copy's own field is set to match before it is
        // handed out.
        plan.state = PlanState::awaitingApproval;
        out.push_back(std::move(plan));
    }
    std::stable_sort(out.begin(), out.end(), [](const Plan& a, const Plan& b) { return a.createdAt < b.createdAt; });
    return out;
}

std::optional<PlanStatus> PlanBook::planStatusNow(const std::string& planID, bool agent) {
    auto loaded = loadPlan(planID);
    // A journal that fails to replay and an unknown id look the same to the caller.
    if (!loaded || !*loaded) return std::nullopt;
    if (agent && (*loaded)->stored.plan.kind() != PlanKind::standard) return std::nullopt;
    return (*loaded)->status;
}

Result<void, EngineError> PlanBook::storePreview(const StoredPlan& stored) {
    auto& plans = journalIndex_.plans;
    // Tested before the insertion: with 64 plans held, 64 > 63 drops one, and the new plan brings
    // the count back to 64.
    if (plans.size() > maxStoredPlans - 1) {
        std::vector<const StoredPlan*> byAge;
        byAge.reserve(plans.size());
        for (const auto& [id, plan] : plans) byAge.push_back(&plan);
        std::stable_sort(byAge.begin(), byAge.end(), [](const StoredPlan* a, const StoredPlan* b) {
            return a->plan.createdAt < b->plan.createdAt;
        });
        std::optional<std::string> evict;
        for (const StoredPlan* plan : byAge) {
            if (guiReviews_.contains(plan->plan.id)) continue;
            // The current status counts, not the recorded one: a plan that awaited approval but
            // has since expired can be dropped.
            const PlanState state = currentStatus(*plan).state;
            if (state == PlanState::awaitingApproval || state == PlanState::approved || state == PlanState::running)
                continue;
            // The id is copied because the erase below destroys the plan that the pointer refers
            // to.
            evict = plan->plan.id;
            break;
        }
        if (!evict) return fail(EngineError::busy());
        plans.erase(*evict);
        journalIndex_.statuses.erase(*evict);
    }
    journalIndex_.record(JournalEvent::plan(stored));
    return {};
}

std::vector<JournalEntry> PlanBook::historyNow(std::int64_t limit, std::int64_t offset) const {
    if (!services_->journal) return {};
    auto page = journalIndex_.history(limit, offset, services_->paths, *services_->journal);
    if (!page) return {};
    return std::move(*page);
}

} // namespace bw
