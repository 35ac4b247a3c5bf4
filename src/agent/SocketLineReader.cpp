/*
 * Waits with poll, reads up to 8192 bytes and appends them to the buffer, until that yields a
 * line, the stream ends, an error occurs or time runs out.
 */
#include "agent/SocketLineReader.hpp"

#include "agent/LocalSocket.hpp"
#include "platform/Uptime.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bw {

Result<std::optional<std::string>, LineReadError> SocketLineReader::next(double timeout, bool fromPipe) {
    using Line = std::optional<std::string>;
    auto take = [this]() -> Result<Line, LineReadError> {
        auto line = buffer_.next();
        if (!line) return fail(LineReadError(line.error()));
        return std::move(*line);
    };

    const double start = systemUptime();
    // A line already buffered is returned without touching the descriptor, even with a timeout of
    // zero.
    if (auto held = take(); !held || *held) return held;
    const double deadline = start + timeout;
    char area[8192];
    for (;;) {
        // Recomputed each round, so signals and partial reads cannot extend the wait: with timeout
        // 5, a piece arriving after 3 seconds leaves 2.
        const double remaining = deadline - systemUptime();
        if (remaining <= 0) return fail(LineReadError(SocketError("receive", ETIMEDOUT)));
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, LocalSocket::pollMilliseconds(remaining));
        if (ready < 0) {
            if (errno != EINTR) return fail(LineReadError(SocketError("poll")));
        } else if (ready == 0) {
            return fail(LineReadError(SocketError("receive", ETIMEDOUT)));
        } else {
            // recv fails on a pipe. If poll's readiness proves false, MSG_DONTWAIT gives EAGAIN
            // and the loop polls again instead of blocking past the deadline.
            const ssize_t n = fromPipe ? ::read(fd_, area, sizeof area) : ::recv(fd_, area, sizeof area, MSG_DONTWAIT);
            if (n == 0) {
                buffer_ = LineBuffer();
                return Line();
            }
            if (n < 0) {
                if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                    return fail(LineReadError(SocketError("receive")));
                }
            } else {
                buffer_.append(std::string_view(area, static_cast<std::size_t>(n)));
            }
        }
        // An empty optional from take means no full line yet, not end of stream, so reading
        // continues.
        if (auto line = take(); !line || *line) return line;
    }
}

} // namespace bw
