#pragma once
// AgentServer: the application side of the agent socket. It claims the socket
// folder with an exclusive lock (one serving instance), replaces a stale
// socket file, listens with owner-only permissions, admits only processes of
// this user (SO_PEERCRED: effective uid equal to getuid(), a valid pid), at
// most 16 at once, and serves each connection as a loop of request lines:
// every line is handed with the peer to the handler and its reply written
// back before the next line is read.
//
// Each start records beside the socket whether it serves or why it could
// not (AgentSocketSetup::recordState), while it holds the folder.
//
// Start, stop, accepting and retiring clients run on one strand. Each client
// is a coroutine on a strand of its own, with one line buffer, a limit for
// each whole line (300 s) and for each reply (5 s); a line over the limit gets one
// "message-too-large" reply for the id null and the connection ends. A
// connection refused, silent or slow to read its reply is closed without a
// word; nothing else is affected.
//
// Make it with make(); start() and stop() block the calling thread and must
// be called from outside the executor's threads (stop() may also be called on
// the server's own strand).

#include "agent/AgentPeer.hpp"
#include "agent/AgentSocketSetup.hpp"
#include "agent/SocketError.hpp"
#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace bw {

// How long a client may take for one whole request line, and to take one
// reply, before its connection is closed.
struct AgentServerDeadlines {
    std::chrono::steady_clock::duration line = std::chrono::seconds(300);
    std::chrono::steady_clock::duration send = std::chrono::seconds(5);
};

class AgentServer : public std::enable_shared_from_this<AgentServer> {
public:
    // One request line (without its newline) and the peer that sent it to the
    // reply line (with its newline), or nothing when no reply is due.
    using Handler = std::function<asio::awaitable<std::optional<std::string>>(std::string line, AgentPeer peer)>;

    static constexpr std::size_t maxClients = 16;

    // `claim`: the support folder as this process already holds it (the
    // application claims it before its engine opens the journal); the server
    // then serves under that claim. Without one, each start claims the
    // socket's folder itself and each stop releases it.
    static std::shared_ptr<AgentServer> make(asio::any_io_executor executor, std::string socketPath, Handler handler,
                                             AgentServerDeadlines deadlines = {},
                                             std::shared_ptr<const FolderClaim> claim = nullptr);
    ~AgentServer();
    AgentServer(const AgentServer&) = delete;
    AgentServer& operator=(const AgentServer&) = delete;

    // Serves the socket; returns at once when already serving. Nothing is
    // left open or locked after a failure.
    Result<void, SocketError> start();
    // Ends every client, removes the socket file while it is still the one
    // this server made, closes the listener and releases the lock.
    void stop();
    // Stops, and records beside the socket that agent access is off, so a
    // tool that finds no socket says so instead of waiting for one. A stop
    // before a new start records nothing: the tool waits for the start.
    void turnOff();

    const std::string& socketPath() const { return socketPath_; }
    // How many clients are being served (a look for tests and status).
    std::size_t clientCount();

private:
    struct Client;
    using Strand = asio::strand<asio::any_io_executor>;

    AgentServer(asio::any_io_executor executor, std::string socketPath, Handler handler, AgentServerDeadlines deadlines,
                std::shared_ptr<const FolderClaim> claim);

    Result<void, SocketError> startHere();
    Result<void, SocketError> listenHere();
    // What this server says of its socket (AgentSocketSetup::recordState);
    // a failure to say it is said on standard error.
    void record(const AgentSocketState& state);
    void stopHere();
    void admit(std::shared_ptr<Client> client);
    static asio::awaitable<void> acceptLoop(std::shared_ptr<AgentServer> self);
    static asio::awaitable<void> serveClient(std::weak_ptr<AgentServer> server, std::shared_ptr<Client> client,
                                             AgentPeer peer, Handler handler, AgentServerDeadlines deadlines,
                                             std::uint64_t id);
    static asio::awaitable<void> serve(Client& client, const AgentPeer& peer, const Handler& handler,
                                       AgentServerDeadlines deadlines);
    static asio::awaitable<void> watchdog(std::shared_ptr<Client> client);

    asio::any_io_executor executor_;
    Strand lifecycle_;
    std::string socketPath_;
    Handler handler_;
    AgentServerDeadlines deadlines_;
    asio::local::stream_protocol::acceptor acceptor_;
    std::shared_ptr<const FolderClaim> heldClaim_; // the process's, for its whole life
    std::optional<FolderClaim> ownClaim_;          // taken by start, released by stop
    std::optional<SocketIdentity> socketIdentity_;
    std::map<std::uint64_t, std::weak_ptr<Client>> clients_;
    std::uint64_t nextClient_ = 0;
};

} // namespace bw
