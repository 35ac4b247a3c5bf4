/*
 * Runs a request-and-reply server on a local socket as asio coroutines. start() and stop() hop
 * onto the lifecycle strand, where the folder is claimed, the socket bound and acceptLoop spawned;
 * that loop passes accepted connections to admit(). An admitted client gets two coroutines on its
 * own strand, serveClient for the requests and watchdog for the time limits, which meet only in
 * the Client object. While the server runs, the client map and the acceptor are touched on the
 * lifecycle strand alone, so neither needs a mutex.
 */
#include "agent/AgentServer.hpp"

#include "agent/LineBuffer.hpp"
#include "agent/LocalSocket.hpp"
#include "agent/RPC.hpp"
#include "engine/WaitOnStrand.hpp"
#include "model/FSPath.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace bw {

// One connection's state, owned jointly by its two coroutines. Once they run, its members are used
// on `strand` only, which is why `done` is a plain bool.
struct AgentServer::Client {
    explicit Client(const asio::any_io_executor& executor)
        : strand(asio::make_strand(executor)), socket(strand), deadline(strand, Clock::time_point::max()) {}

    using Clock = std::chrono::steady_clock;

    Strand strand;
    asio::local::stream_protocol::socket socket;
    // Closes the socket when it passes: one whole line, or one reply, late.
    // No limit until the first read sets one.
    asio::steady_timer deadline;
    // Set before the timer is cancelled, so the woken watchdog can tell a finished client from a
    // moved deadline.
    bool done = false;
};

std::shared_ptr<AgentServer> AgentServer::make(asio::any_io_executor executor, std::string socketPath, Handler handler,
                                               AgentServerDeadlines deadlines,
                                               std::shared_ptr<const FolderClaim> claim) {
    // The constructor is private, which rules out make_shared; listenHere() and admit() need a
    // shared_ptr owner for shared_from_this() and weak_from_this().
    return std::shared_ptr<AgentServer>(
        new AgentServer(std::move(executor), std::move(socketPath), std::move(handler), deadlines, std::move(claim)));
}

AgentServer::AgentServer(asio::any_io_executor executor, std::string socketPath, Handler handler,
                         AgentServerDeadlines deadlines, std::shared_ptr<const FolderClaim> claim)
    : executor_(std::move(executor)), lifecycle_(asio::make_strand(executor_)), socketPath_(std::move(socketPath)),
      handler_(std::move(handler)), deadlines_(deadlines), acceptor_(lifecycle_), heldClaim_(std::move(claim)) {}

// acceptLoop's frame holds a shared_ptr, so dropping the last outside reference does not end a
// serving server: stop() must close the acceptor first, or the executor must drop its work.
AgentServer::~AgentServer() {
    // Nothing runs any more (every coroutine holds the server while it runs),
    // so the state can be released here directly.
    if (socketIdentity_) AgentSocketSetup::removeIfSame(socketPath_, *socketIdentity_);
    std::error_code ignored;
    acceptor_.close(ignored);
}

Result<void, SocketError> AgentServer::start() {
    return waitOnStrand(lifecycle_, [this] { return startHere(); });
}

void AgentServer::stop() {
    waitOnStrand(lifecycle_, [this] { stopHere(); });
}

// Both steps are one job on the strand, so a start() from another thread cannot come between them
// and have its "serving" overwritten by "off". Under a claim taken by start() nothing is written,
// since the lock is already gone and another process may own the folder.
void AgentServer::turnOff() {
    waitOnStrand(lifecycle_, [this] {
        stopHere();
        // Only the process's own claim outlives the stop.
        if (heldClaim_) record(AgentSocketState{AgentSocketState::Stage::off, {}});
    });
}

// A client is erased by a job posted after its connection ends, so the count can briefly include
// one that has just finished.
std::size_t AgentServer::clientCount() {
    return waitOnStrand(lifecycle_, [this] { return clients_.size(); });
}

Result<void, SocketError> AgentServer::startHere() {
    // The open acceptor is the mark of serving. Claiming again here would collide with this
    // server's own lock, because flock conflicts between separate opens even within one process.
    if (acceptor_.is_open()) return {};
    std::optional<FolderClaim> folder;
    if (!heldClaim_) {
        auto claimed = AgentSocketSetup::claimFolder(FSPath::parent(socketPath_));
        if (!claimed) return fail(claimed.error());
        folder = std::move(*claimed);
    }
    auto started = listenHere();
    // Said while the folder is still held: a failed start lets go of a claim
    // of its own as it returns.
    if (started) {
        record(AgentSocketState{AgentSocketState::Stage::serving, {}});
        ownClaim_ = std::move(folder);
    } else {
        // This text is not translated, so it passes recordState's ASCII test where a localized
        // message could end up as "unknown". It is null for a number the library does not know,
        // hence a fallback such as "Error 4000".
        const char* text = ::strerrordesc_np(started.error().code);
        record(AgentSocketState{AgentSocketState::Stage::failed,
                                text ? text : "Error " + std::to_string(started.error().code)});
    }
    return started;
}

Result<void, SocketError> AgentServer::listenHere() {
    if (auto stale = AgentSocketSetup::removeStale(socketPath_); !stale) return stale;
    auto listener = AgentSocketSetup::listen(socketPath_);
    if (!listener) return fail(listener.error());

    std::error_code ec;
    acceptor_.assign(asio::local::stream_protocol(), listener->fd.get(), ec);
    if (ec) {
        // socketIdentity_ is not set yet, so neither stopHere() nor the destructor would remove
        // this file.
        AgentSocketSetup::removeIfSame(socketPath_, listener->identity);
        return fail(SocketError("listen-agent", ec.value()));
    }
    // The acceptor owns the descriptor only once assign() has succeeded. Releasing earlier would
    // leak it on failure; not releasing would close it twice.
    listener->fd.release();
    socketIdentity_ = listener->identity;
    asio::co_spawn(lifecycle_, acceptLoop(shared_from_this()), asio::detached);
    return {};
}

void AgentServer::record(const AgentSocketState& state) {
    const std::string folder = FSPath::parent(socketPath_);
    if (auto recorded = AgentSocketSetup::recordState(folder, state); !recorded) {
        std::fprintf(stderr, "Brimwell: could not record its agent socket's state in %s/%s: %s\n", folder.c_str(),
                     AgentSocketSetup::stateFileName, std::strerror(recorded.error()));
    }
}

// Does not wait for clients: it ends their connections and leaves each serveClient to close its
// socket and retire its entry. A handler already at work runs on, and its reply then fails to
// write.
void AgentServer::stopHere() {
    for (auto& [id, weak] : clients_) {
        if (auto client = weak.lock()) {
            // Shutdown rather than close, on the client's own strand: a pending read wakes with
            // end of stream and serve() leaves by its normal path.
            asio::post(client->strand, [client] {
                std::error_code ignored;
                client->socket.shutdown(asio::socket_base::shutdown_both, ignored);
            });
        }
    }
    if (socketIdentity_) AgentSocketSetup::removeIfSame(socketPath_, *socketIdentity_);
    socketIdentity_.reset();
    std::error_code ignored;
    // Aborts the pending accept, which ends acceptLoop and drops its reference to the server.
    acceptor_.close(ignored);
    // Released last, so whoever takes the lock next finds the socket file already dealt with.
    ownClaim_.reset();
}

asio::awaitable<void> AgentServer::acceptLoop(std::shared_ptr<AgentServer> self) {
    while (self->acceptor_.is_open()) {
        // Made before the accept, so the new socket is tied to its client's own strand from the
        // start.
        auto client = std::make_shared<Client>(self->executor_);
        std::error_code ec;
        co_await self->acceptor_.async_accept(client->socket, asio::redirect_error(asio::use_awaitable, ec));
        // The second test covers a stop that closed the acceptor after an accept completed but
        // before this coroutine resumed; the connection is dropped with `client`.
        if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) co_return;
        if (ec) {
            // Out of descriptors and the like: pause instead of spinning.
            asio::steady_timer pause(self->lifecycle_, std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        self->admit(std::move(client));
    }
}

void AgentServer::admit(std::shared_ptr<Client> client) {
    std::error_code ignored;
    const int fd = client->socket.native_handle();
    auto credentials = LocalSocket::peer(fd);
    // With 16 entries in the map, a 17th connection is closed here before it gets a coroutine.
    if (clients_.size() >= maxClients || !credentials || credentials->uid != ::getuid() || credentials->pid < 1) {
        client->socket.close(ignored);
        return;
    }
    LocalSocket::configure(fd);
    AgentPeer peer(credentials->pid);
    const std::uint64_t id = nextClient_++;
    // Weak, so the map never keeps a connection open; the coroutines spawned below own it.
    clients_.emplace(id, client);
    asio::co_spawn(client->strand, watchdog(client), asio::detached);
    // The handler is copied and the server passed weakly, so a client at work does not keep the
    // server alive.
    asio::co_spawn(client->strand, serveClient(weak_from_this(), client, std::move(peer), handler_, deadlines_, id),
                   asio::detached);
}

asio::awaitable<void> AgentServer::serveClient(std::weak_ptr<AgentServer> server, std::shared_ptr<Client> client,
                                               AgentPeer peer, Handler handler, AgentServerDeadlines deadlines,
                                               std::uint64_t id) {
    co_await serve(*client, peer, handler, deadlines);
    client->done = true;
    client->deadline.cancel();
    std::error_code ignored;
    client->socket.close(ignored);
    if (auto self = server.lock()) {
        asio::post(self->lifecycle_, [self, id] { self->clients_.erase(id); });
    }
}

// Moving the deadline cancels the wait, so a wake-up need not mean lateness. The expiry decides:
// if it still lies ahead, the loop waits again for the new time. Closing the socket fails the read
// or write pending in serve(), which ends the connection.
asio::awaitable<void> AgentServer::watchdog(std::shared_ptr<Client> client) {
    while (!client->done) {
        std::error_code ec;
        co_await client->deadline.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (client->done) co_return;
        if (client->deadline.expiry() <= std::chrono::steady_clock::now()) {
            client->socket.close(ec);
            co_return;
        }
    }
}

asio::awaitable<void> AgentServer::serve(Client& client, const AgentPeer& peer, const Handler& handler,
                                         AgentServerDeadlines deadlines) {
    using Clock = std::chrono::steady_clock;
    LineBuffer buffer;
    char area[8192];
    std::error_code ec;
    for (;;) {
        // Set once per line, not per read, so a client sending a byte at a time gains no extra
        // time.
        client.deadline.expires_after(deadlines.line);
        std::optional<std::string> line;
        while (!line) {
            // Three outcomes: an error for a line over the limit, a whole line, or an empty
            // optional when more bytes are needed. Lines that arrived together are taken from the
            // buffer one by one without another read.
            auto next = buffer.next();
            if (!next) {
                // One answer for a line over the limit, then the connection ends.
                const std::string reply = RPC::response(JSON(), fail(next.error()));
                client.deadline.expires_after(deadlines.send);
                co_await asio::async_write(client.socket, asio::buffer(reply),
                                           asio::redirect_error(asio::use_awaitable, ec));
                co_return;
            }
            if (*next) {
                line = std::move(**next);
                break;
            }
            const std::size_t n = co_await client.socket.async_read_some(asio::buffer(area),
                                                                         asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return; // end of stream, an error, or closed when late or stopped
            buffer.append(std::string_view(area, n));
        }
        // The handler's own work (a scan, say) has no deadline here.
        client.deadline.expires_at(Clock::time_point::max());
        auto answering = handler(std::move(*line), peer); // named first: see OnStrand.hpp
        std::optional<std::string> reply = co_await std::move(answering);
        if (!reply) continue;
        client.deadline.expires_after(deadlines.send);
        co_await asio::async_write(client.socket, asio::buffer(*reply), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
    }
}

} // namespace bw
