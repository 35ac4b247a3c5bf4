#pragma once
// The mount table of this process (/proc/self/mountinfo) and the mount point
// that holds an open file. Paths are byte strings with the kernel's octal
// escapes (\040 for a blank and the like) decoded.

#include "platform/Result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct MountEntry {
    std::uint64_t id = 0;     // mount ID, as statx reports it in stx_mnt_id
    std::uint64_t device = 0; // makedev(major, minor) of the mounted file system
    std::string root;         // the folder of the file system mounted here
    std::string mountPoint;   // where it is mounted
    std::string fsType;
    std::string source;

    friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

namespace MountInfo {

// Parses mountinfo text. Lines that do not have the kernel's shape are skipped.
std::vector<MountEntry> parse(std::string_view text);

// Reads and parses /proc/self/mountinfo (at most 16 MiB). Errors are errno values.
Result<std::vector<MountEntry>, int> read();

// The mount point of the mount that holds the open descriptor `fd`, found by
// the mount ID that statx reports. Errors are errno values; ENOENT when the
// mount is not in the table.
Result<std::string, int> mountPointOf(int fd);

// The same against a given table (tests pass their own).
Result<std::string, int> mountPointOf(int fd, const std::vector<MountEntry>& table);

} // namespace MountInfo
} // namespace bw
