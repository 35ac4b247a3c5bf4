/*
 * Stores the new descriptor before closing the old one, and keeps the caller's errno across the
 * close.
 */
#include "platform/UniqueFd.hpp"

#include "platform/RetryEINTR.hpp"

#include <cerrno>
#include <unistd.h>

namespace bw {

void UniqueFd::reset(int fd) {
    int old = std::exchange(fd_, fd);
    if (old >= 0) {
        int saved = errno;
        closeSafely(old);
        errno = saved;
    }
}

} // namespace bw
