/*
 * Checks the listed peers on a schedule, keeps the last known status of each and streams snapshots
 * to observers. The poller's state belongs to one strand: public calls post or await a step there,
 * and the methods ending in "Here" expect to run on it. A request or a timer wake reloads the peer
 * list and starts fetches on the general executor; their results return to the strand in
 * finished(), which updates the state, publishes it and sets the next wake. Handlers hold the
 * poller weakly, so pending work does not keep it alive.
 */
#include "fleet/FleetPoller.hpp"

#include "engine/OnStrand.hpp"
#include "fleet/FleetClient.hpp"
#include "fleet/FleetKeys.hpp"

#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>

namespace bw {

// --- the change stream ---

std::optional<FleetPeerUpdates::Snapshot> FleetPeerUpdates::take() {
    std::lock_guard<std::mutex> hold(mutex_);
    auto value = std::move(pending_);
    // Moving from an optional leaves it engaged, so without the reset the same snapshot would seem
    // to be pending again.
    pending_.reset();
    return value;
}

// Gives the pending snapshot at once or waits for the next one; nothing means the stream has
// ended. waiter_ has room for one handler, so a stream needs a single reader that awaits one call
// at a time.
asio::awaitable<std::optional<FleetPeerUpdates::Snapshot>> FleetPeerUpdates::next() {
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<Snapshot>)>(
        [this](auto handler) {
            // The handler can only be moved, while deliver is copied into waiter_, so the copies
            // share it.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto deliver = [shared](std::optional<Snapshot> value) {
                auto executor = asio::get_associated_executor(*shared);
                // Posting resumes the reader on its own executor instead of inside put() or
                // finish().
                asio::post(executor, [shared, value = std::move(value)]() mutable { (*shared)(std::move(value)); });
            };
            std::unique_lock<std::mutex> hold(mutex_);
            // A snapshot still pending when the stream finishes is delivered first; the call after
            // it gets nothing.
            if (pending_ || finished_) {
                auto value = std::move(pending_);
                pending_.reset();
                hold.unlock();
                deliver(std::move(value));
                return;
            }
            waiter_ = deliver;
        },
        asio::use_awaitable);
}

// Hands the snapshot to a waiting reader or keeps it as the pending one, replacing what was there.
// After three puts without a next(), the reader gets only the third, so a slow reader builds up no
// queue.
void FleetPeerUpdates::put(Snapshot snapshot) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (finished_) return;
    if (auto waiter = std::move(waiter_)) {
        // A moved-from function has no guaranteed value, so it is cleared to keep the same handler
        // from being called twice.
        waiter_ = nullptr;
        hold.unlock();
        waiter(std::move(snapshot));
        return;
    }
    pending_ = std::move(snapshot);
}

void FleetPeerUpdates::finish() {
    std::unique_lock<std::mutex> hold(mutex_);
    finished_ = true;
    if (auto waiter = std::move(waiter_)) {
        waiter_ = nullptr;
        hold.unlock();
        waiter(std::nullopt);
    }
}

// --- the poller ---

// One fetch as callers can await it; touched only on the strand.
struct FleetPoller::Task {
    bool done = false;
    // The result is to be ignored; waiters are released all the same.
    bool cancelled = false;
    std::vector<std::function<void()>> waiters;

    void complete() {
        // Set before the waiters run, so that one arriving later resumes at once. The list is
        // moved out first, so a waiter that reaches this task again can't disturb the loop.
        done = true;
        auto waiting = std::move(waiters);
        for (auto& waiter : waiting) waiter();
    }
};

// Handlers use weak_from_this(), which works only for an object owned by a shared_ptr, so pollers
// are made here.
std::shared_ptr<FleetPoller> FleetPoller::make(asio::any_io_executor executor, PeersSource peers, Fetch fetch,
                                               Options options) {
    return std::shared_ptr<FleetPoller>(
        new FleetPoller(std::move(executor), std::move(peers), std::move(fetch), std::move(options)));
}

std::shared_ptr<FleetPoller> FleetPoller::make(asio::any_io_executor executor, std::shared_ptr<FleetPairing> pairing,
                                               std::shared_ptr<FleetClient> client, Options options) {
    PeersSource peers = [pairing] { return pairing->peers(); };
    Fetch fetch = [client](FleetPeer peer) { return client->summary(std::move(peer)); };
    return make(std::move(executor), std::move(peers), std::move(fetch), std::move(options));
}

// The first call decides the executor; later calls get the same poller and their argument has no
// effect.
std::shared_ptr<FleetPoller> FleetPoller::shared(asio::any_io_executor executor) {
    static std::mutex mutex;
    static std::shared_ptr<FleetPoller> poller;
    std::lock_guard<std::mutex> hold(mutex);
    if (!poller) {
        auto pairing = std::make_shared<FleetPairing>(std::make_shared<FleetKeys>(), "");
        auto client = std::make_shared<FleetClient>(std::make_shared<FleetKeys>(), executor);
        poller = make(executor, std::move(pairing), std::move(client), Options());
    }
    return poller;
}

FleetPoller::FleetPoller(asio::any_io_executor executor, PeersSource peers, Fetch fetch, Options options)
    : executor_(executor), strand_(asio::make_strand(executor)), peers_(std::move(peers)), fetch_(std::move(fetch)),
      clock_(options.clock ? std::move(options.clock) : FleetPollerClock::boot()),
      wallClock_(std::move(options.wallClock)), monitorPath_(options.monitorPath) {}

FleetPoller::~FleetPoller() {
    // Nothing of this poller runs any more: every handler holds it weakly.
    if (timer_) timer_->cancel();
    // Only marks the tasks. The completion handler of each fetch holds its task separately and
    // still releases the waiters once the fetch ends.
    for (auto& entry : attempts_) entry.second.task->cancelled = true;
    for (auto& entry : superseded_) entry.second.task->cancelled = true;
    // Readers waiting in next() get the end of the stream instead of waiting forever.
    for (auto& observer : observers_)
        if (auto live = observer.lock()) live->finish();
}

template <class F>
void FleetPoller::post(F step) {
    // A step that comes up after the poller is gone is dropped.
    asio::post(strand_, [weak = weak_from_this(), step = std::move(step)]() mutable {
        if (auto self = weak.lock()) step(*self);
    });
}

double FleetPoller::retryDelay(int misses) {
    static constexpr double delays[] = {5, 10, 20, 40, 60};
    // One miss waits 5 seconds and three wait 20. The clamp keeps the index between 0 and
    // maxMisses - 1, so the table needs an entry for each count up to maxMisses.
    return delays[std::clamp(misses, 1, maxMisses) - 1];
}

void FleetPoller::start() {
    post([](FleetPoller& self) { self.startHere(); });
}

void FleetPoller::stop() {
    post([](FleetPoller& self) { self.stopHere(); });
}

void FleetPoller::pathChanged() {
    // Fetches begun before the change may be stuck on the old path, so they are replaced rather
    // than joined.
    post([](FleetPoller& self) { self.requestAllHere(true); });
}

void FleetPoller::setForeground(bool foreground) {
    post([foreground](FleetPoller& self) {
        if (foreground == self.foreground_) return;
        self.foreground_ = foreground;
        // Coming to the foreground checks the peers now; leaving it only works out the next wake
        // again with the other interval.
        if (foreground) self.requestAllHere(false);
        else self.schedule();
    });
}

void FleetPoller::requestAll(bool replacingInFlight) {
    post([replacingInFlight](FleetPoller& self) { self.requestAllHere(replacingInFlight); });
}

// Each awaitable below is made in its own statement and then awaited: GCC 12
// destroys non-trivial temporaries of a co_await expression twice.

asio::awaitable<std::vector<FleetPeerStatus>> FleetPoller::snapshot() {
    // The step uses this directly, so the caller must keep the poller alive until the await is
    // over.
    auto step = [this] { return snapshotHere(); };
    auto pending = onStrand(strand_, step);
    co_return co_await std::move(pending);
}

asio::awaitable<std::optional<std::vector<FleetPeerStatus>>> FleetPoller::status() {
    auto step = [this] { return statusHere(); };
    auto pending = onStrand(strand_, step);
    co_return co_await std::move(pending);
}

asio::awaitable<std::shared_ptr<FleetPeerUpdates>> FleetPoller::updates() {
    // Registering and the first put are one step on the strand, so no change falls between them
    // and the first next() has a snapshot ready. observers_ holds the stream weakly: it lasts as
    // long as the caller keeps it.
    auto step = [this] {
        auto stream = std::make_shared<FleetPeerUpdates>();
        observers_.push_back(stream);
        stream->put(snapshotHere());
        return stream;
    };
    auto pending = onStrand(strand_, step);
    co_return co_await std::move(pending);
}

asio::awaitable<void> FleetPoller::pollNow() {
    auto step = [this] { return requestAllHere(false); };
    auto pending = onStrand(strand_, step);
    const auto tasks = co_await std::move(pending);
    // The fetches are already running, so awaiting them in turn takes about as long as the
    // slowest, not their sum. A task that is done by its turn resumes straight away.
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        auto waiting = waitFor(tasks[i]);
        co_await std::move(waiting);
    }
}

asio::awaitable<void> FleetPoller::waitFor(const std::shared_ptr<Task>& task) {
    // The task is looked at on the strand; the waiter resumes on its own executor.
    auto initiation = [this, &task](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto resume = [shared] {
            auto executor = asio::get_associated_executor(*shared);
            asio::post(executor, [shared] { (*shared)(); });
        };
        // Testing done and adding the waiter are one step on the strand, so a completion can't
        // slip in between and leave the waiter asleep. The task is copied because this handler
        // runs later.
        asio::post(strand_, [task = task, resume] {
            if (task->done) resume();
            else task->waiters.push_back(resume);
        });
    };
    auto pending = asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation, asio::use_awaitable);
    co_await std::move(pending);
}

// If the fetch throws, co_spawn still passes a default-made value beside the exception, which the
// optional provides. Both parameters are taken by value so that they live in the coroutine across
// its suspensions.
asio::awaitable<std::optional<FleetPoller::Outcome>> FleetPoller::runFetch(Fetch fetch, FleetPeer peer) {
    auto pending = fetch(std::move(peer));
    Outcome outcome = co_await std::move(pending);
    co_return outcome;
}

// --- on the strand ---

void FleetPoller::startHere() {
    if (started_) return;
    started_ = true;
    if (monitorPath_) {
        auto watcher = NetworkChangeWatcher::start(strand_, [weak = weak_from_this()] {
            // A notice may still arrive after stop(), so started_ is tested again.
            auto self = weak.lock();
            if (self && self->started_) self->requestAllHere(true);
        });
        // Without the routing socket the poller still polls on its schedule.
        if (watcher) monitor_ = std::move(*watcher);
    }
    // The first round starts at once, and requestAllHere sets the timer itself.
    requestAllHere(false);
}

// Ends the timer and the fetches but keeps states_, so snapshots still show the last known status.
// pollNow() works on a stopped poller too; schedule() then sets no timer.
void FleetPoller::stopHere() {
    if (monitor_) monitor_->stop();
    monitor_.reset();
    started_ = false;
    if (timer_) timer_->cancel();
    timer_.reset();
    for (auto& entry : attempts_) cancel(entry.second);
    for (auto& entry : superseded_) cancel(entry.second);
    attempts_.clear();
    superseded_.clear();
    checkAgain_.clear();
}

// Releases the waiters now rather than when the network gives up. The fetch itself may run on, and
// the flag makes its late result count for nothing.
void FleetPoller::cancel(Attempt& attempt) {
    attempt.task->cancelled = true;
    attempt.task->complete();
}

std::vector<std::shared_ptr<FleetPoller::Task>> FleetPoller::requestAllHere(bool replacingInFlight) {
    std::vector<std::shared_ptr<Task>> tasks;
    if (!loadPeers()) {
        // No fetch starts without a readable list, but a running poller still needs a wake to try
        // again.
        schedule();
        return tasks;
    }
    // Walks a copy, so the loop does not depend on order_ staying unchanged while checks start.
    for (const std::string& id : std::vector<std::string>(order_))
        if (auto task = checkPeer(id, replacingInFlight)) tasks.push_back(std::move(task));
    schedule();
    return tasks;
}

double FleetPoller::interval() const { return foreground_ ? foregroundInterval : backgroundInterval; }

bool FleetPoller::inFlight(const std::string& id) const { return attempts_.contains(id); }

// Gives no time for a peer that is unknown or in flight, and the present for one not checked yet.
// Otherwise the time counts from the last check: checked at 100 with two misses, a peer is due at
// 110.
std::optional<double> FleetPoller::dueTime(const std::string& id) const {
    auto found = states_.find(id);
    if (found == states_.end() || inFlight(id)) return std::nullopt;
    const State& state = found->second;
    if (!state.checkedAt) return clock_->now();
    return *state.checkedAt + (state.misses == 0 ? interval() : retryDelay(state.misses));
}

// One timer serves all peers and is set for the earliest due time. It has to be set anew after a
// change to the states, the attempts or the interval.
void FleetPoller::schedule() {
    if (timer_) timer_->cancel();
    timer_.reset();
    if (!started_) return;
    std::optional<double> wake;
    for (const std::string& id : order_)
        if (auto due = dueTime(id)) wake = wake ? std::min(*wake, *due) : *due;
    // With no peers, or with all of them in flight, the wake still comes after one interval, so
    // that the list is read again.
    if (!wake) wake = clock_->now() + interval();
    timer_ = clock_->wakeAt(strand_, *wake, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->pollDuePeers();
    });
}

void FleetPoller::pollDuePeers() {
    if (!started_) return;
    if (loadPeers()) {
        const double now = clock_->now();
        for (const std::string& id : std::vector<std::string>(order_)) {
            // Peers in flight have no due time, so fetchPeer can't start a second fetch beside a
            // current one here.
            auto due = dueTime(id);
            if (due && *due <= now) fetchPeer(id);
        }
    }
    schedule();
}

// Only error, issue and timing change, so the summary and last-seen time of the last success stay
// visible.
void FleetPoller::countMiss(State& state, FleetClientError error) {
    const int misses = state.misses + 1;
    state.misses = std::min(misses, maxMisses);
    // Uses the count before the cap, while the stored count stops at maxMisses and with it the
    // retry delay.
    state.status.stale = misses >= staleAfter;
    state.status.error = std::string(fleetStatusCode(error));
    state.status.issue = fleetIssue(error);
    state.checkedAt = clock_->now();
}

std::optional<std::vector<FleetPeerStatus>> FleetPoller::statusHere() {
    // Loads only if the list has not been read yet; afterwards the outcome of the latest load
    // answers. loadPeers() sets the flag on both of its paths, so reading it below is valid.
    if (!listReadable_) loadPeers();
    if (!*listReadable_) return std::nullopt;
    return snapshotHere();
}

bool FleetPoller::loadPeers() {
    // Kept for comparison, so that observers hear only of loads that change something.
    const auto previous = snapshotHere();
    auto listed = peers_();
    listReadable_ = listed.ok();
    if (!listed) {
        // An unreadable list counts as a miss for each known peer, which also moves its due time
        // ahead; otherwise the timer would fire again at once. Peers in flight are left to their
        // own result.
        for (const std::string& id : order_) {
            auto found = states_.find(id);
            if (found != states_.end() && !inFlight(id))
                countMiss(found->second, FleetClientError::unavailablePeerList);
        }
        if (snapshotHere() != previous) publish();
        return false;
    }
    std::vector<FleetPeer> peers;
    std::set<std::string> seen;
    // If an id is listed twice, the first entry wins.
    for (auto& peer : *listed)
        if (seen.insert(peer.id).second) peers.push_back(std::move(peer));
    order_.clear();
    for (const auto& peer : peers) order_.push_back(peer.id);

    // The ids are collected first because discard() erases from states_, which would invalidate
    // the iterator of this loop.
    std::vector<std::string> gone;
    for (const auto& entry : states_)
        if (!seen.contains(entry.first)) gone.push_back(entry.first);
    for (const std::string& id : gone) discard(id);

    for (const auto& peer : peers) {
        auto found = states_.find(peer.id);
        if (found != states_.end() && found->second.status.peer == peer) continue;
        if (found != states_.end() && found->second.status.peer.host == peer.host &&
            found->second.status.peer.port == peer.port) {
            found->second.status.peer = peer; // only the label changed
            continue;
        }
        // A new host or port makes the old status meaningless and starts the peer afresh.
        // Discarding also cancels its fetch, so an answer from the old place can't land in the new
        // state.
        if (found != states_.end()) discard(peer.id);
        State state;
        state.status.peer = peer;
        states_[peer.id] = std::move(state);
    }
    if (snapshotHere() != previous) publish();
    return true;
}

// The id is used after the first erase, so it must not refer to a key inside these maps.
void FleetPoller::discard(const std::string& id) {
    states_.erase(id);
    if (auto found = attempts_.find(id); found != attempts_.end()) {
        cancel(found->second);
        attempts_.erase(found);
    }
    if (auto found = superseded_.find(id); found != superseded_.end()) {
        cancel(found->second);
        superseded_.erase(found);
    }
    checkAgain_.erase(id);
}

// An idle peer gets a new fetch, and a running one is joined unless it is to be replaced.
// Replacing moves it to superseded_ and starts another, so a peer has at most two fetches running.
std::shared_ptr<FleetPoller::Task> FleetPoller::checkPeer(const std::string& id, bool replacingInFlight) {
    if (auto current = attempts_.find(id); current != attempts_.end()) {
        if (!replacingInFlight) return current->second.task;
        if (superseded_.contains(id)) {
            // Both places are taken, so the wish is noted and finished() acts on it when either
            // fetch ends.
            checkAgain_.insert(id);
            return current->second.task;
        }
        superseded_[id] = std::move(current->second); // still running; its result will count for nothing
        attempts_.erase(current);
    }
    checkAgain_.erase(id);
    return fetchPeer(id);
}

std::shared_ptr<FleetPoller::Task> FleetPoller::fetchPeer(const std::string& id) {
    auto found = states_.find(id);
    if (found == states_.end()) return nullptr;
    // The token tells this attempt from others for the same peer. The wall-clock time is for
    // display, the other clock for working out due times.
    Attempt attempt{++nextToken_, wallClock_(), clock_->now(), std::make_shared<Task>()};
    const std::uint64_t token = attempt.token;
    auto task = attempt.task;
    attempts_[id] = std::move(attempt);
    // The fetch runs outside the strand, and its completion is posted back there before it touches
    // any state.
    asio::co_spawn(executor_, runFetch(fetch_, found->second.status.peer),
                   [weak = weak_from_this(), strand = strand_, id, token, task](std::exception_ptr error,
                                                                                std::optional<Outcome> outcome) {
                       asio::post(strand, [weak, id, token, task, error, outcome = std::move(outcome)]() mutable {
                           auto self = weak.lock();
                           if (self && !task->cancelled) {
                               // An exception is treated like a peer that can't be reached, so it
                               // counts as an ordinary miss.
                               Outcome result = (error || !outcome) ? Outcome(fail(FleetClientError::unreachable))
                                                                    : std::move(*outcome);
                               self->finished(id, token, std::move(result));
                           }
                           // Comes after finished(), so callers of pollNow() find the new status
                           // in place. A cancelled task is done already and is not completed
                           // twice.
                           if (!task->done) task->complete();
                       });
                   });
    return task;
}

void FleetPoller::finished(const std::string& id, std::uint64_t token, Outcome result) {
    // A superseded result is dropped, but its end frees the second place. A noted wish can then
    // replace the current fetch through checkPeer().
    if (auto old = superseded_.find(id); old != superseded_.end() && old->second.token == token) {
        superseded_.erase(old);
        if (checkAgain_.contains(id)) {
            checkPeer(id, true);
            schedule();
        }
        return;
    }
    auto current = attempts_.find(id);
    auto state = states_.find(id);
    // The result counts only if its token is that of the current attempt and the peer is still
    // known.
    if (current == attempts_.end() || current->second.token != token || state == states_.end()) return;
    const Attempt attempt = std::move(current->second);
    // Erased before the rest, because dueTime() and checkPeer() take an entry here as a fetch in
    // flight.
    attempts_.erase(current);
    FleetPeerStatus& status = state->second.status;
    status.lastTried = attempt.started;
    if (!result) {
        countMiss(state->second, result.error());
    } else {
        state->second.misses = 0;
        status.lastSeen = wallClock_();
        status.stale = false;
        status.summary = std::move(*result);
        status.error.reset();
        status.issue.reset();
        // Counted from the start of the fetch, so slow answers don't stretch the rhythm: started
        // at 100 and answered at 103, the next check is due one interval after 100. A miss counts
        // from its end instead.
        state->second.checkedAt = attempt.startTime;
    }
    publish();
    // Starts the noted check before scheduling, so that schedule() sees the peer as in flight and
    // does not plan a wake for it.
    if (checkAgain_.erase(id)) fetchPeer(id);
    schedule();
}

// Follows the order of the peer list, not that of the ids in states_.
std::vector<FleetPeerStatus> FleetPoller::snapshotHere() const {
    std::vector<FleetPeerStatus> out;
    for (const std::string& id : order_)
        if (auto found = states_.find(id); found != states_.end()) out.push_back(found->second.status);
    return out;
}

void FleetPoller::publish() {
    const auto snapshot = snapshotHere();
    // Streams dropped by their readers are cleared out here, so observers_ does not grow with each
    // stream ever opened.
    std::erase_if(observers_, [](const std::weak_ptr<FleetPeerUpdates>& o) { return o.expired(); });
    for (auto& observer : observers_)
        if (auto live = observer.lock()) live->put(snapshot);
}

} // namespace bw
