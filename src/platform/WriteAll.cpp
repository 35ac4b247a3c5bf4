/*
 * Sends a buffer by cutting off its front what each write accepted until nothing is left, so empty
 * data returns true without touching the descriptor.
 */
#include "platform/WriteAll.hpp"

#include "platform/RetryEINTR.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace bw {

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = retryWrite(fd, data.data(), data.size());
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            pollfd entry{fd, POLLOUT, 0};
            if (::poll(&entry, 1, -1) < 0 && errno != EINTR) return false;
            // A refused write took nothing, so the same bytes are offered again.
            continue;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace bw
