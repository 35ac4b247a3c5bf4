#pragma once
// FleetPoller: keeps one status per paired machine current. An actor: its
// state is touched only on its strand, and every public call first hops
// there (the fire-and-forget ones in the order they were made).
//
// It reads the peer list, fetches each due peer (every 15 s in the
// foreground, 60 s in the background, from the start of one fetch to the
// start of the next; after failures 5, 10, 20, 40 and then 60 s after each
// failure), marks a peer stale at its third miss in a row, refetches every
// peer on a network change (the running fetch is superseded, not cancelled:
// its result counts for nothing) and hands each new snapshot to its
// observers, each of which holds only the newest one it has not read.
// Due times are on the injected clock (by default CLOCK_BOOTTIME); the dates
// the user sees are wall-clock dates. A stopped poller answers requests but
// schedules nothing; `shared()` is never started by itself.
//
// The functions marked "on the strand" are the actor's own steps.

#include "fleet/FleetClientError.hpp"
#include "fleet/FleetPairing.hpp"
#include "fleet/FleetPollerClock.hpp"
#include "fleet/NetworkChangeWatcher.hpp"
#include "model/FleetSummary.hpp"
#include "platform/Date.hpp"
#include "platform/Result.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw {

class FleetClient;

// A change stream of snapshots that keeps only the newest value not yet
// read. The poller writes; one consumer reads. Dropping the last reference
// ends the observation.
class FleetPeerUpdates {
public:
    using Snapshot = std::vector<FleetPeerStatus>;

    // The newest snapshot not read yet, without waiting.
    std::optional<Snapshot> take();
    // Waits for a snapshot not read yet; nothing once the poller is gone.
    asio::awaitable<std::optional<Snapshot>> next();

    // The poller's side.
    void put(Snapshot snapshot);
    void finish();

private:
    std::mutex mutex_;
    std::optional<Snapshot> pending_;
    bool finished_ = false;
    std::function<void(std::optional<Snapshot>)> waiter_;
};

class FleetPoller : public std::enable_shared_from_this<FleetPoller> {
public:
    using Outcome = Result<FleetSummary, FleetClientError>;
    using PeersSource = std::function<Result<std::vector<FleetPeer>, FleetPairingFailure>()>;
    using Fetch = std::function<asio::awaitable<Outcome>(FleetPeer)>;

    static constexpr double foregroundInterval = 15;
    static constexpr double backgroundInterval = 60;
    static constexpr int maxMisses = 5;
    static constexpr int staleAfter = 3;

    struct Options {
        std::shared_ptr<FleetPollerClock> clock; // empty: CLOCK_BOOTTIME
        WallClock wallClock = systemWallClock();
        bool monitorPath = true;
    };

    // A fetch whose task went away is an outcome that counts as unreachable.
    static std::shared_ptr<FleetPoller> make(asio::any_io_executor executor, PeersSource peers, Fetch fetch,
                                             Options options);
    // Over a pairing store and a client.
    static std::shared_ptr<FleetPoller> make(asio::any_io_executor executor, std::shared_ptr<FleetPairing> pairing,
                                             std::shared_ptr<FleetClient> client, Options options);
    // The process-wide poller, built on first use over the default support
    // folder and the desktop's key store, on `executor` (the first caller's).
    static std::shared_ptr<FleetPoller> shared(asio::any_io_executor executor);
    ~FleetPoller();
    FleetPoller(const FleetPoller&) = delete;
    FleetPoller& operator=(const FleetPoller&) = delete;

    static double retryDelay(int misses);

    void start();
    void stop();
    void pathChanged();
    void setForeground(bool foreground);
    // Checks every listed peer, superseding fetches in flight only when
    // `replacingInFlight`.
    void requestAll(bool replacingInFlight = false);

    asio::awaitable<std::vector<FleetPeerStatus>> snapshot();
    // The snapshot as an answer about the paired machines: the list is read
    // first when it never was; nothing while it cannot be read (damaged,
    // too large, unreadable), which no empty list may stand for.
    asio::awaitable<std::optional<std::vector<FleetPeerStatus>>> status();
    // A new observer; its first value is the current snapshot.
    asio::awaitable<std::shared_ptr<FleetPeerUpdates>> updates();
    // Checks every peer and returns when those fetches have ended.
    asio::awaitable<void> pollNow();

private:
    struct Task;
    struct State {
        FleetPeerStatus status;
        int misses = 0;
        std::optional<double> checkedAt;
    };
    struct Attempt {
        std::uint64_t token = 0;
        Date started;
        double startTime = 0;
        std::shared_ptr<Task> task;
    };
    using Strand = asio::strand<asio::any_io_executor>;

    FleetPoller(asio::any_io_executor executor, PeersSource peers, Fetch fetch, Options options);
    template <class F>
    void post(F step);
    static asio::awaitable<std::optional<Outcome>> runFetch(Fetch fetch, FleetPeer peer);
    asio::awaitable<void> waitFor(const std::shared_ptr<Task>& task);

    // --- on the strand ---
    void startHere();
    void stopHere();
    std::vector<std::shared_ptr<Task>> requestAllHere(bool replacingInFlight);
    double interval() const;
    std::optional<double> dueTime(const std::string& id) const;
    bool inFlight(const std::string& id) const;
    void schedule();
    void pollDuePeers();
    bool loadPeers();
    void discard(const std::string& id);
    std::shared_ptr<Task> checkPeer(const std::string& id, bool replacingInFlight);
    std::shared_ptr<Task> fetchPeer(const std::string& id);
    void finished(const std::string& id, std::uint64_t token, Outcome result);
    void countMiss(State& state, FleetClientError error);
    std::vector<FleetPeerStatus> snapshotHere() const;
    std::optional<std::vector<FleetPeerStatus>> statusHere();
    void publish();
    static void cancel(Attempt& attempt);

    asio::any_io_executor executor_;
    Strand strand_;
    PeersSource peers_;
    Fetch fetch_;
    std::shared_ptr<FleetPollerClock> clock_;
    WallClock wallClock_;
    bool monitorPath_;

    std::map<std::string, State> states_;
    std::vector<std::string> order_;
    std::optional<bool> listReadable_; // how the peer list read last time; nothing before the first read
    std::map<std::string, Attempt> attempts_;
    std::map<std::string, Attempt> superseded_;
    std::set<std::string> checkAgain_;
    std::vector<std::weak_ptr<FleetPeerUpdates>> observers_;
    bool started_ = false;
    std::shared_ptr<NetworkChangeWatcher> monitor_;
    std::shared_ptr<FleetPollerClock::Wake> timer_;
    bool foreground_ = false;
    std::uint64_t nextToken_ = 0;
};

} // namespace bw
