/*
 * Gives each engine call a constant answer, with no disk, process or stored state behind it, so
 * tests can compare whole replies as text. The constructor builds the chain from the inside out:
 * engine double, request handler, then the server that passes it each line from the socket.
 * Whether the server came up is kept in started_, which a test has to check before it makes calls.
 * The destructor takes the chain down in a fixed order.
 */
#include "MCPAgentFixture.hpp"

namespace bw::test {

AgentEngine::Async<DiskStatus> MCPFixtureEngine::diskStatus() {
    DiskStatus status;
    status.volume.name = "Fixture HD";
    status.volume.capacity = 500'000'000'000;
    status.volume.available = 120'000'000'000;
    status.volume.freeNow = 100'000'000'000;
    status.volume.sampledAt = Date::fromEpoch(1'780'000'000);
    co_return status;
}

AgentEngine::Async<std::vector<SpotInfo>> MCPFixtureEngine::spots(BWSettings) {
    SpotInfo caches;
    caches.id = "dev.node";
    caches.spotClass = SpotClass::regenerable;
    SpotInfo downloads;
    downloads.id = "downloads.old";
    downloads.spotClass = SpotClass::review;
    co_return std::vector<SpotInfo>{caches, downloads};
}

AgentEngine::Failable<std::vector<SpotScan>> MCPFixtureEngine::scan(std::optional<IDs>) {
    co_return std::vector<SpotScan>{};
}

AgentEngine::Async<std::optional<SpotScan>> MCPFixtureEngine::lastScan(std::string) { co_return std::nullopt; }

// No plan ever comes out of this double, which fits requestApproval: there every ID is unknown, so
// "p1" is refused as an unknown plan.
AgentEngine::Failable<Plan> MCPFixtureEngine::makePlan(Principal, IDs, std::optional<IDs>, CleanAction,
                                                       std::optional<std::string>, BWSettings) {
    co_return fail(EngineError::actionNotAllowed("fixture"));
}

AgentEngine::Failable<PlanStatus> MCPFixtureEngine::requestApproval(std::string planID) {
    co_return fail(EngineError::unknownPlan(planID));
}

AgentEngine::Async<std::optional<PlanStatus>> MCPFixtureEngine::planStatus(std::string) { co_return std::nullopt; }

AgentEngine::Async<BackupStatus> MCPFixtureEngine::backupStatus() { co_return BackupStatus{}; }

// The processes tool's expected reply is built from these values, so changing one breaks that
// comparison.
AgentEngine::Async<std::vector<ProcessSample>> MCPFixtureEngine::processes() {
    ProcessSample sample;
    sample.pid = 4242;
    sample.name = "node";
    sample.cpuPercent = 12.5;
    sample.memoryBytes = 1'000'000;
    sample.startedAt = Date::fromEpoch(1'780'000'000);
    sample.runningSeconds = 60;
    sample.bundleID = "org.example.node";
    co_return std::vector<ProcessSample>{sample};
}

AgentEngine::Async<ApplicationsInventory> MCPFixtureEngine::installedApps() { co_return ApplicationsInventory{}; }

AgentEngine::Async<std::optional<UpdateReport>> MCPFixtureEngine::cachedUpdates() { co_return std::nullopt; }

AgentEngine::Async<std::optional<std::map<Fix, MaintenanceEvent>>> MCPFixtureEngine::latestFixes() {
    co_return std::map<Fix, MaintenanceEvent>{};
}

AgentEngine::Async<ProcessSnapshot> MCPFixtureEngine::processSnapshot() { co_return ProcessSnapshot{}; }

AgentEngine::Async<std::vector<JournalEntry>> MCPFixtureEngine::history(int) { co_return std::vector<JournalEntry>{}; }

// socket_ is built from home_, so home_ has to stay declared before it.
MCPAgentFixture::MCPAgentFixture() : socket_(home_ / "support/agent.sock") {
    BWSettings settings;
    settings.setAgentAccess(AgentAccess::statusAndPlans);
    rpc_ = std::make_shared<AgentRPC>(std::make_shared<MCPFixtureEngine>(), [settings] { return settings; });
    // The handler holds its own shared pointer to the request handler, so a call still running
    // cannot outlive it.
    server_ = AgentServer::make(pool_.get_executor(), socket_, [rpc = rpc_](std::string line, AgentPeer peer) {
        return rpc->reply(std::move(line), std::move(peer));
    });
    started_ = server_->start().ok();
}

MCPAgentFixture::~MCPAgentFixture() {
    // Stopping comes first because join waits for the pool's outstanding work, and a server still
    // listening would keep it waiting.
    server_->stop();
    pool_.join();
}

} // namespace bw::test
