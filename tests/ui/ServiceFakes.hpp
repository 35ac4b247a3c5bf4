#pragma once
// Counting stand-ins for what the application's services drive: an agent
// server that holds its socket folder's lock from start to stop (so a start
// before the stop has finished fails the way the real one does), and a fleet
// model that records each call and answers at once; and an engine that lists
// plans awaiting approval.

#include "../app/ScriptedEngine.hpp"
#include "app/AgentServerControl.hpp"
#include "app/FleetModel.hpp"
#include "model/Plan.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace bw::test {

class CountingAgentServer final : public AgentServerControl {
public:
    std::vector<std::string> log;
    // When set, every start fails with it.
    std::optional<SocketError> failure;
    bool serving = false;

    Result<void, SocketError> start() override {
        log.push_back("start");
        if (serving) return fail(SocketError("lock-agent-folder", EWOULDBLOCK));
        if (failure) return fail(*failure);
        serving = true;
        return {};
    }
    void stop() override {
        log.push_back("stop");
        serving = false;
    }
    void turnOff() override {
        log.push_back("off");
        serving = false;
    }
};

class CountingFleet final : public FleetModel {
public:
    std::vector<std::string> log;
    std::vector<BWSettings> configured;
    std::shared_ptr<PeerStream> peers = std::make_shared<PeerStream>();
    std::shared_ptr<SharingStream> sharing = std::make_shared<SharingStream>();
    std::vector<FleetReader> readerList;

    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : log) n += c == call;
        return n;
    }

    void updates(QObject* context, Completion<std::shared_ptr<PeerStream>, NoError> done) override {
        log.push_back("updates");
        deliverLater<std::shared_ptr<PeerStream>, NoError>(context, std::move(done), peers);
    }
    std::shared_ptr<SharingStream> sharingUpdates() override {
        log.push_back("sharingUpdates");
        return sharing;
    }
    void start(QObject* context, Finished done) override {
        log.push_back("start");
        deliverLater<void, NoError>(context, std::move(done), {});
    }
    void stop() override { log.push_back("stop"); }
    void setForeground(bool, QObject* context, Finished done) override {
        deliverLater<void, NoError>(context, std::move(done), {});
    }
    void refresh(QObject* context, Finished done) override {
        deliverLater<void, NoError>(context, std::move(done), {});
    }
    void checkNow(QObject* context, Finished done) override {
        deliverLater<void, NoError>(context, std::move(done), {});
    }
    void readers(QObject* context, Done<std::vector<FleetReader>> done) override {
        log.push_back("readers");
        deliverLater<std::vector<FleetReader>, FleetError>(context, std::move(done), readerList);
    }
    void configure(const BWSettings& settings) override {
        log.push_back("configure");
        configured.push_back(settings);
    }
    void add(std::string, std::string, QObject* context, Done<void> done) override {
        deliverLater<void, FleetError>(context, std::move(done), {});
    }
    void remove(std::string, QObject* context, Done<void> done) override {
        deliverLater<void, FleetError>(context, std::move(done), {});
    }
    void pairingCode(QObject* context, Done<std::string> done) override {
        deliverLater<std::string, FleetError>(context, std::move(done), std::string("bw1:"));
    }
    void revoke(std::string, QObject* context, Done<void> done) override {
        deliverLater<void, FleetError>(context, std::move(done), {});
    }
};

// The scripted engine with a list of plans awaiting approval.
class PendingEngine final : public ScriptedEngine {
public:
    std::vector<Plan> pending;

    asio::awaitable<std::vector<Plan>> pendingApprovals() override {
        calls.push_back("pendingApprovals");
        co_return pending;
    }
};

} // namespace bw::test
