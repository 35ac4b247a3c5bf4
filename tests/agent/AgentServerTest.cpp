#include "agent/AgentServer.hpp"

#include "ScriptedServer.hpp"
#include "agent/LocalSocket.hpp"
#include "agent/RPC.hpp"
#include "agent/SocketLineReader.hpp"
#include "platform/Uptime.hpp"
#include "support/AsNobody.hpp"
#include "support/TempDir.hpp"

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

// Answers every request with its method and the peer's name; parse faults
// as the agent handler does; notifications get nothing.
asio::awaitable<std::optional<std::string>> echo(std::string line, AgentPeer peer) {
    auto request = RPC::parse(line);
    if (!request) co_return RPC::response(JSON(), fail(request.error()));
    if (!request->id) co_return std::nullopt;
    co_return RPC::response(*request->id, JSON(JSON::Object{{"method", request->method}, {"peer", peer.name}}));
}

std::string request(const std::string& method, int id = 1) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + "\"}\n";
}

struct ServerFixture {
    asio::thread_pool pool{2};
    test::TempDir home;
    std::string socket = home / "support/agent.sock";

    std::shared_ptr<AgentServer> server(AgentServer::Handler handler = echo, AgentServerDeadlines deadlines = {}) {
        return AgentServer::make(pool.get_executor(), socket, std::move(handler), deadlines);
    }
    ~ServerFixture() { pool.join(); }
};

// A connected client with its own line reader.
struct Peer {
    UniqueFd fd;
    SocketLineReader reader;
    explicit Peer(const std::string& path) : fd(connected(path)), reader(fd.get()) {}
    static UniqueFd connected(const std::string& path) {
        auto fd = LocalSocket::connect(path);
        return fd ? std::move(*fd) : UniqueFd();
    }
    bool send(std::string_view bytes) { return fd && LocalSocket::send(bytes, fd.get()); }
    std::string line(double timeout = 5) {
        // A server that closes with our request unread resets the connection.
        auto next = reader.next(timeout);
        if (!next) {
            const auto* error = std::get_if<SocketError>(&next.error());
            return error && *error == SocketError("receive", ECONNRESET) ? "closed" : "failed";
        }
        return *next ? **next : "closed";
    }
};

TEST(AgentServerTest, StartUpRules) {
    ServerFixture fx;
    auto first = fx.server();
    ASSERT_TRUE(first->start());
    EXPECT_TRUE(first->start()); // already serving
    struct stat st {};
    ASSERT_EQ(::lstat(fx.socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((fx.home / "support").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second server on the same folder: the lock decides.
    auto second = fx.server();
    auto refused = second->start();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SocketError("lock-socket-directory", EWOULDBLOCK));
    EXPECT_EQ(Peer(fx.socket).send(request("hello")), true);

    // Stop and start again: a fresh socket file, serving.
    first->stop();
    EXPECT_NE(::lstat(fx.socket.c_str(), &st), 0);
    ASSERT_TRUE(first->start());
    Peer again(fx.socket);
    ASSERT_TRUE(again.send(request("hello")));
    EXPECT_EQ(again.line(),
              R"({"id":1,"jsonrpc":"2.0","result":{"method":"hello","peer":")" + AgentPeer(::getpid()).name + "\"}}");
    first->stop();
}

TEST(AgentServerTest, SocketPathCases) {
    ServerFixture fx;
    // A symbolic link in place of the folder.
    fx.home.mkdir("real");
    ASSERT_EQ(::symlink((fx.home / "real").c_str(), (fx.home / "support").c_str()), 0);
    auto linked = fx.server()->start();
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().operation, "open-socket-directory");
    ASSERT_EQ(::unlink((fx.home / "support").c_str()), 0);

    // A regular file at the socket path is refused and left in place.
    fx.home.write("support/agent.sock", "keep");
    auto file = fx.server()->start();
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), SocketError("existing-socket-path", EADDRINUSE));
    EXPECT_EQ(test::slurp(fx.socket), "keep");
    ASSERT_EQ(::unlink(fx.socket.c_str()), 0);

    // A socket file nobody listens on is replaced.
    { auto dead = test::listenAt(fx.socket); }
    auto server = fx.server();
    ASSERT_TRUE(server->start());
    Peer peer(fx.socket);
    ASSERT_TRUE(peer.send(request("hello")));
    EXPECT_NE(peer.line().find("hello"), std::string::npos);

    // A live listener on the path is never removed.
    auto other = AgentServer::make(fx.pool.get_executor(), fx.home / "other/agent.sock", echo);
    auto live = test::listenAt(fx.home.mkdir("other") + "/agent.sock");
    auto busy = other->start();
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), SocketError("live-socket", EADDRINUSE));
    server->stop();
}

TEST(AgentServerTest, LinesAndReplies) {
    ServerFixture fx;
    auto server = fx.server();
    ASSERT_TRUE(server->start());
    Peer peer(fx.socket);
    // Two requests in one write, a notification between them, a blank line.
    ASSERT_TRUE(peer.send(request("first", 1) +
                          R"({"jsonrpc":"2.0","method":"quiet"})"
                          "\n" +
                          request("second", 2) + "\n"));
    EXPECT_NE(peer.line().find("\"id\":1"), std::string::npos);
    EXPECT_NE(peer.line().find("\"id\":2"), std::string::npos);
    EXPECT_EQ(peer.line(), R"({"error":{"code":-32700,"message":"parse-error"},"id":null,"jsonrpc":"2.0"})");

    // A line of exactly the limit is answered (here: as no JSON).
    ASSERT_TRUE(peer.send(std::string(RPC::maxLine, ' ') + "\n"));
    EXPECT_EQ(peer.line(), R"({"error":{"code":-32700,"message":"parse-error"},"id":null,"jsonrpc":"2.0"})");
    // One byte more: one fault for null, then the connection ends.
    ASSERT_TRUE(peer.send(std::string(RPC::maxLine + 1, ' ')));
    EXPECT_EQ(peer.line(), R"({"error":{"code":-32003,"message":"message-too-large"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(peer.line(), "closed");
    server->stop();
}

TEST(AgentServerTest, EachWholeLineHasOneDeadline) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    ServerFixture fx;
    AgentServerDeadlines deadlines;
    deadlines.line = 400ms;
    auto server = fx.server(echo, deadlines);
    ASSERT_TRUE(server->start());

    // A line that arrives in pieces, each well within the deadline, is still
    // late as a whole: the connection ends without a reply.
    Peer trickle(fx.socket);
    const auto start = Clock::now();
    const std::string line = request("slow");
    bool sent = true;
    for (std::size_t i = 0; i + 1 < line.size() && sent && Clock::now() - start < 1500ms; ++i) {
        sent = trickle.send(line.substr(i, 1));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(trickle.line(), "closed");
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 1500ms);

    // The deadline starts again with each line: a client that answers in time
    // is served line after line, and a silent one is closed.
    Peer steady(fx.socket);
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(250ms);
        ASSERT_TRUE(steady.send(request("again", i)));
        EXPECT_NE(steady.line().find("again"), std::string::npos) << i;
    }
    EXPECT_EQ(steady.line(), "closed");
    server->stop();
}

TEST(AgentServerTest, AtMostSixteenClients) {
    ServerFixture fx;
    auto server = fx.server();
    ASSERT_TRUE(server->start());
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 16; ++i) {
        peers.push_back(std::make_unique<Peer>(fx.socket));
        ASSERT_TRUE(peers.back()->send(request("hello")));
        ASSERT_NE(peers.back()->line().find("hello"), std::string::npos) << i;
    }
    Peer extra(fx.socket);
    (void)extra.send(request("hello"));
    EXPECT_EQ(extra.line(), "closed"); // closed without a word

    peers.front().reset();
    std::string answer = "closed";
    for (int i = 0; i < 100 && answer == "closed"; ++i) {
        Peer late(fx.socket);
        if (late.send(request("hello"))) answer = late.line();
        if (answer == "closed") std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(answer.find("hello"), std::string::npos);
    server->stop();
}

TEST(AgentServerTest, FloodingClientDoesNotDelayOthers) {
    ServerFixture fx;
    auto server = fx.server();
    ASSERT_TRUE(server->start());
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        Peer noisy(fx.socket);
        std::string junk;
        for (int i = 0; i < 200; ++i) junk += "{not json\n";
        while (flooding && noisy.send(junk)) {
            // Take the answers, so the server never waits on us.
            for (int i = 0; i < 200 && noisy.reader.next(0.01); ++i) {
            }
        }
    });
    Peer calm(fx.socket);
    std::vector<double> waits;
    for (int i = 0; i < 50; ++i) {
        const double start = systemUptime();
        ASSERT_TRUE(calm.send(request("hello", i)));
        ASSERT_NE(calm.line().find("hello"), std::string::npos);
        waits.push_back(systemUptime() - start);
    }
    flooding = false;
    flood.join();
    // A server that let the flood go first would hold every reply back. The
    // typical reply must come within 100 ms; one late reply on a busy
    // machine is the scheduler's, so the worst only has to stay under 1 s.
    std::sort(waits.begin(), waits.end());
    EXPECT_LT(waits[waits.size() / 2], 0.1);
    EXPECT_LT(waits.back(), 1.0);
    server->stop();
}

TEST(AgentServerTest, StopEndsWaitingClientsAndKeepsOthersSocket) {
    ServerFixture fx;
    auto server = fx.server();
    ASSERT_TRUE(server->start());
    Peer waiting(fx.socket);
    ASSERT_TRUE(waiting.send(request("hello")));
    ASSERT_NE(waiting.line().find("hello"), std::string::npos);
    const double start = systemUptime();
    server->stop();
    EXPECT_EQ(waiting.line(), "closed");
    EXPECT_LT(systemUptime() - start, 1.0);
    struct stat st {};
    EXPECT_NE(::lstat(fx.socket.c_str(), &st), 0);

    // Another server's socket file in its place is left alone.
    ASSERT_TRUE(server->start());
    ASSERT_EQ(::unlink(fx.socket.c_str()), 0);
    auto replacement = test::listenAt(fx.socket);
    server->stop();
    EXPECT_EQ(::lstat(fx.socket.c_str(), &st), 0);
}

TEST(AgentServerTest, OtherUsersAreClosedWithoutAWord) {
    ServerFixture fx;
    auto server = fx.server();
    ASSERT_TRUE(server->start());
    // Open the way for nobody, so that only the peer check stands.
    ASSERT_EQ(::chmod(fx.home.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((fx.home / "support").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(fx.socket.c_str(), 0777), 0);
    const int outcome = test::exitAsNobody([&] {
        Peer stranger(fx.socket);
        (void)stranger.send(request("hello"));
        return stranger.line() == "closed";
    });
    if (outcome == 2) GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(outcome, 0);
    server->stop();
}

// Under the application's claim the server records, for the tools, whether it
// serves, why it could not, and that access went off; a tool believes a line
// only while the process it names holds the folder.
TEST(AgentServerTest, RecordsWhatItServesForTheTools) {
    ServerFixture fx;
    const std::string folder = fx.home / "support";
    auto claim = AgentSocketSetup::claimFolder(folder);
    ASSERT_TRUE(claim);
    using Stage = AgentSocketState::Stage;
    EXPECT_EQ(AgentSocketSetup::ownerState(folder), (AgentSocketState{Stage::starting, {}}));
    auto server = AgentServer::make(fx.pool.get_executor(), fx.socket, echo, {},
                                    std::make_shared<const FolderClaim>(std::move(*claim)));

    ASSERT_EQ(::mkfifo(fx.socket.c_str(), 0600), 0);
    ASSERT_FALSE(server->start());
    EXPECT_EQ(AgentSocketSetup::ownerState(folder), (AgentSocketState{Stage::failed, "Address already in use"}));
    ASSERT_EQ(::unlink(fx.socket.c_str()), 0);
    ASSERT_TRUE(server->start());
    EXPECT_EQ(AgentSocketSetup::ownerState(folder), (AgentSocketState{Stage::serving, {}}));
    // A stop before a start says nothing new; turning off does.
    server->stop();
    EXPECT_EQ(AgentSocketSetup::ownerState(folder), (AgentSocketState{Stage::serving, {}}));
    server->turnOff();
    EXPECT_EQ(AgentSocketSetup::ownerState(folder), (AgentSocketState{Stage::off, {}}));

    // Lines not written by the holder, or not whole, count for nothing.
    const std::string me = std::to_string(::getpid());
    const std::string other = std::to_string(::getppid());
    for (const std::string& line : {other + " off\n", me + " off", me + " sleeping\n", me + " failed: \n",
                                    me + " failed: clear\x1b[2J\n", std::string("off\n"), me + "off\n"}) {
        fx.home.write("support/agent.state", line);
        EXPECT_EQ(AgentSocketSetup::ownerState(folder), std::nullopt) << line;
    }
    fx.home.write("support/agent.state", me + " failed: Permission denied\n");
    EXPECT_EQ(AgentSocketSetup::ownerState(folder), (AgentSocketState{Stage::failed, "Permission denied"}));
    // Released, the folder's last line is nobody's (the server's last
    // coroutine may hold it a moment longer).
    server.reset();
    for (int i = 0; i < 200 && AgentSocketSetup::ownerState(folder); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(AgentSocketSetup::ownerState(folder), std::nullopt);
}

} // namespace
} // namespace bw
