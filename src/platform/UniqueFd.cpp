#include "platform/UniqueFd.hpp"

#include <cerrno>
#include <unistd.h>

namespace bw {

void UniqueFd::reset(int fd) {
    int old = std::exchange(fd_, fd);
    if (old >= 0) {
        // close(2) is not retried on EINTR: on Linux the descriptor is gone
        // either way, and retrying could close a descriptor another thread got.
        int saved = errno;
        ::close(old);
        errno = saved;
    }
}

} // namespace bw
