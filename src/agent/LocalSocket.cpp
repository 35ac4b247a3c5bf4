/*
 * Makes connected Unix-domain descriptors from socket paths and pushes whole buffers through them
 * within a time limit. connect runs inside withAddress, which lets fillAddress check the path
 * before a descriptor is made. send tries the non-blocking call first and turns to wait only when
 * the kernel takes no more bytes. One deadline, fixed when send starts, covers all its waits,
 * however many there are. No state is kept between calls.
 */
#include "agent/LocalSocket.hpp"

#include "platform/RetryEINTR.hpp"
#include "platform/Uptime.hpp"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace bw {

bool LocalSocket::fillAddress(std::string_view path, sockaddr_un& address, socklen_t& length) {
    if (path.size() > maxPathBytes || path.find('\0') != std::string_view::npos) return false;
    // The zeroing supplies the terminator that the copy below leaves out. For "/run/a.sock", 11
    // bytes, the length on Linux is 2 + 11 + 1 = 14.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // The path and its terminating zero; Linux keeps no length byte.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

Result<UniqueFd, SocketError> LocalSocket::open() {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fail(SocketError("socket"));
    // SOCK_CLOEXEC has already set the flag at creation, which leaves no gap for another thread's
    // fork and exec to inherit the descriptor.
    configure(fd.get());
    return fd;
}

void LocalSocket::configure(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) (void)::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void LocalSocket::setTimeout(int fd, int seconds, int option) {
    timeval tv{};
    tv.tv_sec = seconds;
    tv.tv_usec = 0;
    (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

Result<UniqueFd, SocketError> LocalSocket::connect(std::string_view path) {
    return withAddress(path, [](const sockaddr* address, socklen_t length) -> Result<UniqueFd, SocketError> {
        auto fd = open();
        if (!fd) return fd;
        // Has to come before the connect, whose wait on a full backlog it bounds. It stays set
        // afterwards but does not touch send, which passes MSG_DONTWAIT.
        setTimeout(fd->get(), 5, SO_SNDTIMEO);
        int rc;
        // An interrupted Unix-domain connect leaves the socket unconnected,
        // so it can simply be tried again.
        rc = retryEINTR([&] { return ::connect(fd->get(), address, length); });
        if (rc != 0) return fail(SocketError("connect"));
        return fd;
    });
}

// Rounding up matters to wait: 0.0004 s left gives 1 ms, where 0 would make poll report a timeout
// before the deadline. The negated test also turns NaN into 0.
int LocalSocket::pollMilliseconds(double seconds) {
    const double ms = std::ceil(seconds * 1000.0);
    if (!(ms > 0)) return 0;
    return ms >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

Result<void, SocketError> LocalSocket::wait(int fd, short events, double deadline) {
    for (;;) {
        const double remaining = deadline - systemUptime();
        if (remaining <= 0) return fail(SocketError("poll", ETIMEDOUT));
        pollfd entry{fd, events, 0};
        const int rc = ::poll(&entry, 1, pollMilliseconds(remaining));
        if (rc > 0) return {};
        if (rc == 0) return fail(SocketError("poll", ETIMEDOUT));
        if (errno != EINTR) return fail(SocketError("poll"));
    }
}

// A failure can come after part of the data has gone out, so repeating the message on the same
// connection would break its framing. Empty data succeeds without a system call.
Result<void, SocketError> LocalSocket::send(std::string_view data, int fd, double timeout) {
    const double deadline = systemUptime() + timeout;
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = retryEINTR(
            [&] { return ::send(fd, data.data() + written, data.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL); });
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        // A zero return sets no errno, so the code is given here.
        if (n == 0) return fail(SocketError("send", EPIPE));
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (auto ready = wait(fd, POLLOUT, deadline); !ready) return ready;
            continue;
        }
        return fail(SocketError("send"));
    }
    return {};
}

Result<PeerCredentials, SocketError> LocalSocket::peer(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return fail(SocketError("peer-credentials"));
    }
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

} // namespace bw
