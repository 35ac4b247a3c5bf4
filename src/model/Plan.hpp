#pragma once
// Plan records: a fixed list of scanned items to be moved together, who asked
// for it, until when it may be applied, and its progress item by item.

#include "model/SpotScan.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// Who a plan was made for: the interface, a local agent or tool, a paired machine.
enum class Principal { gui, localAgent, peer };

// What applying a plan does; the plan layer refuses `delete_` (written "delete").
enum class CleanAction { trash, delete_ };

enum class PlanKind { standard, icloudShared };

// Open states: draft, awaitingApproval, approved; running is transient; the
// others end a plan.
enum class PlanState { draft, awaitingApproval, approved, denied, expired, running, done, invalidated };

enum class ItemResult { moved, deleted, skipped, failed };

struct Plan {
    std::string id;
    Principal principal = Principal::gui;
    std::vector<std::string> scanIDs;
    std::vector<std::string> spotIDs;
    CleanAction action = CleanAction::trash;
    std::vector<ScanItem> items;
    std::int64_t upTo = 0;
    Date createdAt;
    Date expiresAt;
    PlanState state = PlanState::draft;
    std::optional<std::string> requestedBy;
    // Written under the key "kind"; absent in plans stored before kinds
    // existed. Code reads the kind through kind().
    std::optional<PlanKind> storedKind = PlanKind::standard;

    PlanKind kind() const { return storedKind.value_or(PlanKind::standard); }

    friend bool operator==(const Plan&, const Plan&) = default;
};

struct ItemOutcome {
    std::string itemID;
    ItemResult result = ItemResult::skipped;
    std::optional<SkipReason> reason;
    std::optional<std::int32_t> errorCode;
    std::int64_t bytes = 0;

    friend bool operator==(const ItemOutcome&, const ItemOutcome&) = default;
};

struct PlanStatus {
    std::string planID;
    PlanState state = PlanState::draft;
    std::vector<ItemOutcome> outcomes;
    std::int64_t movedToTrash = 0;
    std::int64_t deleted = 0;
    std::optional<std::int64_t> availableBefore;
    std::optional<std::int64_t> availableAfter;
    std::optional<Date> finishedAt;
    std::optional<Date> availableBeforeAt;
    std::optional<Date> availableAfterAt;

    friend bool operator==(const PlanStatus&, const PlanStatus&) = default;
};

} // namespace bw
