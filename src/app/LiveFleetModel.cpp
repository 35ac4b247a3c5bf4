/*
 * Carries the interface's fleet requests to the poller, the pairing store and the summary server,
 * and brings the answers back to the interface thread. Pairing work goes through runPairing on the
 * worker pool, started from the event executor. Peer snapshots travel from the poller through a
 * forwarding coroutine into a stream that the model holds strongly and the coroutine only weakly.
 * The settings given to configure() switch the server and also decide whether pairingCode() may
 * make a code and still show it at the end.
 */
#include "app/LiveFleetModel.hpp"

#include "agent/AgentEngineFacade.hpp"
#include "app/PairingFailure.hpp"
#include "fleet/FleetClient.hpp"
#include "fleet/FleetKeys.hpp"
#include "fleet/FleetPairingCode.hpp"
#include "fleet/FleetServer.hpp"
#include "model/AppInfo.hpp"
#include "platform/Offload.hpp"

#include <QPointer>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <type_traits>

namespace bw {
namespace {

constexpr const char* settingsChanged = "Sharing settings changed. Create a new pairing code.";

// One pairing-store call on the worker pool; its failure becomes the user error.
template <class T>
asio::awaitable<Result<T, FleetError>> runPairing(std::shared_ptr<FleetPairing> pairing, asio::any_io_executor workers,
                                                  std::function<Result<T, FleetPairingFailure>(FleetPairing&)> work) {
    // Holds the store itself, so work already on the pool can finish after the model is gone.
    auto blocking = [pairing, work] { return work(*pairing); };
    auto pending = offload<Result<T, FleetPairingFailure>>(workers, std::move(blocking), asio::use_awaitable);
    Result<T, FleetPairingFailure> outcome = co_await std::move(pending);
    if (!outcome) co_return fail(userError(outcome.error()));
    // A void result has no value to move out, so success is built anew.
    if constexpr (std::is_void_v<T>) {
        co_return Result<void, FleetError>();
    } else {
        co_return std::move(*outcome);
    }
}

// Hands every snapshot of the poller's observer to the stream until the
// poller or the stream is gone.
asio::awaitable<void> forward(std::shared_ptr<FleetPeerUpdates> updates, std::weak_ptr<FleetModel::PeerStream> stream) {
    for (;;) {
        auto waiting = updates->next();
        std::optional<FleetPeerUpdates::Snapshot> snapshot = co_await std::move(waiting);
        // Locked only after the wait, so a coroutine waiting for a snapshot does not keep an
        // abandoned stream alive. It notices that the stream is gone when the next snapshot
        // arrives.
        auto target = stream.lock();
        if (!snapshot || !target || target->isFinished()) co_return;
        target->put(std::move(*snapshot));
    }
}

// Subscribes to the poller (whose first snapshot is the current one) and
// keeps forwarding on the event world.
asio::awaitable<Result<void, NoError>> subscribe(std::shared_ptr<FleetPoller> poller,
                                                 std::weak_ptr<FleetModel::PeerStream> stream) {
    auto subscribing = poller->updates();
    std::shared_ptr<FleetPeerUpdates> updates = co_await std::move(subscribing);
    auto executor = co_await asio::this_coro::executor;
    // Detached, because forwarding goes on long after the subscription is complete; awaiting it
    // here would hold back the caller's completion until the forwarding ended.
    asio::co_spawn(executor, forward(std::move(updates), std::move(stream)), asio::detached);
    co_return Result<void, NoError>();
}

asio::awaitable<Result<void, NoError>> pollNow(std::shared_ptr<FleetPoller> poller) {
    auto polling = poller->pollNow();
    co_await std::move(polling);
    co_return Result<void, NoError>();
}

} // namespace

LiveFleetParts LiveFleetModel::standard(std::shared_ptr<AgentEngineFacade> engine, asio::any_io_executor events,
                                        asio::any_io_executor workers, std::shared_ptr<SharingStream> sharing) {
    LiveFleetParts parts;
    const std::string support = AppInfo::supportDirectory();
    // One key store serves pairing, the client and the server.
    auto keys = std::make_shared<FleetKeys>();
    parts.pairing = std::make_shared<FleetPairing>(keys, support);
    auto client = std::make_shared<FleetClient>(keys, workers);
    // The poller gets the same pairing store that add() and remove() change.
    parts.poller = FleetPoller::make(events, parts.pairing, std::move(client), FleetPoller::Options());
    FleetServer::Options options;
    options.settings = [] { return BWSettings::load(); };
    options.summary = [engine](std::string label) { return engine->fleetSummary(std::move(label)); };
    options.keys = keys;
    options.replayDirectory = support;
    // The stream is a QObject of the interface thread; put() is safe from the server's strand.
    options.sharingStatusChanged = [sharing](FleetSharingStatus status) { sharing->put(std::move(status)); };
    options.workers = workers;
    // On this side only the three closures below hold the server, so they must be kept for as long
    // as it is to be driven.
    auto server = FleetServer::make(events, std::move(options));
    // Queued, never awaited: the interface thread does not wait for the strand.
    parts.server = {[server] { server->requestStart(); }, [server] { server->requestStop(); },
                    [server] { server->refresh(); }};
    return parts;
}

LiveFleetModel::LiveFleetModel(std::shared_ptr<AgentEngineFacade> engine, asio::any_io_executor events,
                               asio::any_io_executor workers)
    : events_(events), workers_(workers), sharing_(std::make_shared<SharingStream>()) {
    // Runs after the initializers because the server's status callback captures sharing_, which
    // must exist by then.
    LiveFleetParts parts = standard(std::move(engine), events, workers, sharing_);
    poller_ = std::move(parts.poller);
    pairing_ = std::move(parts.pairing);
    server_ = std::move(parts.server);
}

LiveFleetModel::LiveFleetModel(LiveFleetParts parts, std::shared_ptr<SharingStream> sharing,
                               asio::any_io_executor events, asio::any_io_executor workers)
    : events_(std::move(events)), workers_(std::move(workers)), sharing_(std::move(sharing)),
      poller_(std::move(parts.poller)), pairing_(std::move(parts.pairing)), server_(std::move(parts.server)) {}

template <class T>
void LiveFleetModel::pairingOperation(std::function<Result<T, FleetPairingFailure>(FleetPairing&)> work,
                                      QObject* context, Done<T> done) {
    // Copies are captured instead of the model, so an operation in flight does not depend on the
    // model's lifetime.
    auto pairing = pairing_;
    auto workers = workers_;
    callCore<T, FleetError>(
        events_, context, [pairing, workers, work] { return runPairing<T>(pairing, workers, work); }, std::move(done));
}

void LiveFleetModel::updates(QObject* context, Completion<std::shared_ptr<PeerStream>, NoError> done) {
    // A finished stream, or one only this list still holds, is done with.
    std::erase_if(streams_,
                  [](const std::shared_ptr<PeerStream>& held) { return held.use_count() == 1 || held->isFinished(); });
    auto stream = std::make_shared<PeerStream>();
    streams_.push_back(stream);
    auto poller = poller_;
    // The pending completion holds a second strong reference, so another updates() call cannot
    // drop this stream before it is handed out. Nothing makes the first snapshot wait for that
    // moment, so a receiver should call take() once as well as listen for changed().
    std::weak_ptr<PeerStream> weak = stream;
    callCore<void, NoError>(
        events_, context, [poller, weak] { return subscribe(poller, weak); },
        [stream, done = std::move(done)](Result<void, NoError>) { done(stream); });
}

// Starts the watching only; the server is started by configure() when sharing turns on.
void LiveFleetModel::start(QObject* context, Finished done) {
    poller_->start();
    deliverLater<void, NoError>(context, std::move(done), {});
}

// Leaves settings_ as it is, so a later configure() with sharing still on sees no change and does
// not start the server again.
void LiveFleetModel::stop() {
    if (server_.stop) server_.stop();
    poller_->stop();
}

void LiveFleetModel::setForeground(bool foreground, QObject* context, Finished done) {
    poller_->setForeground(foreground);
    deliverLater<void, NoError>(context, std::move(done), {});
}

void LiveFleetModel::refresh(QObject* context, Finished done) {
    // The completion follows the request, not the checks; checkNow() is the call that waits for
    // them.
    poller_->requestAll(true);
    deliverLater<void, NoError>(context, std::move(done), {});
}

void LiveFleetModel::checkNow(QObject* context, Finished done) {
    auto poller = poller_;
    callCore<void, NoError>(
        events_, context, [poller] { return pollNow(poller); }, std::move(done));
}

void LiveFleetModel::readers(QObject* context, Done<std::vector<FleetReader>> done) {
    pairingOperation<std::vector<FleetReader>>([](FleetPairing& p) { return p.listReaders(); }, context,
                                               std::move(done));
}

void LiveFleetModel::configure(const BWSettings& settings) {
    // The old values must be read before the assignment below. That assignment writes into the
    // shared record instead of replacing it, which is how a pending pairingCode() sees the change.
    // The first call compares with a default BWSettings.
    const bool wasSharing = settings_->fleetSharing();
    const std::int64_t oldPort = settings_->fleetPort();
    *settings_ = settings;
    // A sharing change wins over a port change: going from off to on with a new port calls start
    // alone. With sharing on before and after, a new port calls refresh; with it off both times, a
    // new port calls nothing.
    if (wasSharing != settings.fleetSharing()) {
        const auto& change = settings.fleetSharing() ? server_.start : server_.stop;
        // Given parts may leave a switch function empty, and calling an empty std::function would
        // throw.
        if (change) change();
    } else if (settings.fleetSharing() && settings.fleetPort() != oldPort) {
        if (server_.refresh) server_.refresh();
    }
}

void LiveFleetModel::add(std::string code, std::string label, QObject* context, Done<void> done) {
    auto poller = poller_;
    pairingOperation<FleetPeer>(
        [code = std::move(code), label = std::move(label)](FleetPairing& p) { return p.acceptInvite(code, label); },
        context,
        [poller, done = std::move(done)](Result<FleetPeer, FleetError> accepted) {
            // Unlike remove(), a failed add asks for no checks. The request sits in the
            // completion, so it is also skipped when the context has gone, even if the peer was
            // stored.
            if (!accepted) {
                done(fail(accepted.error()));
                return;
            }
            poller->requestAll(true);
            done(Result<void, FleetError>());
        });
}

void LiveFleetModel::remove(std::string peerID, QObject* context, Done<void> done) {
    auto poller = poller_;
    pairingOperation<void>([peerID = std::move(peerID)](FleetPairing& p) { return p.removePeer(peerID); }, context,
                           [poller, done = std::move(done)](Result<void, FleetError> removed) {
                               // Whatever the peer list holds now is checked, after a failure too.
                               poller->requestAll(false);
                               done(std::move(removed));
                           });
}

void LiveFleetModel::pairingCode(QObject* context, Done<std::string> done) {
    // Refused before the store is touched, so no reader key is made while sharing is off.
    if (!settings_->fleetSharing()) {
        deliverLater<std::string, FleetError>(context, std::move(done), fail(FleetError(PairingError::sharingOff())));
        return;
    }
    const std::string label = settings_->fleetLabel();
    const std::int64_t port = settings_->fleetPort();
    // Shares the live record rather than a copy, so the completion reads the settings as they are
    // then. Only sharing and the port are compared: a code made for port 7000 is dropped if the
    // port is 7001 by then, while a changed label does not matter.
    std::shared_ptr<const BWSettings> current = settings_;
    pairingOperation<std::string>(
        [label, port](FleetPairing& p) { return p.makeInvite(label, port); }, context,
        [current, port, pairing = pairing_, workers = workers_, events = events_, caller = QPointer<QObject>(context),
         done = std::move(done)](Result<std::string, FleetError> code) mutable {
            // A code made under settings that changed meanwhile is never
            // shown, and the reader key it made goes with it (should that
            // fail, the reader stays listed for the user to revoke).
            if (code && !(current->fleetSharing() && current->fleetPort() == port)) {
                // The reader's id is taken from the code itself, as the revocation needs it.
                auto dropped = FleetPairingCode::parse(*code);
                // Takes over done and ignores how the revocation went, so the user gets the same
                // sentence either way.
                auto voided = [done = std::move(done)](Result<void, FleetError>) {
                    done(fail(FleetError(FleetMessage{std::string(settingsChanged)})));
                };
                // Without an id there is nothing to revoke, and without the context no call can be
                // started for it.
                if (!dropped || !caller) return voided({});
                std::function<Result<void, FleetPairingFailure>(FleetPairing&)> revoke =
                    [id = dropped->id](FleetPairing& p) { return p.revokeReader(id); };
                // Calls runPairing directly with captured parts, since the model may be gone by
                // now.
                callCore<void, FleetError>(
                    events, caller.data(),
                    [pairing, workers, revoke] { return runPairing<void>(pairing, workers, revoke); },
                    std::move(voided));
                // done was moved into voided, so it must not be reached below.
                return;
            }
            // A store failure also arrives here, with its own sentence and without the settings
            // check.
            done(std::move(code));
        });
}

void LiveFleetModel::revoke(std::string readerID, QObject* context, Done<void> done) {
    pairingOperation<void>([readerID = std::move(readerID)](FleetPairing& p) { return p.revokeReader(readerID); },
                           context, std::move(done));
}

} // namespace bw
