/*
 * Asks statx(2) for the access time alone and turns its seconds and nanoseconds into one Date.
 */
#include "platform/FileTimes.hpp"

#include "platform/RetryEINTR.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace bw::FileTimes {

std::optional<Date> accessDate(const std::string& path) {
    struct statx sx {};
    const int rc = retryEINTR(
        [&] { return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_ATIME, &sx); });
    // A call that succeeds may still leave the time out; only stx_mask tells that from a real
    // zero.
    if (rc != 0 || !(sx.stx_mask & STATX_ATIME)) return std::nullopt;
    return Date::fromEpoch(static_cast<double>(sx.stx_atime.tv_sec) + static_cast<double>(sx.stx_atime.tv_nsec) / 1e9);
}

} // namespace bw::FileTimes
