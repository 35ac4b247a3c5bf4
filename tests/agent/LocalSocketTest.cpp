/*
 * Exercises two edges of the local socket client on real sockets. The first test listens on a
 * path, connects to it, then checks that unusable paths are refused at the address step. The
 * second sends to a closed peer in a forked child, so a signal would show as that child's end and
 * not stop the test run.
 */
#include "agent/LocalSocket.hpp"

#include "ScriptedServer.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bw {
namespace {

// A path of exactly `length` bytes in `dir`.
std::string pathOfLength(const test::TempDir& dir, std::size_t length) {
    // The length must not be below the prefix size, or the unsigned subtraction wraps. With a
    // 9-byte prefix, 103 leaves 94 letters.
    const std::string prefix = dir.path() + "/";
    return prefix + std::string(length - prefix.size(), 's');
}

TEST(LocalSocketTest, AddressLengthLimit) {
    test::TempDir dir;
    const std::string fits = pathOfLength(dir, 103);
    auto listener = test::listenAt(fits);
    ASSERT_TRUE(listener) << fits;
    auto connected = LocalSocket::connect(fits);
    EXPECT_TRUE(connected);

    const std::size_t before = test::openDescriptors();
    // Cleared so that a leftover ENAMETOOLONG cannot satisfy the check below.
    errno = 0;
    auto tooLong = LocalSocket::connect(pathOfLength(dir, 104));
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error(), SocketError("socket-address", ENAMETOOLONG));
    EXPECT_EQ(test::openDescriptors(), before); // no socket was made
    // The explicit length 4 keeps the zero byte and the letter after it in the path.
    EXPECT_EQ(LocalSocket::connect(dir.path() + std::string("/a\0b", 4)).error().operation, "socket-address");
}

TEST(LocalSocketTest, SendToClosedPeerFailsWithoutSignal) {
    // With SIGPIPE at its default action, a plain write would end the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) ::_exit(3);
        ::close(pair[1]);
        auto sent = LocalSocket::send("data", pair[0]);
        ::_exit(!sent && sent.error() == SocketError("send", EPIPE) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace bw
