/*
 * Fills a FileStatus from statx, or from fstatat where statx is not available. The public
 * functions differ only in the descriptor, path and flags they hand to status(), which does the
 * query and conversion. Failures come back as errno values, and a result without a birth time
 * leaves hasBirth as FileStatus initialises it.
 */
#include "platform/FileStatus.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace bw {
namespace {

FileStatus::Time timeOf(const struct statx_timestamp& t) {
    return {static_cast<std::int64_t>(t.tv_sec), static_cast<std::int64_t>(t.tv_nsec)};
}

FileStatus::Time timeOf(const struct timespec& t) {
    return {static_cast<std::int64_t>(t.tv_sec), static_cast<std::int64_t>(t.tv_nsec)};
}

// statx may be missing under old seccomp filters; fstatat then gives
// everything but the birth time.
Result<FileStatus, int> legacyStatus(int dirFd, const char* path, int flags) {
    struct stat st {};
    if (::fstatat(dirFd, path, &st, flags) != 0) return fail(errno);
    FileStatus out;
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.mode = st.st_mode;
    out.uid = st.st_uid;
    out.links = static_cast<std::uint64_t>(st.st_nlink);
    // A negative count would turn into a huge number when cast to unsigned.
    out.blocks = st.st_blocks < 0 ? 0 : static_cast<std::uint64_t>(st.st_blocks);
    out.size = static_cast<std::int64_t>(st.st_size);
    out.modified = timeOf(st.st_mtim);
    out.changed = timeOf(st.st_ctim);
    return out;
}

Result<FileStatus, int> status(int dirFd, const char* path, int flags) {
    struct statx sx {};
    unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (::statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT, mask, &sx) != 0) {
        int error = errno;
        // Only ENOSYS leads to the fallback; other errors, such as ENOENT, describe the file
        // itself and are returned.
        if (error == ENOSYS) return legacyStatus(dirFd, path, flags);
        return fail(error);
    }
    FileStatus out;
    // statx splits the device number; joining it gives the same form as st_dev, so both routes
    // yield comparable values.
    out.device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    out.inode = sx.stx_ino;
    out.mode = sx.stx_mode;
    out.uid = sx.stx_uid;
    out.links = sx.stx_nlink;
    out.blocks = sx.stx_blocks;
    out.size = static_cast<std::int64_t>(sx.stx_size);
    out.modified = timeOf(sx.stx_mtime);
    out.changed = timeOf(sx.stx_ctime);
    // The mask drops attribute bits the file system does not support, whose zero would mean
    // nothing.
    out.attributes = sx.stx_attributes & sx.stx_attributes_mask;
    // The kernel clears this bit when the file system has no birth time to give, even though it
    // was requested.
    if (sx.stx_mask & STATX_BTIME) {
        out.birth = timeOf(sx.stx_btime);
        out.hasBirth = true;
    }
    return out;
}

} // namespace

Result<FileStatus, int> FileStatus::ofPath(const std::string& path) {
    return status(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

Result<FileStatus, int> FileStatus::at(int dirFd, const std::string& name) {
    return status(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW);
}

Result<FileStatus, int> FileStatus::at(int dirFd, const char* name) { return status(dirFd, name, AT_SYMLINK_NOFOLLOW); }

Result<FileStatus, int> FileStatus::of(int fd) {
    // AT_FDCWD is negative too, and with an empty path it would describe the current folder
    // instead of failing.
    if (fd < 0) return fail(EBADF);
    return status(fd, "", AT_EMPTY_PATH);
}

// Without AT_SYMLINK_NOFOLLOW the link's target is described, so a dangling link gives ENOENT.
Result<FileStatus, int> FileStatus::following(const std::string& path) { return status(AT_FDCWD, path.c_str(), 0); }

} // namespace bw
