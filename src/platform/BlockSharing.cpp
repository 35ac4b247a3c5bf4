/*
 * Answers in two stages: the file system's type settles the cases where sharing is impossible, and
 * otherwise the extent map is read in batches until an extent decides. An empty optional means
 * unknown and is kept apart from false throughout.
 */
#include "platform/BlockSharing.hpp"

#include "platform/FileStatus.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/UniqueFd.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace bw::BlockSharing {
namespace {

constexpr std::int64_t btrfsMagic = 0x9123683E;
constexpr std::int64_t xfsMagic = 0x58465342;
constexpr std::int64_t bcachefsMagic = 0xca451a4e;
constexpr std::int64_t ocfs2Magic = 0x7461636f;

// At most this many extents are read per call, and this many calls per file.
constexpr std::uint32_t extentsPerCall = 64;
// Together 64 * 64 = 4096 extents; a file still undecided after that many gets no answer.
constexpr int maxCalls = 64;

// The request header followed by room for its extents, as the ioctl expects.
struct ExtentBuffer {
    // The alignment makes the cast in map() usable, and the extents follow the header directly.
    alignas(fiemap) alignas(fiemap_extent) unsigned char bytes[sizeof(fiemap) + extentsPerCall * sizeof(fiemap_extent)];
    fiemap* map() { return reinterpret_cast<fiemap*>(bytes); }
};

} // namespace

bool canShareBlocks(std::int64_t fsType) {
    return fsType == btrfsMagic || fsType == xfsMagic || fsType == bcachefsMagic || fsType == ocfs2Magic;
}

std::optional<bool> fileSystemCanShare(const std::string& path) {
    struct statfs fs {};
    const int rc = retryEINTR([&] { return ::statfs(path.c_str(), &fs); });
    if (rc != 0) return std::nullopt;
    return canShareBlocks(static_cast<std::int64_t>(fs.f_type));
}

std::optional<bool> sharesBlocks(const std::string& path, std::uint64_t device, std::uint64_t inode) {
    auto canShare = fileSystemCanShare(path);
    if (!canShare) return std::nullopt;
    if (!*canShare) return false;
    return extentsShared(path, device, inode);
}

std::optional<bool> extentsShared(const std::string& path, std::uint64_t device, std::uint64_t inode) {
    int rc;
    // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open from
    // hanging on a FIFO.
    const int fd = retryOpen(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    UniqueFd file(fd);
    auto status = FileStatus::of(file.get());
    // Checked on the open descriptor, so an entry swapped in at this path gives no answer instead
    // of one about another file.
    if (!status || (status->mode & S_IFMT) != S_IFREG || status->device != device || status->inode != inode) {
        return std::nullopt;
    }

    ExtentBuffer buffer;
    std::uint64_t start = 0;
    for (int call = 0; call < maxCalls; ++call) {
        // Clears the previous batch's results along with the request's flags and reserved fields.
        std::memset(buffer.bytes, 0, sizeof buffer.bytes);
        fiemap* map = buffer.map();
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = extentsPerCall;
        rc = retryEINTR([&] { return ::ioctl(file.get(), FS_IOC_FIEMAP, map); });
        if (rc != 0) return std::nullopt;
        std::uint32_t mapped = map->fm_mapped_extents;
        // No extents from start onwards, as in an empty file, and earlier batches held no shared
        // one.
        if (mapped == 0) return false;
        if (mapped > extentsPerCall) return std::nullopt;
        for (std::uint32_t i = 0; i < mapped; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            // Tested before the last-extent flag, since the final extent can itself be shared.
            if (extent.fe_flags & FIEMAP_EXTENT_SHARED) return true;
            if (extent.fe_flags & FIEMAP_EXTENT_LAST) return false;
        }
        const fiemap_extent& last = map->fm_extents[mapped - 1];
        std::uint64_t next = last.fe_logical + last.fe_length;
        // The next batch must start further on, or the loop would ask for the same range again. An
        // extent at 8192 of length 4096 continues at 12288.
        if (next <= start || next >= FIEMAP_MAX_OFFSET) return std::nullopt;
        start = next;
    }
    return std::nullopt;
}

} // namespace bw::BlockSharing
