/*
 * Operations are lazy coroutines that await their counterpart in the live engine and hand back its
 * result, while historyReadable answers directly. Rules apply on either side of that await: a
 * plan's principal is judged before the engine is asked, whereas scans and history are edited
 * after they arrive, on values the coroutine owns. The bodies reach the engine through a member
 * pointer that is never tested for null, so the adapter needs a real engine and must outlive every
 * operation still running.
 */
#include "agent/AgentEngineFacade.hpp"

#include "agent/AgentEngineRules.hpp"
#include "engine/LiveEngine.hpp"

namespace bw {

AgentEngineFacade::AgentEngineFacade(std::shared_ptr<LiveEngine> engine) : engine_(std::move(engine)) {}

AgentEngine::Async<DiskStatus> AgentEngineFacade::diskStatus() { co_return co_await engine_->diskStatus(); }

AgentEngine::Async<std::vector<SpotInfo>> AgentEngineFacade::spots(BWSettings settings) {
    co_return co_await engine_->spots(std::move(settings));
}

AgentEngine::Failable<std::vector<SpotScan>> AgentEngineFacade::scan(std::optional<IDs> spotIDs) {
    auto scans = co_await engine_->scan(std::move(spotIDs));
    // A failure leaves here with the engine's own error, because the loop below dereferences the
    // result and needs a list to edit.
    if (!scans) co_return fail(scans.error());
    for (SpotScan& scan : *scans) AgentEngineRules::reportOnly(scan);
    co_return std::move(*scans);
}

AgentEngine::Async<std::optional<SpotScan>> AgentEngineFacade::lastScan(std::string spotID) {
    auto scan = co_await engine_->lastScan(std::move(spotID));
    // The stored scan gets the same edit as a fresh one; without it, an item that scan returns as
    // unselectable could come back selectable here.
    if (scan) AgentEngineRules::reportOnly(*scan);
    co_return scan;
}

AgentEngine::Failable<Plan> AgentEngineFacade::makePlan(Principal principal, IDs spotIDs, std::optional<IDs> itemIDs,
                                                        CleanAction action, std::optional<std::string> requestedBy,
                                                        BWSettings settings) {
    // This runs before the first co_await, so a refused principal fails without reaching the
    // engine's state.
    if (auto allowed = AgentEngineRules::planPrincipal(principal); !allowed) co_return fail(allowed.error());
    co_return co_await engine_->state().makePlan(principal, std::move(spotIDs), std::move(itemIDs), action,
                                                 std::move(requestedBy), false, std::move(settings));
}

AgentEngine::Failable<PlanStatus> AgentEngineFacade::requestApproval(std::string planID) {
    co_return co_await engine_->requestApproval(std::move(planID));
}

AgentEngine::Async<std::optional<PlanStatus>> AgentEngineFacade::planStatus(std::string planID) {
    co_return co_await engine_->agentPlanStatus(std::move(planID));
}

AgentEngine::Async<BackupStatus> AgentEngineFacade::backupStatus() { co_return co_await engine_->backupStatus(); }

AgentEngine::Async<Facilities> AgentEngineFacade::facilities() { co_return co_await engine_->facilities(); }

AgentEngine::Async<std::vector<ProcessSample>> AgentEngineFacade::processes() {
    co_return co_await engine_->processes();
}

AgentEngine::Async<ApplicationsInventory> AgentEngineFacade::installedApps() {
    co_return co_await engine_->installedApps(true, false);
}

AgentEngine::Async<std::optional<UpdateReport>> AgentEngineFacade::cachedUpdates() {
    co_return co_await engine_->cachedUpdates();
}

AgentEngine::Async<std::optional<std::map<Fix, MaintenanceEvent>>> AgentEngineFacade::latestFixes() {
    co_return co_await engine_->latestFixes();
}

AgentEngine::Async<ProcessSnapshot> AgentEngineFacade::processSnapshot() {
    co_return co_await engine_->processSnapshot();
}

AgentEngine::Async<std::vector<JournalEntry>> AgentEngineFacade::history(int limit) {
    // The filter runs after the engine has applied the limit, so a short list does not mean the
    // history is exhausted: 20 entries of which 3 are shared come back as 17.
    co_return AgentEngineRules::withoutSharedSpots(co_await engine_->history(limit));
}

bool AgentEngineFacade::historyReadable() const { return engine_->journalReadable(); }

AgentEngine::Async<FleetSummary> AgentEngineFacade::fleetSummary(std::string label) {
    co_return co_await engine_->fleetSummary(std::move(label));
}

} // namespace bw
