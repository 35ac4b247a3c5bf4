#pragma once
// One status record of a file system entry, taken with statx(2). Device
// numbers are kept whole (64 bits, makedev(major, minor)); the birth time is
// 0 when the file system does not report one.

#include "platform/Result.hpp"

#include <cstdint>
#include <string>

namespace bw {

struct FileStatus {
    struct Time {
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        friend bool operator==(const Time&, const Time&) = default;
    };

    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0; // type and permission bits
    std::uint32_t uid = 0;
    std::uint64_t links = 0;
    std::uint64_t blocks = 0; // 512-byte blocks allocated
    std::int64_t size = 0;
    Time modified;
    Time changed;
    Time birth;
    bool hasBirth = false;
    // STATX_ATTR_* flags the file system reports as set (immutable,
    // append-only ...); 0 from fstatat.
    std::uint64_t attributes = 0;

    // Status of a path; a final symbolic link is described, not followed.
    static Result<FileStatus, int> ofPath(const std::string& path);
    // Status of `name` relative to the open directory `dirFd`, not following a
    // final symbolic link.
    static Result<FileStatus, int> at(int dirFd, const std::string& name);
    // The same for a NUL-terminated name (a walker's directory batch).
    static Result<FileStatus, int> at(int dirFd, const char* name);
    // Status of an open descriptor (O_PATH descriptors included).
    static Result<FileStatus, int> of(int fd);
    // Status of a path, following symbolic links.
    static Result<FileStatus, int> following(const std::string& path);
};

} // namespace bw
