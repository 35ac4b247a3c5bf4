#pragma once
// A snapshot of one file system entry's status, taken without following
// symbolic links, and the one sameness rule every recheck uses: an entry is
// still the one seen before when device, inode, file type and birth time agree.

#include "model/FileIdentity.hpp"
#include "platform/Date.hpp"
#include "platform/Result.hpp"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace bw {

struct FileMetadata {
    struct Timestamp {
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;

        friend bool operator==(const Timestamp&, const Timestamp&) = default;
        friend std::strong_ordering operator<=>(const Timestamp&, const Timestamp&) = default;

        template <class C>
        static void coding(C& c) {
            c.field("seconds", &Timestamp::seconds);
            c.field("nanoseconds", &Timestamp::nanoseconds);
        }
    };

    // File flags of a cloud placeholder whose contents are not on the disk.
    // Linux has no such flag, so snapshots taken here never carry it.
    static constexpr std::uint32_t datalessFlag = 0x40000000;

    FileIdentity identity;
    std::uint16_t kind = 0;  // mode & S_IFMT
    std::uint32_t flags = 0; // file flags; always 0 on Linux
    std::uint16_t mode = 0;  // type and permission bits
    std::uint32_t uid = 0;
    Date modified;
    std::optional<Timestamp> mtime;
    std::optional<Timestamp> ctime;
    Timestamp birth; // 0 when the file system reports no birth time
    std::int64_t links = 0;
    std::int64_t blocks = 0;  // allocated bytes (512-byte blocks × 512), never negative
    std::int64_t logical = 0; // size in bytes, never negative

    static FileMetadata from(const FileStatus& status);

    // lstat of a path. Failures carry (and leave in errno) the error number.
    static Result<FileMetadata, int> at(const std::string& path);
    // fstatat of a name relative to an open directory, not following links.
    static Result<FileMetadata, int> at(const std::string& name, int parentFd);
    // fstat of an open descriptor.
    static Result<FileMetadata, int> of(int fd);

    bool isDirectory() const;
    bool isRegular() const;
    bool isSymlink() const;
    bool isDataless() const { return (flags & datalessFlag) != 0; }
    // Some read bit is set and, for a directory, also some search bit.
    bool hasReadBits() const;
    // Same device, inode, file type and birth time.
    bool sameEntry(const FileMetadata& other) const;

    friend bool operator==(const FileMetadata&, const FileMetadata&) = default;

    // JSON form: the field names as keys; "mtime" and "ctime" are left out
    // when absent, "modified" takes the date form of the coder in use.
    template <class C>
    static void coding(C& c) {
        c.field("identity", &FileMetadata::identity);
        c.field("kind", &FileMetadata::kind);
        c.field("flags", &FileMetadata::flags);
        c.field("mode", &FileMetadata::mode);
        c.field("uid", &FileMetadata::uid);
        c.field("modified", &FileMetadata::modified);
        c.field("mtime", &FileMetadata::mtime);
        c.field("ctime", &FileMetadata::ctime);
        c.field("birth", &FileMetadata::birth);
        c.field("links", &FileMetadata::links);
        c.field("blocks", &FileMetadata::blocks);
        c.field("logical", &FileMetadata::logical);
    }
};

} // namespace bw

template <>
struct std::hash<bw::FileMetadata> {
    std::size_t operator()(const bw::FileMetadata& m) const noexcept;
};
