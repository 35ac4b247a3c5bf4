#pragma once
// AgentEngine: the operations of the cleanup engine that a coding agent (over
// the agent socket) or a paired machine (through the fleet server) can reach,
// and no others: nothing approves, denies or applies a plan, puts an item
// back, moves an application or records anything. The agent request handler
// calls the engine only through this interface; the adapter over the live
// engine implements it.
//
// Every operation is a coroutine; only scan, makePlan and requestApproval
// can fail, and only with an EngineError.

#include "model/BWSettings.hpp"
#include "model/DiskStatus.hpp"
#include "model/EngineError.hpp"
#include "model/Facilities.hpp"
#include "model/FleetSummary.hpp"
#include "model/Plan.hpp"
#include "model/ProcessSample.hpp"
#include "model/SpotScan.hpp"
#include "platform/Result.hpp"
#include "system/Fix.hpp"
#include "system/InstalledApp.hpp"
#include "system/MaintenanceEvent.hpp"
#include "system/ProcessMonitor.hpp"
#include "system/UpdateReport.hpp"

#include <asio/awaitable.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bw {

class AgentEngine {
public:
    template <class T>
    using Async = asio::awaitable<T>;
    template <class T>
    using Failable = asio::awaitable<Result<T, EngineError>>;
    using IDs = std::vector<std::string>;

    virtual ~AgentEngine() = default;

    virtual Async<DiskStatus> diskStatus() = 0;
    // The catalog with its roots as `settings` place them: the request's
    // own copy, so that one request reads the settings once.
    virtual Async<std::vector<SpotInfo>> spots(BWSettings settings) = 0;
    // Absent: every spot.
    virtual Failable<std::vector<SpotScan>> scan(std::optional<IDs> spotIDs) = 0;
    virtual Async<std::optional<SpotScan>> lastScan(std::string spotID) = 0;
    // Every rule is decided under `settings`, the request's own copy.
    virtual Failable<Plan> makePlan(Principal principal, IDs spotIDs, std::optional<IDs> itemIDs, CleanAction action,
                                    std::optional<std::string> requestedBy, BWSettings settings) = 0;
    virtual Failable<PlanStatus> requestApproval(std::string planID) = 0;
    // The plan as an agent may see it; absent for a plan the engine does not know.
    virtual Async<std::optional<PlanStatus>> planStatus(std::string planID) = 0;
    virtual Async<BackupStatus> backupStatus() = 0;
    // Which facilities this machine has; the default (every one) suits a sample machine.
    virtual Async<Facilities> facilities() { co_return Facilities::all(); }
    virtual Async<std::vector<ProcessSample>> processes() = 0;
    // With sizes, never refreshing the inventory.
    virtual Async<ApplicationsInventory> installedApps() = 0;
    // The last stored update report; no check is started.
    virtual Async<std::optional<UpdateReport>> cachedUpdates() = 0;
    // Absent when the fix history cannot be read.
    virtual Async<std::optional<std::map<Fix, MaintenanceEvent>>> latestFixes() = 0;
    virtual Async<ProcessSnapshot> processSnapshot() = 0;
    // Newest first.
    virtual Async<std::vector<JournalEntry>> history(int limit) = 0;
    // False when the journal could not be opened: the history, and plans not
    // held in memory, cannot be read (an empty answer would be a false one).
    // Fixed for the engine's life.
    virtual bool historyReadable() const { return true; }
};

} // namespace bw
