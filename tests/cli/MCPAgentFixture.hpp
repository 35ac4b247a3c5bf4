#pragma once
// A running agent server for the MCP tests: the real AgentServer and request
// handler on a Unix socket in a fresh folder, at the access level
// statusAndPlans, over an engine double with a fixed disk status, two spots
// and one process. Tool calls reach it through the real SocketTransport.

#include "agent/AgentEngine.hpp"
#include "agent/AgentRPC.hpp"
#include "agent/AgentServer.hpp"
#include "agent/SocketTransport.hpp"
#include "support/TempDir.hpp"

#include <asio/thread_pool.hpp>

#include <memory>
#include <string>

namespace bw::test {

class MCPFixtureEngine : public AgentEngine {
public:
    Async<DiskStatus> diskStatus() override;
    Async<std::vector<SpotInfo>> spots(BWSettings settings) override;
    Failable<std::vector<SpotScan>> scan(std::optional<IDs> spotIDs) override;
    Async<std::optional<SpotScan>> lastScan(std::string spotID) override;
    Failable<Plan> makePlan(Principal principal, IDs spotIDs, std::optional<IDs> itemIDs, CleanAction action,
                            std::optional<std::string> requestedBy, BWSettings settings) override;
    Failable<PlanStatus> requestApproval(std::string planID) override;
    Async<std::optional<PlanStatus>> planStatus(std::string planID) override;
    Async<BackupStatus> backupStatus() override;
    Async<std::vector<ProcessSample>> processes() override;
    Async<ApplicationsInventory> installedApps() override;
    Async<std::optional<UpdateReport>> cachedUpdates() override;
    Async<std::optional<std::map<Fix, MaintenanceEvent>>> latestFixes() override;
    Async<ProcessSnapshot> processSnapshot() override;
    Async<std::vector<JournalEntry>> history(int limit) override;
};

class MCPAgentFixture {
public:
    MCPAgentFixture();
    ~MCPAgentFixture();

    bool started() const { return started_; }
    const std::string& socketPath() const { return socket_; }
    SocketTransport transport() const { return SocketTransport(socket_); }

private:
    TempDir home_;
    std::string socket_;
    asio::thread_pool pool_{2};
    std::shared_ptr<AgentRPC> rpc_;
    std::shared_ptr<AgentServer> server_;
    bool started_ = false;
};

} // namespace bw::test
