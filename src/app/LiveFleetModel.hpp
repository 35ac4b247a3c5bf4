#pragma once
// The fleet model of the running application. It owns this machine's three
// fleet objects: the poller that watches the paired machines, the pairing
// store of the peer list and reader keys, and the summary server that shares
// this machine's status (started, stopped and rebound from the settings it is
// given). Every pairing-store operation runs on the worker pool, and every
// failure of one becomes one user sentence (app/PairingFailure.hpp). The
// pairing code is handed to the caller and never written anywhere else.
//
// Interface thread only; answers come later on that thread. The server's
// start and stop are queued on its strand, never awaited here.

#include "app/FleetModel.hpp"
#include "fleet/FleetPairing.hpp"
#include "fleet/FleetPoller.hpp"

#include <asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bw {

class AgentEngineFacade;

// The summary server as the model drives it.
struct FleetServerSwitch {
    std::function<void()> start;
    std::function<void()> stop;
    std::function<void()> refresh; // rebinds the listeners (a new port)
};

struct LiveFleetParts {
    std::shared_ptr<FleetPoller> poller;
    std::shared_ptr<FleetPairing> pairing;
    FleetServerSwitch server;
};

class LiveFleetModel final : public FleetModel {
public:
    // The real parts: the desktop's key store and the support folder, a fleet
    // client, and a summary server over `engine` that reads the stored
    // settings at every request and puts its states into `sharing`.
    static LiveFleetParts standard(std::shared_ptr<AgentEngineFacade> engine, asio::any_io_executor events,
                                   asio::any_io_executor workers, std::shared_ptr<SharingStream> sharing);

    // Over the real parts. `events` runs the fleet objects, `workers` the pairing store.
    LiveFleetModel(std::shared_ptr<AgentEngineFacade> engine, asio::any_io_executor events,
                   asio::any_io_executor workers);
    // Over given parts, whose server puts its states into `sharing`.
    LiveFleetModel(LiveFleetParts parts, std::shared_ptr<SharingStream> sharing, asio::any_io_executor events,
                   asio::any_io_executor workers);

    // The poller, for the agent server's fleet status.
    const std::shared_ptr<FleetPoller>& poller() const { return poller_; }
    // How many streams the model still holds (a look for tests).
    std::size_t heldStreams() const { return streams_.size(); }

    void updates(QObject* context, Completion<std::shared_ptr<PeerStream>, NoError> done) override;
    std::shared_ptr<SharingStream> sharingUpdates() override { return sharing_; }
    void start(QObject* context, Finished done) override;
    void stop() override;
    void setForeground(bool foreground, QObject* context, Finished done) override;
    void refresh(QObject* context, Finished done) override;
    void checkNow(QObject* context, Finished done) override;
    void readers(QObject* context, Done<std::vector<FleetReader>> done) override;
    void configure(const BWSettings& settings) override;
    void add(std::string code, std::string label, QObject* context, Done<void> done) override;
    void remove(std::string peerID, QObject* context, Done<void> done) override;
    void pairingCode(QObject* context, Done<std::string> done) override;
    void revoke(std::string readerID, QObject* context, Done<void> done) override;

private:
    // Runs `work` on the pairing store on the worker pool; a failure becomes its user error.
    template <class T>
    void pairingOperation(std::function<Result<T, FleetPairingFailure>(FleetPairing&)> work, QObject* context,
                          Done<T> done);

    asio::any_io_executor events_;
    asio::any_io_executor workers_;
    std::shared_ptr<SharingStream> sharing_;
    std::shared_ptr<FleetPoller> poller_;
    std::shared_ptr<FleetPairing> pairing_;
    FleetServerSwitch server_;
    // Shared with the pairing code's completion, which compares the settings
    // it was made under with those of its end.
    std::shared_ptr<BWSettings> settings_ = std::make_shared<BWSettings>();
    // The streams handed out and still in use, released with the model on
    // this thread; each new one drops those finished or given up.
    std::vector<std::shared_ptr<PeerStream>> streams_;
};

} // namespace bw
