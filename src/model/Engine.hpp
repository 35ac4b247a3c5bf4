#pragma once
// The engine protocol: the seam between the cleanup engine and whatever
// drives it. The live engine and the preview engine implement it; the
// application model holds its engine as an Engine. Agents and paired
// machines reach the live engine only through AgentEngine (src/agent).
//
// Every operation is asynchronous: the caller co_awaits it from any coroutine,
// and the engine serialises its own state (the live engine on its strands).
// Operations that can be refused return Result<T, EngineError>; the others
// cannot fail. Every returned record is the caller's own copy.

#include "model/DiskStatus.hpp"
#include "model/EngineError.hpp"
#include "model/Facilities.hpp"
#include "model/FleetSummary.hpp"
#include "model/Plan.hpp"
#include "model/ProcessSample.hpp"
#include "model/SpotScan.hpp"
#include "model/StatusSnapshot.hpp"
#include "platform/Result.hpp"

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace bw {

template <class T>
using EngineResult = Result<T, EngineError>;

class Engine {
public:
    virtual ~Engine() = default;

    // --- status, scans, plans and approvals ---

    virtual asio::awaitable<DiskStatus> diskStatus() = 0;
    // The spots the engine knows, as rows of its catalog.
    virtual asio::awaitable<std::vector<SpotInfo>> spots() = 0;
    // Scans the named spots (absent: every spot), joining a scan already
    // running, and returns their fresh scans. An identifier that is no spot
    // fails with unknownSpot. When the awaiting coroutine is cancelled the
    // wait ends the way Asio reports cancellation.
    virtual asio::awaitable<EngineResult<std::vector<SpotScan>>>
    scan(std::optional<std::vector<std::string>> spotIDs) = 0;
    virtual asio::awaitable<std::optional<SpotScan>> lastScan(std::string spotID) = 0;
    // A new plan from the current scans of the named spots, limited to the
    // listed items when given; nothing is moved yet.
    virtual asio::awaitable<EngineResult<Plan>> makePlan(Principal principal, std::vector<std::string> spotIDs,
                                                         std::optional<std::vector<std::string>> itemIDs,
                                                         CleanAction action,
                                                         std::optional<std::string> requestedBy) = 0;
    // An agent's plan now waits for the user; returns its status after the request.
    virtual asio::awaitable<EngineResult<PlanStatus>> requestApproval(std::string planID) = 0;
    virtual asio::awaitable<std::vector<Plan>> pendingApprovals() = 0;
    // Absent when the plan is not known.
    virtual asio::awaitable<std::optional<PlanStatus>> planStatus(std::string planID) = 0;
    virtual asio::awaitable<std::vector<ProcessSample>> processes() = 0;
    // Newest first, at most limit entries.
    virtual asio::awaitable<std::vector<JournalEntry>> history(int limit) = 0;
    // The spots, their last scans, the history and the plan statuses that
    // explain it (StatusSnapshot.hpp) in one trip: what a status refresh
    // shows beside the disk, read at one moment of the engine's state.
    virtual asio::awaitable<StatusSnapshot> statusSnapshot(StatusRequest request) = 0;
    // This machine's summary for its paired machines, carrying the label.
    virtual asio::awaitable<FleetSummary> fleetSummary(std::string label) = 0;
    // Default: nothing known (every field absent).
    virtual asio::awaitable<BackupStatus> backupStatus();
    // Which facilities this machine has. Default: every one (a sample machine).
    virtual asio::awaitable<Facilities> facilities();

    // --- what only the user, through the interface, may do ---
    // A plan for the interface's own review, kept until released. Default:
    // makePlan with principal gui, no requester, its result unchanged.
    virtual asio::awaitable<EngineResult<Plan>> makeReviewPlan(std::vector<std::string> spotIDs,
                                                               std::optional<std::vector<std::string>> itemIDs,
                                                               CleanAction action);
    // The review was dismissed. Default: nothing.
    virtual asio::awaitable<void> releaseReviewPlan(std::string planID);
    // Approves a plan waiting for approval and applies it; returns the status after applying.
    virtual asio::awaitable<EngineResult<PlanStatus>> approve(std::string planID) = 0;
    virtual asio::awaitable<EngineResult<PlanStatus>> deny(std::string planID) = 0;
    // Applies the interface's own confirmed plan without an approval step.
    virtual asio::awaitable<EngineResult<PlanStatus>> apply(std::string planID) = 0;
    // Puts the entry's item back where it was; returns the entry afterwards.
    virtual asio::awaitable<EngineResult<JournalEntry>> putBack(std::string entryID) = 0;
    // Puts it back into a folder the user chose (a local path). Default:
    // refused with actionNotAllowed "A different destination is unavailable.".
    // An engine that overrides only one putBack adds `using Engine::putBack;`.
    virtual asio::awaitable<EngineResult<JournalEntry>> putBack(std::string entryID, std::string destination);
};

} // namespace bw
