#pragma once
// LocalSocket: stateless operations on socket descriptors shared by the agent
// server, its client transport and the fleet code. Every failure is a
// SocketError naming the step ("socket", "connect", "send", "poll", ...) and
// its errno.
//
// Sockets made here are close-on-exec. Sends use MSG_NOSIGNAL (Linux has no
// per-socket SIGPIPE switch) and MSG_DONTWAIT: they never block in the system
// call; waiting happens only in poll() with what is left of one deadline on the
// system uptime clock.

#include "agent/SocketError.hpp"
#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <cstddef>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <type_traits>

namespace bw {

// Who holds the other end of a Unix-domain connection (SO_PEERCRED): for a
// listener, the process that called listen().
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

struct LocalSocket {
    // The longest socket path taken, in bytes. Linux would take 107; the
    // shorter limit keeps one rule for every platform the socket is named on.
    static constexpr std::size_t maxPathBytes = 103;

    // Calls body(address, length) with the Unix-domain address of `path` and
    // gives its result. A path holding a NUL byte or longer than maxPathBytes
    // gives "socket-address" with ENAMETOOLONG without calling anything. The
    // body returns a Result whose error can be made from a SocketError.
    template <class Body>
    static auto withAddress(std::string_view path, Body&& body)
        -> std::invoke_result_t<Body&, const sockaddr*, socklen_t>;

    // A new Unix-domain stream socket, configured.
    static Result<UniqueFd, SocketError> open();
    // Close-on-exec on the descriptor; the result is not looked at.
    static void configure(int fd);
    // A new socket connected to `path` ("socket-address", "socket" or
    // "connect"). The connect itself is bounded: a listener whose backlog stays
    // full fails it after 5 s with EAGAIN.
    static Result<UniqueFd, SocketError> connect(std::string_view path);
    // SO_SNDTIMEO or SO_RCVTIMEO in whole seconds; the result is not looked at.
    static void setTimeout(int fd, int seconds, int option);
    // Writes every byte before `timeout` seconds have passed ("send"; "poll"
    // with ETIMEDOUT when the peer reads too slowly). A peer that is gone gives
    // "send" with EPIPE (or ECONNRESET), never a signal.
    static Result<void, SocketError> send(std::string_view data, int fd, double timeout = 5);
    // Returns once poll() reports the descriptor for `events` (or a hang-up or
    // error, which the next read or send shows); "poll" with ETIMEDOUT when
    // `deadline` (system uptime, seconds) passes first.
    static Result<void, SocketError> wait(int fd, short events, double deadline);
    // The credentials of the other end ("peer-credentials" on failure).
    static Result<PeerCredentials, SocketError> peer(int fd);
    // A poll() timeout for `seconds` left: whole milliseconds rounded up,
    // held at the largest int.
    static int pollMilliseconds(double seconds);

private:
    static bool fillAddress(std::string_view path, sockaddr_un& address, socklen_t& length);
};

template <class Body>
auto LocalSocket::withAddress(std::string_view path, Body&& body)
    -> std::invoke_result_t<Body&, const sockaddr*, socklen_t> {
    using R = std::invoke_result_t<Body&, const sockaddr*, socklen_t>;
    sockaddr_un address;
    socklen_t length = 0;
    if (!fillAddress(path, address, length)) return R(fail(SocketError("socket-address", ENAMETOOLONG)));
    return body(reinterpret_cast<const sockaddr*>(&address), length);
}

} // namespace bw
