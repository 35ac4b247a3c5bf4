/*
 * Grows a string chunk by chunk, reading straight into its tail and trimming it to what arrived.
 */
#include "platform/BoundedRead.hpp"

#include "platform/RetryEINTR.hpp"
#include "platform/UniqueFd.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace bw::BoundedRead {

Result<std::string, int> fromDescriptor(int fd, std::size_t limit) {
    std::string out;
    constexpr std::size_t chunk = 64 * 1024;
    while (out.size() < limit) {
        // With a limit of 100000 the first request is 65536 bytes and, if that is filled, the next
        // 34464. A limit of 0 reads nothing.
        std::size_t want = std::min(chunk, limit - out.size());
        std::size_t had = out.size();
        out.resize(had + want);
        const ssize_t got = retryRead(fd, out.data() + had, want);
        if (got < 0) {
            out.resize(had);
            return fail(errno);
        }
        // A short read is not the end; only 0 bytes is.
        out.resize(had + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    return out;
}

Result<std::string, int> file(const std::string& path, std::size_t limit) {
    const int raw = retryOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (raw < 0) return fail(errno);
    UniqueFd fd(raw);
    return fromDescriptor(fd.get(), limit);
}

} // namespace bw::BoundedRead
