#pragma once
// AgentEngineFacade: the only door from a coding agent (the agent socket) or
// a paired machine (the fleet server) to the live engine. It forwards to the
// engine and applies the rules of AgentEngineRules on the caller's copies:
// report-only spots come back unselectable, history leaves out iCloud-shared
// spots, only a local agent's plan reaches the engine, and the installed
// applications are always listed with sizes and without a refresh. Nothing
// here approves, denies or applies a plan, puts anything back, moves an
// application, starts a backup or records anything.
//
// It holds nothing but the engine, so any number of callers may use it at
// once; every operation hops onto the engine's actors.

#include "agent/AgentEngine.hpp"

#include <memory>
#include <string>

namespace bw {

class LiveEngine;

class AgentEngineFacade final : public AgentEngine {
public:
    explicit AgentEngineFacade(std::shared_ptr<LiveEngine> engine);

    Async<DiskStatus> diskStatus() override;
    Async<std::vector<SpotInfo>> spots(BWSettings settings) override;
    Failable<std::vector<SpotScan>> scan(std::optional<IDs> spotIDs) override;
    Async<std::optional<SpotScan>> lastScan(std::string spotID) override;
    Failable<Plan> makePlan(Principal principal, IDs spotIDs, std::optional<IDs> itemIDs, CleanAction action,
                            std::optional<std::string> requestedBy, BWSettings settings) override;
    Failable<PlanStatus> requestApproval(std::string planID) override;
    // The plan as an agent may see it.
    Async<std::optional<PlanStatus>> planStatus(std::string planID) override;
    Async<BackupStatus> backupStatus() override;
    Async<Facilities> facilities() override;
    Async<std::vector<ProcessSample>> processes() override;
    Async<ApplicationsInventory> installedApps() override;
    Async<std::optional<UpdateReport>> cachedUpdates() override;
    Async<std::optional<std::map<Fix, MaintenanceEvent>>> latestFixes() override;
    Async<ProcessSnapshot> processSnapshot() override;
    Async<std::vector<JournalEntry>> history(int limit) override;
    bool historyReadable() const override;
    // This machine's summary for the fleet server.
    Async<FleetSummary> fleetSummary(std::string label);

private:
    const std::shared_ptr<LiveEngine> engine_;
};

} // namespace bw
