#pragma once
// Plan records: a fixed list of scanned items to be moved together, who asked
// for it, until when it may be applied, and its progress item by item.

#include "model/Codable.hpp"
#include "model/RecordEquality.hpp"
#include "model/SpotScan.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// Who a plan was made for: the interface, a local agent or tool, a paired machine.
enum class Principal { gui, localAgent, peer };
BW_ENUM_CASES(Principal, gui, localAgent, peer)

// What applying a plan does; the plan layer refuses `delete_` (written "delete").
enum class CleanAction { trash, delete_ };
BW_ENUM_TEXTS(CleanAction, {trash, "trash"}, {delete_, "delete"})

enum class PlanKind { standard, icloudShared };
BW_ENUM_CASES(PlanKind, standard, icloudShared)

// Open states: draft, awaitingApproval, approved; running is transient; the
// others end a plan.
enum class PlanState { draft, awaitingApproval, approved, denied, expired, running, done, invalidated };
BW_ENUM_CASES(PlanState, draft, awaitingApproval, approved, denied, expired, running, done, invalidated)

enum class ItemResult { moved, deleted, skipped, failed };
BW_ENUM_CASES(ItemResult, moved, deleted, skipped, failed)

struct Plan {
    std::string id{};
    Principal principal = Principal::gui;
    std::vector<std::string> scanIDs{};
    std::vector<std::string> spotIDs{};
    CleanAction action = CleanAction::trash;
    std::vector<ScanItem> items{};
    std::int64_t upTo = 0;
    Date createdAt{};
    Date expiresAt{};
    PlanState state = PlanState::draft;
    std::optional<std::string> requestedBy{};
    // Written under the key "kind"; absent when read from JSON without one.
    // Made plans always store it. Code reads the kind through kind().
    std::optional<PlanKind> storedKind = PlanKind::standard;

    PlanKind kind() const { return storedKind.value_or(PlanKind::standard); }

    template <class C>
    static void coding(C& c) {
        c.field("id", &Plan::id);
        c.field("principal", &Plan::principal);
        c.field("scanIDs", &Plan::scanIDs);
        c.field("spotIDs", &Plan::spotIDs);
        c.field("action", &Plan::action);
        c.field("items", &Plan::items);
        c.field("upTo", &Plan::upTo);
        c.field("createdAt", &Plan::createdAt);
        c.field("expiresAt", &Plan::expiresAt);
        c.field("state", &Plan::state);
        c.field("requestedBy", &Plan::requestedBy);
        c.field("kind", &Plan::storedKind);
    }

    friend bool operator==(const Plan& a, const Plan& b) { return recordsEqual(a, b); }
};

struct ItemOutcome {
    std::string itemID{};
    ItemResult result = ItemResult::skipped;
    std::optional<SkipReason> reason{};
    std::optional<std::int32_t> errorCode{};
    std::int64_t bytes = 0;

    template <class C>
    static void coding(C& c) {
        c.field("itemID", &ItemOutcome::itemID);
        c.field("result", &ItemOutcome::result);
        c.field("reason", &ItemOutcome::reason);
        c.field("errorCode", &ItemOutcome::errorCode);
        c.field("bytes", &ItemOutcome::bytes);
    }

    friend bool operator==(const ItemOutcome& a, const ItemOutcome& b) { return recordsEqual(a, b); }
};

struct PlanStatus {
    std::string planID{};
    PlanState state = PlanState::draft;
    std::vector<ItemOutcome> outcomes{};
    std::int64_t movedToTrash = 0;
    std::int64_t deleted = 0;
    std::optional<std::int64_t> availableBefore{};
    std::optional<std::int64_t> availableAfter{};
    std::optional<Date> finishedAt{};
    std::optional<Date> availableBeforeAt{};
    std::optional<Date> availableAfterAt{};

    template <class C>
    static void coding(C& c) {
        c.field("planID", &PlanStatus::planID);
        c.field("state", &PlanStatus::state);
        c.field("outcomes", &PlanStatus::outcomes);
        c.field("movedToTrash", &PlanStatus::movedToTrash);
        c.field("deleted", &PlanStatus::deleted);
        c.field("availableBefore", &PlanStatus::availableBefore);
        c.field("availableAfter", &PlanStatus::availableAfter);
        c.field("finishedAt", &PlanStatus::finishedAt);
        c.field("availableBeforeAt", &PlanStatus::availableBeforeAt);
        c.field("availableAfterAt", &PlanStatus::availableAfterAt);
    }

    friend bool operator==(const PlanStatus& a, const PlanStatus& b) { return recordsEqual(a, b); }
};

} // namespace bw
