/*
 * Turns a raw status record into the snapshot that the rest of the engine compares, stores and
 * hashes. The lookups by path, by name under an open directory and by descriptor all end in one
 * conversion, which clamps sizes and counts into the signed range. An error passes through as its
 * number, with errno set to match.
 */
#include "model/FileMetadata.hpp"

#include "platform/FileStatus.hpp"

#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace bw {
namespace {

FileMetadata::Timestamp stamp(const FileStatus::Time& t) { return {t.seconds, t.nanoseconds}; }

// A plain cast of a value above the signed maximum would turn negative.
std::int64_t clampToSigned(std::uint64_t value) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(value > max ? max : value);
}

Result<FileMetadata, int> snapshot(const Result<FileStatus, int>& status) {
    if (!status) {
        errno = status.error();
        return fail(status.error());
    }
    return FileMetadata::from(*status);
}

} // namespace

FileIdentity FileIdentity::of(const FileStatus& status) { return {status.device, status.inode}; }

// For a regular file with mode 0100644, `kind` becomes 0100000 while `mode` keeps the whole value;
// both fit in 16 bits.
FileMetadata FileMetadata::from(const FileStatus& status) {
    FileMetadata m;
    m.identity = FileIdentity::of(status);
    m.kind = static_cast<std::uint16_t>(status.mode & S_IFMT);
    m.flags = 0;
    m.mode = static_cast<std::uint16_t>(status.mode);
    m.uid = status.uid;
    // A double cannot hold present-day seconds to the nanosecond, so `mtime` below keeps the exact
    // pair.
    m.modified = Date::fromEpoch(static_cast<double>(status.modified.seconds) +
                                 static_cast<double>(status.modified.nanoseconds) / 1e9);
    m.mtime = stamp(status.modified);
    m.ctime = stamp(status.changed);
    // Without a birth time both sides of a later sameEntry hold zero, and the test then rests on
    // device, inode and type.
    m.birth = status.hasBirth ? stamp(status.birth) : Timestamp{};
    m.links = clampToSigned(status.links);
    // A block count whose byte value exceeds the signed range saturates.
    constexpr std::uint64_t maxBlocks = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 512;
    // Eight blocks give 4096 bytes. The limit is checked before multiplying, as the product could
    // overflow.
    m.blocks = status.blocks > maxBlocks ? std::numeric_limits<std::int64_t>::max()
                                         : static_cast<std::int64_t>(status.blocks) * 512;
    m.logical = status.size < 0 ? 0 : status.size;
    return m;
}

Result<FileMetadata, int> FileMetadata::at(const std::string& path) { return snapshot(FileStatus::ofPath(path)); }

Result<FileMetadata, int> FileMetadata::at(const std::string& name, int parentFd) {
    return snapshot(FileStatus::at(parentFd, name));
}

Result<FileMetadata, int> FileMetadata::of(int fd) { return snapshot(FileStatus::of(fd)); }

bool FileMetadata::isDirectory() const { return kind == S_IFDIR; }
bool FileMetadata::isRegular() const { return kind == S_IFREG; }
bool FileMetadata::isSymlink() const { return kind == S_IFLNK; }

// Looks at the mode bits alone, not at who is asking: a directory with 0444 fails for lack of a
// search bit, one with 0500 passes.
bool FileMetadata::hasReadBits() const {
    if ((mode & 0444) == 0) return false;
    return !isDirectory() || (mode & 0111) != 0;
}

// Size and modification time are left out, so an edited file still counts as the same entry, while
// a reused inode number is told apart by its birth time where one is recorded.
bool FileMetadata::sameEntry(const FileMetadata& other) const {
    return identity == other.identity && kind == other.kind && birth == other.birth;
}

} // namespace bw

// Mixes only fields that equality also compares, so equal snapshots hash alike. A field added here
// must take part in equality too.
std::size_t std::hash<bw::FileMetadata>::operator()(const bw::FileMetadata& m) const noexcept {
    std::uint64_t h = std::hash<bw::FileIdentity>{}(m.identity);
    auto mix = [&h](std::uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(m.kind);
    mix(m.flags);
    mix(m.mode);
    mix(m.uid);
    mix(std::hash<double>{}(m.modified.sinceEpoch));
    // An absent time mixes in nothing. The shift binds before the exclusive or, so only the
    // nanoseconds are doubled.
    if (m.mtime)
        mix(static_cast<std::uint64_t>(m.mtime->seconds) ^ static_cast<std::uint64_t>(m.mtime->nanoseconds) << 1);
    if (m.ctime)
        mix(static_cast<std::uint64_t>(m.ctime->seconds) ^ static_cast<std::uint64_t>(m.ctime->nanoseconds) << 1);
    mix(static_cast<std::uint64_t>(m.birth.seconds));
    mix(static_cast<std::uint64_t>(m.birth.nanoseconds));
    mix(static_cast<std::uint64_t>(m.links));
    mix(static_cast<std::uint64_t>(m.blocks));
    mix(static_cast<std::uint64_t>(m.logical));
    return static_cast<std::size_t>(h);
}
