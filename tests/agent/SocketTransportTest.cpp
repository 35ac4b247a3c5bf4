/*
 * Runs the client's call against servers that answer well, badly, too much or not at all, and
 * compares the outcome as one short text. The servers are scripts on a thread or, for the
 * ownership check, a process of another user. A script handles one connection, so a table row gets
 * a server of its own, and the variables a script refers to are declared before the server so that
 * they outlive it.
 */
#include "agent/SocketTransport.hpp"

#include "ScriptedServer.hpp"
#include "agent/LocalSocket.hpp"
#include "agent/SocketLineReader.hpp"
#include "platform/Uptime.hpp"
#include "support/AsNobody.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

using test::ScriptedServer;

// Flattens the result or the failure variant into one line, so that a table can hold expected
// outcomes as plain text. A reply of 42 gives "result 42", and a connect that meets a plain file
// in its path gives "socket connect ENOTDIR".
std::string describeOutcome(const Result<JSON, TransportFailure>& r) {
    if (r) return "result " + r->write().valueOr(std::string("?"));
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, AgentTransportError>) {
                switch (e) {
                case AgentTransportError::appNotRunning: return "appNotRunning";
                case AgentTransportError::invalidResponse: return "invalidResponse";
                case AgentTransportError::launchFailed: return "launchFailed";
                case AgentTransportError::accessOff: return "accessOff";
                }
                return "?";
            } else if constexpr (std::is_same_v<E, RPCFault>) {
                return "fault " + std::to_string(e.code) + " " + e.message;
            } else if constexpr (std::is_same_v<E, SocketError>) {
                // strerrorname_np gives the symbol, such as ETIMEDOUT, and null for an unknown
                // number, from which a std::string must not be built.
                return "socket " + e.operation + " " +
                       std::string(strerrorname_np(e.code) ? strerrorname_np(e.code) : "?");
            } else if constexpr (std::is_same_v<E, JSONParseError>) {
                return "json";
            } else {
                return "encode";
            }
        },
        r.error());
}

TEST(SocketTransportTest, NothingListening) {
    test::TempDir dir;
    // No file, and a socket file whose listener has gone.
    EXPECT_EQ(describeOutcome(SocketTransport{dir / "agent.sock"}.call("hello")), "appNotRunning");
    { auto gone = test::listenAt(dir / "dead.sock"); }
    // Closing the listener leaves its file in place, so this connect is refused, where the one
    // above found no file.
    EXPECT_EQ(describeOutcome(SocketTransport{dir / "dead.sock"}.call("hello")), "appNotRunning");
    // Anything else is the socket error itself.
    dir.write("plain", "");
    // A plain file stands where the path needs a folder, which is ENOTDIR and not a missing
    // listener.
    EXPECT_EQ(describeOutcome(SocketTransport{dir / "plain/agent.sock"}.call("hello")), "socket connect ENOTDIR");
}

TEST(SocketTransportTest, ReplyCases) {
    struct Row {
        std::string what;
        std::string reply; // written after the request line, then the connection closes
        std::string expected;
    };
    // The request carries id 1, so a result counts with the number 1 as its id. A fault with a
    // null id is accepted for message-too-large and not for parse-error.
    const Row rows[] = {
        {"result",
         R"({"id":1,"jsonrpc":"2.0","result":{"ok":true}})"
         "\n",
         R"(result {"ok":true})"},
        {"null result",
         R"({"id":1,"jsonrpc":"2.0","result":null})"
         "\n",
         "result null"},
        {"no reply", "", "invalidResponse"},
        {"half a line", R"({"id":1,"jsonrpc":"2.0","res)", "invalidResponse"},
        {"other id",
         R"({"id":2,"jsonrpc":"2.0","result":1})"
         "\n",
         "invalidResponse"},
        {"id as text",
         R"({"id":"1","jsonrpc":"2.0","result":1})"
         "\n",
         "invalidResponse"},
        {"no version",
         R"({"id":1,"result":1})"
         "\n",
         "invalidResponse"},
        {"not an object", "[1]\n", "invalidResponse"},
        {"fault for id 1",
         R"({"error":{"code":-32004,"message":"busy"},"id":1,"jsonrpc":"2.0"})"
         "\n",
         "fault -32004 busy"},
        {"too large for null",
         R"({"error":{"code":-32003,"message":"message-too-large"},"id":null,"jsonrpc":"2.0"})"
         "\n",
         "fault -32003 message-too-large"},
        {"other fault for null",
         R"({"error":{"code":-32700,"message":"parse-error"},"id":null,"jsonrpc":"2.0"})"
         "\n",
         "invalidResponse"},
        {"malformed error",
         R"({"error":{"code":"x"},"id":1,"jsonrpc":"2.0"})"
         "\n",
         "invalidResponse"},
        {"not JSON", "hello\n", "json"},
        {"in pieces", "PIECES", "result 42"},
    };
    for (const auto& row : rows) {
        std::string request;
        ScriptedServer server([&](int fd) {
            // Stored before the reply goes out or the connection closes, so the text is there once
            // the call returns.
            request = test::readLine(fd);
            if (row.reply == "PIECES") {
                const std::string reply = R"({"id":1,"jsonrpc":"2.0","result":42})"
                                          "\n";
                // The 37 bytes go out as 13 pieces, the last being the newline alone, so the
                // reader has to join several reads into one line.
                for (std::size_t i = 0; i < reply.size(); i += 3) {
                    test::writeAll(fd, reply.substr(i, 3));
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            } else {
                test::writeAll(fd, row.reply);
            }
        });
        EXPECT_EQ(describeOutcome(SocketTransport{server.path()}.call("hello", {{"x", 1}})), row.expected) << row.what;
        EXPECT_EQ(request, R"({"id":1,"jsonrpc":"2.0","method":"hello","params":{"x":1}})") << row.what;
    }
}

TEST(SocketTransportTest, OverlongReplyFailsAtTheLimit) {
    ScriptedServer server([](int fd) {
        test::readLine(fd);
        test::writeAll(fd, std::string(RPC::maxLine + 1, 'x'));
        // Keep the connection open: the reader must stop by itself.
        pollfd entry{fd, POLLIN, 0};
        ::poll(&entry, 1, 10'000);
    });
    EXPECT_EQ(describeOutcome(SocketTransport{server.path()}.call("hello")), "fault -32003 message-too-large");
}

TEST(SocketTransportTest, PeerThatReadsNothingTimesOutTheSend) {
    std::atomic<bool> done{false};
    ScriptedServer server([&](int) {
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    const double start = systemUptime();
    // Far more than the socket buffers hold, under the line limit.
    auto r = SocketTransport{server.path()}.call("plan", {{"note", std::string(RPC::maxLine - 100, 'n')}});
    const double took = systemUptime() - start;
    // Lets the script return; its loop has no other end.
    done = true;
    // The send fails while waiting for room in the socket, hence poll as the operation; the bounds
    // below put its limit near five seconds.
    EXPECT_EQ(describeOutcome(r), "socket poll ETIMEDOUT");
    EXPECT_GE(took, 4.9);
    EXPECT_LT(took, 8.0);
}

TEST(SocketTransportTest, ListenerOfAnotherUserGetsNothing) {
    test::TempDir dir;
    const std::string folder = dir.mkdir("shared");
    // Another user has to pass through the outer folder and create a socket in the inner one.
    // chmod sets these modes whatever the umask is.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string path = folder + "/agent.sock";

    int outcome = -1;
    std::thread nobody([&] {
        outcome = test::exitAsNobody([&] {
            auto listener = test::listenAt(path);
            if (!listener) return false;
            ::chmod(path.c_str(), 0777);
            // Waiting with a limit keeps the child from blocking in accept for good if no client
            // comes.
            pollfd entry{listener.get(), POLLIN, 0};
            if (::poll(&entry, 1, 10'000) != 1) return false;
            UniqueFd client(::accept(listener.get(), nullptr, nullptr));
            char byte;
            // The client must hang up without sending a byte.
            return client && ::read(client.get(), &byte, 1) == 0;
        });
    });
    // Starts as not running so that the loop is entered; it repeats until the other user's
    // listener is up, for at most 500 tries.
    Result<JSON, TransportFailure> r = fail(TransportFailure(AgentTransportError::appNotRunning));
    for (int i = 0; i < 500 && describeOutcome(r) == "appNotRunning"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        r = SocketTransport{path}.call("hello");
    }
    // The thread writes the outcome, and the skip below returns from the test, so the join comes
    // first.
    nobody.join();
    if (outcome == 2) GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(describeOutcome(r), "socket peer-owner EACCES");
    EXPECT_EQ(outcome, 0);
}

} // namespace
} // namespace bw
