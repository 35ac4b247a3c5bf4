/*
 * Listens on the machine's eligible addresses and answers one authenticated summary request per
 * connection. `updateBindings` matches the listeners to the settings and interfaces; a client then
 * passes through `acceptClients`, `receive`, validation, `requestSummary`, `deliverSummary`,
 * `send` and `write`, and `disconnect` ends it at any point. Server state is touched only on
 * `strand_`, while key and replay work runs on `authStrand_` and posts its result back. Callbacks
 * hold a weak server pointer and an id and look the connection up again, because either may be
 * gone by then.
 */
#include "fleet/FleetServer.hpp"

#include "engine/WaitOnStrand.hpp"
#include "fleet/FleetHTTPParser.hpp"
#include "model/BWJSON.hpp"
#include "model/FleetWireSummary.hpp"
#include "platform/Uptime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bw {

// One accepted client, owned by `connections_`. Asynchronous steps keep its id and not its
// address, so a late callback finds nothing instead of a dangling pointer.
struct FleetServer::Connection {
    Connection(asio::any_io_executor executor, int fd, Binding b)
        : socket(executor, fd), binding(std::move(b)), deadline(executor) {}

    asio::posix::stream_descriptor socket;
    Binding binding;
    asio::steady_timer deadline;
    std::optional<std::string> input = std::string(); // nothing once the request was taken
    // Set while the client waits for a sample; `summaryArrived` finds those to serve by it.
    std::optional<SummaryRequest> summary;
    std::shared_ptr<AuthJob> authJob;
    // Set by the first reply and not cleared again, so a connection carries at most one reply.
    bool writing = false;
    std::string output;
    std::size_t sent = 0;
};

namespace {

// Checked before the setting is narrowed to 16 bits, where 65537 would turn into port 1.
bool validPort(std::int64_t port) { return port >= 1 && port <= 65535; }

} // namespace

std::shared_ptr<FleetServer> FleetServer::make(asio::any_io_executor executor, Options options) {
    return std::shared_ptr<FleetServer>(new FleetServer(std::move(executor), std::move(options)));
}

// Without a separate worker executor the authentication work shares the server's executor, but
// still has its own strand, so its jobs run one at a time.
FleetServer::FleetServer(asio::any_io_executor executor, Options options)
    : executor_(executor), strand_(asio::make_strand(executor)),
      authStrand_(asio::make_strand(options.workers ? options.workers : executor)), options_(std::move(options)) {
    // Built from `options_`, since the parameter has been moved from by now.
    worker_ = std::make_shared<Worker>(
        Worker{options_.keys, FleetAuthenticator(*options_.keys, options_.replayDirectory), options_.wallClock});
}

FleetServer::~FleetServer() = default;

double FleetServer::uptime() const { return options_.uptime ? options_.uptime() : systemUptime(); }

// Gives 0 for a name that no interface has, which `updateBindings` takes as a reason to skip the
// address.
unsigned FleetServer::defaultInterfaceIndex(const std::string& name) { return ::if_nametoindex(name.c_str()); }

Result<std::string, EncodeError> FleetServer::encodeWireSummary(const FleetSummary& summary) {
    return BWJSON::encode(FleetWireSummary(summary));
}

Result<UniqueFd, SocketError> FleetServer::openListener(const FleetSocketAddress& address, unsigned index) {
    auto opened = address.open(index);
    if (!opened) return opened;
    UniqueFd fd = std::move(*opened);
    const int on = 1;
    // Lets the port be bound again while old connections on it are still in TIME_WAIT; without it
    // a quick restart could fail.
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return fail(SocketError("fleet-reuse-address"));
    // Keeps an IPv6 socket from also claiming the port for IPv4, which has listeners of its own.
    if (address.family() == AF_INET6 && ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0)
        return fail(SocketError("fleet-v6-only"));
    const auto raw = address.raw();
    if (::bind(fd.get(), raw.get(), raw.length) != 0) return fail(SocketError("fleet-listen"));
    if (::listen(fd.get(), listenBacklog) != 0) return fail(SocketError("fleet-listen"));
    return fd;
}

// --- lifecycle ---

void FleetServer::start() {
    waitOnStrand(strand_, [this] { startHere(); });
}

void FleetServer::stop() {
    waitOnStrand(strand_, [this] { stopHere(); });
}

// Queues a step on the strand without waiting for it. The weak pointer means that a queued step
// does not keep the server alive and is skipped once it is gone.
void FleetServer::later(void (FleetServer::*step)()) {
    asio::post(strand_, [weak = weak_from_this(), step] {
        if (auto self = weak.lock()) (self.get()->*step)();
    });
}

void FleetServer::requestStart() { later(&FleetServer::startHere); }

void FleetServer::requestStop() { later(&FleetServer::stopHere); }

void FleetServer::refresh() { later(&FleetServer::updateBindings); }

void FleetServer::pathChanged() { later(&FleetServer::checkAfterPathChange); }

FleetSharingStatus FleetServer::sharingStatus() {
    return waitOnStrand(strand_, [this] { return sharingStatus_; });
}

std::size_t FleetServer::connectionCount() {
    return waitOnStrand(strand_, [this] { return connections_.size(); });
}

void FleetServer::startHere() {
    // `timer_` doubles as the mark of a started server: a second start does nothing, and steps
    // that arrive after a stop see it empty.
    if (timer_) return;
    timer_ = std::make_unique<asio::steady_timer>(strand_);
    if (options_.monitorPath) {
        auto watcher = NetworkChangeWatcher::start(strand_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->checkAfterPathChange();
        });
        // Without the routing socket the periodic check still follows changes.
        if (watcher) monitor_ = std::move(*watcher);
    }
    armTimer();
    updateBindings();
}

// Repeats `updateBindings` at every check interval, so changes that nobody announced are still
// picked up.
void FleetServer::armTimer() {
    timer_->expires_after(options_.checkInterval);
    timer_->async_wait([weak = weak_from_this(), life = lifecycle_](std::error_code error) {
        auto self = weak.lock();
        // The lifecycle number matters after a quick stop and start: an old wait that had already
        // expired arrives without an error and finds a new `timer_`. Without the comparison it
        // would start a second chain of checks.
        if (!self || error || !self->timer_ || self->lifecycle_ != life) return;
        self->updateBindings();
        self->armTimer();
    });
}

void FleetServer::stopHere() {
    // Makes waits from before the stop, including the delayed path rechecks, recognise that they
    // are out of date.
    ++lifecycle_;
    if (monitor_) monitor_->stop();
    monitor_.reset();
    timer_.reset(); // cancels its wait; the server counts as stopped from here
    // The ids are copied first because `disconnect` erases from the map being walked.
    std::vector<ConnectionID> ids;
    for (const auto& entry : connections_) ids.push_back(entry.first);
    for (ConnectionID id : ids) disconnect(id);
    std::vector<Binding> bound;
    for (const auto& entry : listeners_) bound.push_back(entry.first);
    for (const Binding& binding : bound) unbind(binding);
    if (sharingStatus_ != FleetSharingStatus::off()) reportStatus(FleetSharingStatus::off());
}

// Checks at once and again after each configured delay, because interfaces and addresses may
// settle only some time after the change is announced.
void FleetServer::checkAfterPathChange() {
    if (!timer_) return;
    updateBindings();
    const std::uint64_t life = lifecycle_;
    for (auto delay : options_.pathRechecks) {
        auto recheck = std::make_shared<asio::steady_timer>(strand_, delay);
        // The handler holds its own timer; nothing else does, and a destroyed timer would cancel
        // the wait.
        recheck->async_wait([weak = weak_from_this(), life, recheck](std::error_code error) {
            auto self = weak.lock();
            if (!self || error || self->lifecycle_ != life) return;
            self->updateBindings();
        });
    }
}

// --- listeners ---

void FleetServer::updateBindings() {
    // Works out the wanted set of listeners, closes those outside it and opens those missing.
    // Unchanged listeners keep their sockets and clients. With sharing off or an unusable port the
    // wanted set stays empty, so every listener is closed.
    if (!timer_) return;
    const BWSettings settings = options_.settings();
    const bool sharing = settings.fleetSharing();
    const bool portUsable = validPort(settings.fleetPort());
    const auto port = static_cast<std::uint16_t>(portUsable ? settings.fleetPort() : 0);
    std::vector<Binding> wanted;
    bool hadCandidates = false;
    if (sharing && portUsable) {
        const auto all = options_.interfaces();
        auto candidates = TailnetInterfaces::eligible(all);
        if (options_.allowLoopbackForTests)
            for (const auto& address : all)
                if (address.interface == "lo") candidates.push_back(address);
        hadCandidates = !candidates.empty();
        for (const auto& candidate : candidates) {
            const unsigned index = options_.interfaceIndex(candidate.interface);
            // The interface can vanish between listing the addresses and looking up its index.
            if (index == 0) continue;
            Binding binding{candidate.interface, index, candidate.host, port};
            if (std::find(wanted.begin(), wanted.end(), binding) == wanted.end()) wanted.push_back(binding);
        }
    }
    std::vector<Binding> unwanted;
    for (const auto& entry : listeners_)
        if (std::find(wanted.begin(), wanted.end(), entry.first) == wanted.end()) unwanted.push_back(entry.first);
    // Closing comes before opening, so that an address and port held under an old interface index
    // are free when the new binding asks for them.
    for (const Binding& binding : unwanted) unbind(binding);
    for (const Binding& binding : wanted)
        if (!listeners_.contains(binding)) bind(binding);

    // With sharing on and no listener, a port of 0 or a failed bind gives waitingForListener,
    // while a valid port without any candidate address gives waitingForTailnet.
    FleetSharingStatus status;
    if (!listeners_.empty()) {
        std::vector<std::string> hosts;
        for (const auto& entry : listeners_) hosts.push_back(entry.first.host);
        // A listener exists here, so the list of hosts is not empty when the result is
        // dereferenced.
        status = FleetSharingStatus::listening(*TailnetInterfaces::shownHost(std::move(hosts)), port);
    } else if (sharing) {
        status = (!portUsable || hadCandidates) ? FleetSharingStatus::waitingForListener()
                                                : FleetSharingStatus::waitingForTailnet();
    }
    if (status != sharingStatus_) reportStatus(status);
}

// Called on the strand, so the callback holds up all other server steps until it returns.
void FleetServer::reportStatus(const FleetSharingStatus& status) {
    sharingStatus_ = status;
    if (options_.sharingStatusChanged) options_.sharingStatusChanged(status);
}

// A failure leaves no entry in `listeners_`, so the next `updateBindings` tries this binding
// again.
void FleetServer::bind(const Binding& binding) {
    auto address = FleetSocketAddress::make(binding.host, binding.port, options_.allowLoopbackForTests);
    if (!address) return;
    auto opened = options_.openBinding(*address, binding.index);
    if (!opened) return; // the status says that no listener could be opened
    auto socket = std::make_unique<asio::posix::stream_descriptor>(strand_);
    std::error_code error;
    // `opened` keeps ownership until `assign` has succeeded, so the descriptor is closed exactly
    // once on either path.
    socket->assign(opened->get(), error);
    if (error) return;
    opened->release();
    // The id tells this listener from an earlier one with an equal binding, whose wait may still
    // complete. Connections draw from the same counter.
    const std::uint64_t id = ++nextID_;
    listeners_[binding] = Listener{id, std::move(socket)};
    armListener(binding, id);
}

void FleetServer::armListener(const Binding& binding, std::uint64_t id) {
    listeners_.at(binding).socket->async_wait(
        asio::posix::stream_descriptor::wait_read, [weak = weak_from_this(), binding, id](std::error_code error) {
            auto self = weak.lock();
            if (!self) return;
            auto found = self->listeners_.find(binding);
            if (found == self->listeners_.end() || found->second.id != id) return; // a replaced listener
            if (error) {
                // The wait was cancelled by closing the socket in `unbind`, which has done the
                // cleanup already.
                if (error == asio::error::operation_aborted) return;
                // A broken listening socket: drop it; the next check binds again.
                self->unbind(binding);
                return;
            }
            // A wait reports readiness once, so the listener is armed again after each batch.
            // Clients left in the backlog by the batch limit make the next wait complete at once.
            self->acceptClients(binding);
            if (auto again = self->listeners_.find(binding); again != self->listeners_.end() && again->second.id == id)
                self->armListener(binding, id);
        });
}

// Closes the listener and every client that came in through it. `binding` must not refer to the
// key inside `listeners_`: erasing the entry destroys that key before the loop below compares
// against it, so callers pass a copy.
void FleetServer::unbind(const Binding& binding) {
    if (auto found = listeners_.find(binding); found != listeners_.end()) {
        std::error_code ignored;
        found->second.socket->close(ignored);
        listeners_.erase(found);
    }
    std::vector<ConnectionID> accepted;
    for (const auto& [id, connection] : connections_)
        if (connection->binding == binding) accepted.push_back(id);
    for (ConnectionID id : accepted) disconnect(id);
}

// --- connections ---

void FleetServer::acceptClients(const Binding& binding) {
    const int listening = listeners_.at(binding).socket->native_handle();
    // The limit keeps a burst of clients from holding the strand; an empty backlog ends the loop
    // earlier.
    for (int attempt = 0; attempt < maxAcceptsPerEvent; ++attempt) {
        UniqueFd fd(::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) return;
        // Read again for each client, because a listener can outlast a settings change until the
        // next `updateBindings`.
        const BWSettings settings = options_.settings();
        if (!settings.fleetSharing() || settings.fleetPort() != binding.port || connections_.size() >= maxConnections)
            continue; // closed at once, without a reply
        const ConnectionID id = ++nextID_;
        auto connection = std::make_unique<Connection>(strand_, fd.get(), binding);
        // Given up only once the connection owns the descriptor; if construction threw, `fd` would
        // still close it.
        fd.release();
        // One deadline covers the whole exchange and is not extended by progress, so a client that
        // sends a byte now and then is still cut off.
        connection->deadline.expires_after(options_.connectionTimeout);
        connection->deadline.async_wait([weak = weak_from_this(), id](std::error_code error) {
            if (error) return;
            if (auto self = weak.lock()) self->disconnect(id);
        });
        connections_.emplace(id, std::move(connection));
        armReader(id);
    }
}

// The pointer is good only until the next call that may disconnect this client.
FleetServer::Connection* FleetServer::find(ConnectionID id) {
    auto found = connections_.find(id);
    return found == connections_.end() ? nullptr : found->second.get();
}

void FleetServer::armReader(ConnectionID id) {
    armWait(id, asio::posix::stream_descriptor::wait_read, &FleetServer::receive);
}

void FleetServer::armWriter(ConnectionID id) {
    armWait(id, asio::posix::stream_descriptor::wait_write, &FleetServer::write);
}

// Waits until the connection's socket is ready in the given direction, then
// runs the step; an error closes the connection, a stopped server does nothing.
void FleetServer::armWait(ConnectionID id, asio::posix::stream_descriptor::wait_type direction,
                          void (FleetServer::*step)(ConnectionID)) {
    Connection* connection = find(id);
    if (!connection) return;
    connection->socket.async_wait(direction, [weak = weak_from_this(), id, step](std::error_code error) {
        auto self = weak.lock();
        // An aborted wait comes from `disconnect`, so nothing is left to close.
        if (!self || error == asio::error::operation_aborted) return;
        if (error) {
            self->disconnect(id);
            return;
        }
        ((*self).*step)(id);
    });
}

void FleetServer::receive(ConnectionID id) {
    Connection* connection = find(id);
    if (!connection) return;
    // The setting is read at each step, so turning sharing off also ends exchanges already under
    // way.
    if (!options_.settings().fleetSharing()) {
        disconnect(id);
        return;
    }
    char buffer[readChunk];
    const ssize_t n = ::recv(connection->socket.native_handle(), buffer, sizeof buffer, 0);
    // Readiness can be spurious or the call interrupted; neither says anything about the client,
    // so the wait is simply repeated.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        armReader(id);
        return;
    }
    if (n <= 0 || !connection->input) { // failed, closed, or more after the request
        disconnect(id);
        return;
    }
    connection->input->append(buffer, static_cast<std::size_t>(n));
    // Parses everything received so far from the beginning: a request that arrives in three pieces
    // is parsed three times and is complete only at the third.
    auto parsed = FleetHTTPParser::parse(*connection->input);
    if (std::holds_alternative<FleetHTTPParser::More>(parsed)) {
        armReader(id);
        return;
    }
    connection->input.reset();
    // Reading goes on after the request only to notice the client leaving or sending more. Either
    // one disconnects it and cancels its pending work.
    armReader(id);
    if (auto* failure = std::get_if<FleetHTTPParser::Failure>(&parsed)) {
        send(failure->response, id);
        return;
    }
    auto request = std::get<FleetHTTPRequest>(std::move(parsed));
    // The request is moved into the job, which may outlive the connection.
    authenticate<FleetAuthenticator::Validation>(
        id,
        [request = std::move(request)](Worker& worker) {
            return worker.authenticator.validate(request, worker.wallClock);
        },
        [id](FleetServer& server, FleetAuthenticator::Validation validation) {
            if (auto* rejected = std::get_if<FleetAuthenticator::Rejected>(&validation)) {
                server.send(rejected->response, id);
                return;
            }
            auto& accepted = std::get<FleetAuthenticator::Accepted>(validation);
            server.requestSummary(id, std::move(accepted.id), std::move(accepted.key), std::move(accepted.nonce));
        });
}

// Runs `work` on `authStrand_`, where it may use the worker's keys and authenticator, and then
// `finished` on the server's strand. `finished` is not called if the connection ended in between.
template <class R>
void FleetServer::authenticate(ConnectionID id, std::function<R(Worker&)> work,
                               std::function<void(FleetServer&, R)> finished) {
    Connection* connection = find(id);
    if (!connection) return;
    if (authJobs_ > maxAuthJobs) {
        send(FleetHTTPResponse(503, "busy"), id);
        return;
    }
    // Counts jobs queued or running, including those whose client has left, until their result is
    // back on the strand.
    ++authJobs_;
    auto job = std::make_shared<AuthJob>();
    connection->authJob = job;
    asio::post(authStrand_, [weak = weak_from_this(), strand = strand_, worker = worker_, job, id,
                             work = std::move(work), finished = std::move(finished)]() mutable {
        bool cancelled = false;
        {
            // `disconnect` sets the flag from the other strand, hence the lock. A job cancelled
            // after this check runs to its end, and its result is dropped below.
            std::lock_guard<std::mutex> hold(job->lock);
            cancelled = job->cancelled;
        }
        std::optional<R> result;
        if (!cancelled) result.emplace(work(*worker));
        // Posted even for a cancelled job, since the count is lowered only there.
        asio::post(strand, [weak, id, result = std::move(result), finished = std::move(finished)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            --self->authJobs_;
            Connection* connection = self->find(id);
            if (!result || !connection) return;
            // Cleared before `finished`, which can start the connection's next job through
            // `deliverSummary`; clearing it afterwards would lose the handle that `disconnect`
            // needs to cancel that job.
            connection->authJob.reset();
            finished(*self, std::move(*result));
        });
    });
}

// Answers from the cached sample while it is fresh, and otherwise joins the running sample or
// starts one. However many readers ask at once, only one sample runs.
void FleetServer::requestSummary(ConnectionID id, std::string keyID, std::string key, std::string nonce) {
    Connection* connection = find(id);
    if (!connection) return;
    const std::string label = options_.settings().fleetLabel();
    // Stored before the cache is looked at, because `deliverSummary` takes the request from here.
    connection->summary = SummaryRequest{std::move(keyID), std::move(key), std::move(nonce), label};
    if (cached_ && cached_->until > uptime()) {
        deliverSummary(cached_->summary, id);
        return;
    }
    if (sampleInProgress_) return; // served when the running request ends
    sampleInProgress_ = true;
    // The sample completes on `executor_`, outside the strand, so its result is posted back. An
    // exception is passed on as an empty result: `sampleInProgress_` has to be cleared then too,
    // or no later request could start a sample.
    asio::co_spawn(executor_, options_.summary(label),
                   [weak = weak_from_this(), strand = strand_](std::exception_ptr error, FleetSummary summary) {
                       std::optional<FleetSummary> arrived;
                       if (!error) arrived = std::move(summary);
                       asio::post(strand, [weak, arrived = std::move(arrived)]() mutable {
                           if (auto self = weak.lock()) self->summaryArrived(std::move(arrived));
                       });
                   });
}

void FleetServer::summaryArrived(std::optional<FleetSummary> summary) {
    sampleInProgress_ = false;
    // Collected first, because serving or dropping a client can erase it from the map.
    std::vector<ConnectionID> waiting;
    for (const auto& [id, connection] : connections_)
        if (connection->summary) waiting.push_back(id);
    // A failure is not cached, so the next request starts a new sample.
    if (!summary) {
        // The source failed: those waiting get no answer rather than a stale one.
        for (ConnectionID id : waiting) disconnect(id);
        return;
    }
    cached_ = Cached{*summary, uptime() + summaryLifetime};
    for (ConnectionID id : waiting) deliverSummary(*summary, id);
}

// Tells whether the settings still allow this reply: sharing on, the port the client came in on
// and, if given, the label it was promised.
bool FleetServer::stillWanted(const Connection& connection, const std::string* label) const {
    const BWSettings settings = options_.settings();
    return settings.fleetSharing() && settings.fleetPort() == connection.binding.port &&
           (!label || settings.fleetLabel() == *label);
}

void FleetServer::deliverSummary(const FleetSummary& summary, ConnectionID id) {
    Connection* connection = find(id);
    if (!connection || !connection->summary) return;
    // Taken out of the connection, so a later sample does not serve the same request again.
    SummaryRequest request = std::move(*connection->summary);
    connection->summary.reset();
    if (!stillWanted(*connection, &request.label)) {
        disconnect(id);
        return;
    }
    const std::string account = "reader:" + request.keyID;
    authenticate<bool>(
        id,
        [account, keyID = request.keyID, key = request.key](Worker& worker) {
            // The key is read again because the reader may have been removed or given a new key
            // while the sample ran. An unreadable store, a missing key and a different key all end
            // in the 401 below.
            auto stored = worker.keys->key(account);
            if (!stored || !*stored || **stored != key) return false;
            (void)worker.keys->markReaderUsed(keyID); // the label is a courtesy; the reply does not depend on it
            return true;
        },
        [id, summary, request](FleetServer& server, bool keyUnchanged) {
            Connection* connection = server.find(id);
            if (!connection) return;
            // Checked a second time, since the settings may have changed while the key was being
            // read.
            if (!server.stillWanted(*connection, &request.label)) {
                server.disconnect(id);
                return;
            }
            if (!keyUnchanged) {
                server.send(FleetHTTPResponse(401, "auth"), id);
                return;
            }
            FleetSummary labelled = summary;
            // The sample may have been taken for another request under an older label, so this
            // request's label replaces it.
            labelled.label = request.label;
            auto body = server.options_.encodeSummary(labelled);
            // A summary that cannot be encoded, or is longer than the parser's body limit, becomes
            // a 503 rather than a truncated reply.
            if (!body || body->size() > FleetHTTPParser::maxBody) {
                server.send(FleetHTTPResponse(503, "unavailable"), id);
                return;
            }
            server.send(FleetAuthenticator::signedResponse(200, std::move(*body), request.key, request.nonce), id);
        });
}

void FleetServer::send(const FleetHTTPResponse& response, ConnectionID id) {
    Connection* connection = find(id);
    // A second reply is ignored, since it would overwrite output that is partly sent.
    if (!connection || connection->writing) return;
    connection->output = response.bytes();
    connection->sent = 0;
    connection->writing = true;
    armWriter(id);
}

void FleetServer::write(ConnectionID id) {
    Connection* connection = find(id);
    if (!connection) return;
    if (!options_.settings().fleetSharing()) {
        disconnect(id);
        return;
    }
    const std::string& out = connection->output;
    // May take only part of the output: if 600 of 1000 bytes go out, `sent` becomes 600 and the
    // next round offers the other 400. MSG_NOSIGNAL turns a closed peer into an error instead of a
    // SIGPIPE that could end the process, and MSG_DONTWAIT keeps the strand from blocking.
    const ssize_t n = ::send(connection->socket.native_handle(), out.data() + connection->sent,
                             out.size() - connection->sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        armWriter(id);
        return;
    }
    if (n <= 0) {
        disconnect(id);
        return;
    }
    connection->sent += static_cast<std::size_t>(n);
    if (connection->sent == out.size()) {
        disconnect(id); // the reply is complete
        return;
    }
    armWriter(id);
}

// Ends a connection from any stage. An id that is already gone is ignored, so the deadline, a read
// error and a finished reply may all call it. The entry leaves the map first, and the local
// pointer keeps the object alive for the rest of the cleanup.
void FleetServer::disconnect(ConnectionID id) {
    auto found = connections_.find(id);
    if (found == connections_.end()) return;
    std::unique_ptr<Connection> connection = std::move(found->second);
    connections_.erase(found);
    if (connection->authJob) {
        // Lets a job that has not begun skip its work; the lock pairs with the check in
        // `authenticate`.
        std::lock_guard<std::mutex> hold(connection->authJob->lock);
        connection->authJob->cancelled = true;
    }
    connection->deadline.cancel();
    std::error_code ignored;
    connection->socket.cancel(ignored);
    ::shutdown(connection->socket.native_handle(), SHUT_RDWR);
    connection->socket.close(ignored);
}

} // namespace bw
