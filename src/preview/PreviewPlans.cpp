// The preview engine's plans: making a plan from the current sample scans,
// the approval of an agent's plan, the simulated apply (each item leaves its
// spot, a copy stands in the sample Trash and a history entry is put in
// front), plan status and put back. Each runs to its end under the lock; every
// check comes before any change.

#include "agent/AgentEngineRules.hpp"
#include "engine/EngineState.hpp"
#include "model/EngineIDs.hpp"
#include "model/FSPath.hpp"
#include "platform/Random.hpp"
#include "preview/PreviewEngine.hpp"
#include "spots/SelectionRules.hpp"
#include "spots/SpotDefinition.hpp"

#include <algorithm>
#include <set>

namespace bw {

namespace {

// Ends in a slash because an item's name is appended to it directly.
constexpr std::string_view trashFolder = "~/.Trash/";

// A status with the plan's id and state and nothing else.
PlanStatus bareStatus(const Plan& plan) {
    PlanStatus status;
    status.planID = plan.id;
    status.state = plan.state;
    return status;
}

// The pointer leads into the shared sample catalog, which outlives the engine. nullptr is possible
// for an id that has a scan, because an engine can be started from scans the catalog does not
// know.
const SpotInfo* catalogRow(const std::string& spotID) {
    const auto& rows = PreviewEngine::catalog();
    auto found = std::find_if(rows.begin(), rows.end(), [&](const SpotInfo& row) { return row.id == spotID; });
    return found == rows.end() ? nullptr : &*found;
}

} // namespace

// --- making a plan ---

Result<Plan, EngineError> PreviewEngine::makePlanNow(Principal principal, const std::vector<std::string>& spotIDs,
                                                     const std::optional<std::vector<std::string>>& itemIDs,
                                                     CleanAction action,
                                                     const std::optional<std::string>& requestedBy) {
    if (action != CleanAction::trash) return fail(EngineError::actionNotAllowed("trash only"));

    // The set collapses the spots to their distinct kinds and must end with exactly one. An empty
    // spotIDs gives none and is refused by the same test as a mixture of kinds.
    std::set<PlanKind> kinds;
    for (const std::string& id : spotIDs) kinds.insert(SelectionRules::kind(id));
    if (kinds.size() != 1) return fail(EngineError::actionNotAllowed("Choose one cleanup type."));
    const PlanKind kind = *kinds.begin();
    // Spots of this kind can be planned only from the GUI and only with items named one by one; a
    // request for the whole spot is refused even there.
    if (kind == PlanKind::icloudShared && (principal != Principal::gui || !itemIDs))
        return fail(EngineError::permissionLevel());

    // A spot named twice is planned once: its items must not be moved twice.
    std::vector<std::string> spots;
    for (const std::string& id : spotIDs) {
        if (std::find(spots.begin(), spots.end(), id) == spots.end()) spots.push_back(id);
    }
    // Pointers into currentScans instead of copies. They hold because the lock is kept and the map
    // is not changed before the plan is built.
    std::vector<const SpotScan*> scans;
    for (const std::string& id : spots) {
        auto found = state_.currentScans.find(id);
        if (found == state_.currentScans.end()) return fail(EngineError::unknownSpot(id));
        scans.push_back(&found->second);
    }

    std::vector<ScanItem> chosen;
    for (const SpotScan* scan : scans) {
        const SpotInfo* row = catalogRow(scan->spotID);
        if (!row) return fail(EngineError::actionNotAllowed(scan->spotID));
        // An icloudShared plan has already passed its stricter test above. In other plans a
        // regenerable spot such as xcode.deriveddata may be taken without item ids, a review spot
        // such as dev.worktrees needs them, and owner or report spots are refused either way. One
        // refused spot refuses the whole plan.
        const bool allowed = kind == PlanKind::icloudShared || row->spotClass == SpotClass::regenerable ||
                             (row->spotClass == SpotClass::review && itemIDs);
        if (!allowed) return fail(EngineError::actionNotAllowed(scan->spotID));
        for (const ScanItem& item : scan->items) {
            // An ineligible item is passed over silently when the whole spot is asked for; when it
            // was named in itemIDs, the check after this loop reports it as unknownItem.
            if (!SelectionRules::eligible(*row, item)) continue;
            if (itemIDs && std::find(itemIDs->begin(), itemIDs->end(), item.id) == itemIDs->end()) continue;
            chosen.push_back(item);
        }
    }
    // A plan is not quietly shortened: a named id that was not chosen, because it is ineligible,
    // gone or in a spot outside the request, fails the whole request.
    if (itemIDs) {
        for (const std::string& id : *itemIDs) {
            const bool found =
                std::any_of(chosen.begin(), chosen.end(), [&](const ScanItem& item) { return item.id == id; });
            if (!found) return fail(EngineError::unknownItem(id));
        }
    }
    // Reached when the spots have no eligible item, and also when itemIDs is present but empty,
    // since the filter above then lets nothing through.
    if (chosen.empty()) return fail(EngineError::actionNotAllowed("empty"));

    const Date now = clockNow();
    Plan plan;
    plan.id = EngineIDs::random();
    plan.principal = principal;
    // These ids tie the plan to the scans as they are now; applyNow refuses the plan once one of
    // them is no longer current.
    for (const SpotScan* scan : scans) plan.scanIDs.push_back(scan->scanID);
    plan.spotIDs = std::move(spots);
    plan.action = action;
    plan.upTo = tally(chosen).allocated;
    // The plan holds its own copies of the items, so it still describes them after the scans have
    // changed.
    plan.items = std::move(chosen);
    plan.createdAt = now;
    plan.expiresAt = now.adding(EngineState::planLifetime);
    plan.state = PlanState::draft;
    plan.requestedBy = requestedBy;
    plan.storedKind = kind;
    // The caller receives a separate copy. Later state changes happen to the stored plan alone and
    // are read back through planStatus.
    state_.plans[plan.id] = plan;
    return plan;
}

asio::awaitable<EngineResult<Plan>> PreviewEngine::makePlan(Principal principal, std::vector<std::string> spotIDs,
                                                            std::optional<std::vector<std::string>> itemIDs,
                                                            CleanAction action,
                                                            std::optional<std::string> requestedBy) {
    std::lock_guard lock(mutex_);
    co_return makePlanNow(principal, spotIDs, itemIDs, action, requestedBy);
}

// --- approval ---

Result<PlanStatus, EngineError> PreviewEngine::requestApprovalNow(const std::string& planID) {
    auto found = state_.plans.find(planID);
    if (found == state_.plans.end()) return fail(EngineError::unknownPlan(planID));
    Plan& plan = found->second;
    if (auto allowed = AgentEngineRules::planPrincipal(plan.principal); !allowed) return fail(allowed.error());
    if (plan.action != CleanAction::trash) return fail(EngineError::permissionLevel());
    // Only a draft moves on, so asking again is harmless: a waiting or approved plan keeps its
    // state, and a denied or finished one is answered below with its stored result.
    if (plan.state == PlanState::draft) plan.state = PlanState::awaitingApproval;
    if (auto result = state_.results.find(planID); result != state_.results.end()) return result->second;
    return bareStatus(plan);
}

std::vector<Plan> PreviewEngine::pendingApprovalsNow() const {
    const Date now = clockNow();
    std::vector<Plan> pending;
    for (const auto& [id, plan] : state_.plans) {
        // The comparison is strict, as in applyNow: a plan is no longer listed at the very moment
        // it expires. Expiry does not change the stored state, which stays awaitingApproval.
        if (plan.state == PlanState::awaitingApproval && now < plan.expiresAt) pending.push_back(plan);
    }
    // The map yields plans by id; this puts the oldest request first, and plans created at the
    // same moment stay in id order.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Plan& a, const Plan& b) { return a.createdAt < b.createdAt; });
    return pending;
}

Result<PlanStatus, EngineError> PreviewEngine::approveNow(const std::string& planID) {
    // A second approve of a finished plan returns the first outcome instead of moving the items
    // again. A plan that was denied answers with its denied status.
    if (auto result = state_.results.find(planID); result != state_.results.end()) return result->second;
    auto found = state_.plans.find(planID);
    if (found == state_.plans.end() || found->second.state != PlanState::awaitingApproval)
        return fail(EngineError::notApproved());
    // Stays approved when the apply below is refused.
    found->second.state = PlanState::approved;
    // When this is refused, for example with planExpired, no result is stored. Another approve
    // then fails with notApproved, as the plan is no longer waiting; a retry has to go through
    // apply.
    return applyNow(planID);
}

Result<PlanStatus, EngineError> PreviewEngine::denyNow(const std::string& planID) {
    if (auto result = state_.results.find(planID); result != state_.results.end()) return result->second;
    auto found = state_.plans.find(planID);
    if (found == state_.plans.end() || found->second.state != PlanState::awaitingApproval)
        return fail(EngineError::notApproved());
    found->second.state = PlanState::denied;
    PlanStatus status = bareStatus(found->second);
    status.finishedAt = clockNow();
    // Storing the status makes the denial final, because approve, apply and requestApproval look
    // for a result and return it. Expiry is not checked here, so a waiting plan can still be
    // denied after its time.
    state_.results[planID] = status;
    return status;
}

asio::awaitable<EngineResult<PlanStatus>> PreviewEngine::requestApproval(std::string planID) {
    std::lock_guard lock(mutex_);
    co_return requestApprovalNow(planID);
}

asio::awaitable<std::vector<Plan>> PreviewEngine::pendingApprovals() {
    std::lock_guard lock(mutex_);
    co_return pendingApprovalsNow();
}

asio::awaitable<EngineResult<PlanStatus>> PreviewEngine::approve(std::string planID) {
    std::lock_guard lock(mutex_);
    co_return approveNow(planID);
}

asio::awaitable<EngineResult<PlanStatus>> PreviewEngine::deny(std::string planID) {
    std::lock_guard lock(mutex_);
    co_return denyNow(planID);
}

// --- the simulated apply ---

Result<PlanStatus, EngineError> PreviewEngine::applyNow(const std::string& planID) {
    // Makes apply repeatable: once a result exists it is returned and nothing moves a second time.
    if (auto result = state_.results.find(planID); result != state_.results.end()) return result->second;
    auto found = state_.plans.find(planID);
    if (found == state_.plans.end()) return fail(EngineError::unknownPlan(planID));
    Plan& plan = found->second;
    // A draft made from the GUI can be applied without an approval step; a plan of another
    // principal must have been approved first.
    const bool mayApply =
        plan.state == PlanState::approved || (plan.state == PlanState::draft && plan.principal == Principal::gui);
    if (!mayApply) return fail(EngineError::notApproved());
    const Date now = clockNow();
    if (!(now < plan.expiresAt)) return fail(EngineError::planExpired());
    // Every recorded scan must still be current. A rescan renews the id, and so does updateItems:
    // of two drafts made from the same pm.npm scan, applying the first makes the second fail with
    // planInvalidated.
    for (const std::string& scanID : plan.scanIDs) {
        const bool current = std::any_of(state_.currentScans.begin(), state_.currentScans.end(),
                                         [&](const auto& entry) { return entry.second.scanID == scanID; });
        if (!current) return fail(EngineError::planInvalidated());
    }
    if (plan.action != CleanAction::trash) return fail(EngineError::actionNotAllowed("trash only"));

    const std::string fallbackSpot = plan.spotIDs.empty() ? std::string() : plan.spotIDs.front();
    // Finds the spot to record in the journal by searching the current item lists. An item that
    // none of them holds is booked under the plan's first spot; the sample's waiting plan relies
    // on this, as its packages are not in the pm.npm scan.
    const auto spotHolding = [&](const std::string& itemID) {
        for (const std::string& spotID : plan.spotIDs) {
            auto scan = state_.currentScans.find(spotID);
            if (scan == state_.currentScans.end()) continue;
            const auto& items = scan->second.items;
            if (std::any_of(items.begin(), items.end(), [&](const ScanItem& item) { return item.id == itemID; }))
                return spotID;
        }
        return fallbackSpot;
    };

    PlanStatus status;
    status.planID = plan.id;
    std::set<std::string> moved;
    for (const ScanItem& item : plan.items) {
        JournalEntry entry{Random::uuidText(),
                           now,
                           plan.id,
                           plan.principal,
                           plan.action,
                           spotHolding(item.id),
                           item.displayPath,
                           item.size.allocated,
                           ItemResult::moved,
                           true};
        ScanItem inTrash = item;
        // The journal entry's id also becomes the id of the Trash copy and the key of the saved
        // original. putBackNow uses it to find both again, so the three must stay the same.
        inTrash.id = entry.id;
        inTrash.displayPath = std::string(trashFolder) + item.name;
        inTrash.selectable = false;
        // Saves the item whole, with its note, veto and own id, which the journal entry does not
        // carry.
        state_.originalItems[entry.id] = item;
        updateItems(std::string(trashSpotID), [&](std::vector<ScanItem>& items) { items.push_back(inTrash); });
        status.outcomes.push_back(
            ItemOutcome{item.id, ItemResult::moved, std::nullopt, std::nullopt, item.size.allocated});
        // Inserting at the front keeps the newest entry first. Of two items A and B in one plan, B
        // ends up ahead of A. The entry is moved from here, so its id must have been used before.
        state_.entries.insert(state_.entries.begin(), std::move(entry));
        moved.insert(item.id);
    }
    // Removal waits until the loop above is done, since spotHolding searches these same lists. It
    // renews the scan id of each planned spot that has a scan, even when nothing in it was
    // removed.
    for (const std::string& spotID : plan.spotIDs) {
        updateItems(spotID, [&](std::vector<ScanItem>& items) {
            std::erase_if(items, [&](const ScanItem& item) { return moved.contains(item.id); });
        });
    }

    plan.state = PlanState::done;
    status.state = PlanState::done;
    status.movedToTrash = plan.upTo;
    status.deleted = 0;
    // Both figures are the sample volume's constant: moving items to the Trash frees no space.
    status.availableBefore = volume().available;
    status.availableAfter = volume().available;
    status.finishedAt = now;
    state_.results[plan.id] = status;
    return status;
}

asio::awaitable<EngineResult<PlanStatus>> PreviewEngine::apply(std::string planID) {
    std::lock_guard lock(mutex_);
    co_return applyNow(planID);
}

// --- plan status ---

std::optional<PlanStatus> PreviewEngine::planStatusNow(const std::string& planID) const {
    // The stored result comes first because it holds more than the bare status, such as the
    // outcomes and the finishing time.
    if (auto result = state_.results.find(planID); result != state_.results.end()) return result->second;
    if (auto plan = state_.plans.find(planID); plan != state_.plans.end()) return bareStatus(plan->second);
    return std::nullopt;
}

asio::awaitable<std::optional<PlanStatus>> PreviewEngine::planStatus(std::string planID) {
    std::lock_guard lock(mutex_);
    co_return planStatusNow(planID);
}

// --- put back ---

Result<JournalEntry, EngineError> PreviewEngine::putBackNow(const std::string& entryID) {
    // An unknown id and an entry that cannot be put back get the same refusal, which also covers
    // putting the same entry back twice.
    auto entry = std::find_if(state_.entries.begin(), state_.entries.end(),
                              [&](const JournalEntry& e) { return e.id == entryID && e.canPutBack; });
    if (entry == state_.entries.end()) return fail(EngineError::actionNotAllowed("put back"));
    const std::string name = FSPath::name(entry->displayPath);

    auto spot = state_.currentScans.find(entry->spotID);
    if (spot != state_.currentScans.end()) {
        const auto& items = spot->second.items;
        // Compares full display paths, so the spot cannot end up listing two items at the same
        // place. A spot without a current scan has nothing to compare and skips this test.
        const bool occupied = std::any_of(items.begin(), items.end(),
                                          [&](const ScanItem& item) { return item.displayPath == entry->displayPath; });
        if (occupied) return fail(EngineError::actionNotAllowed("restore destination occupied"));
    }

    // Entries written by applyNow have a saved original; those that came with the sample do not.
    // It is taken out only now, after the last refusal, so a refused put back can be tried again.
    std::optional<ScanItem> saved;
    if (auto original = state_.originalItems.find(entryID); original != state_.originalItems.end()) {
        saved = std::move(original->second);
        state_.originalItems.erase(original);
    }

    updateItems(std::string(trashSpotID), [&](std::vector<ScanItem>& items) {
        // The saved case matches by id, which is exact. For a sample entry the Trash item has an
        // unrelated random id, so the name decides: preview-journal-1 finds Larkspur-5.0.dmg. At
        // most one item is removed.
        auto copy = std::find_if(items.begin(), items.end(),
                                 [&](const ScanItem& item) { return saved ? item.id == entryID : item.name == name; });
        if (copy != items.end()) items.erase(copy);
    });

    ScanItem restored;
    if (saved) {
        // The original returns with its old item id, although its spot gets a new scan id.
        restored = std::move(*saved);
    } else {
        // Without an original the item is rebuilt from the journal: a new id, the recorded bytes
        // as allocated size, no shared bytes and a count of one.
        restored.id = Random::uuidText();
        restored.displayPath = entry->displayPath;
        restored.name = name;
        restored.size = SizeTally{entry->bytes, 0, 1};
        restored.selectable = true;
    }
    // updateItems calls the change at most once, so moving out of restored inside it leaves no
    // second use.
    updateItems(entry->spotID, [&](std::vector<ScanItem>& items) { items.push_back(std::move(restored)); });

    // The iterator is still valid because nothing here inserts into or erases from the entries.
    // The entry keeps its place in the history and only loses its flag.
    entry->canPutBack = false;
    return *entry;
}

asio::awaitable<EngineResult<JournalEntry>> PreviewEngine::putBack(std::string entryID) {
    std::lock_guard lock(mutex_);
    co_return putBackNow(entryID);
}

} // namespace bw
