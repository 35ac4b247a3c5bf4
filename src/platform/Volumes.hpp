#pragma once
// Volumes as Linux shows them: the identifier of the file system that holds a
// path, whether a file system compares names without case, and the mounted
// file systems with a flag for local storage.

#include "platform/MountInfo.hpp"
#include "platform/Result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw::Volumes {

// The identifier of the file system that holds `path` (the entry itself when
// `followLinks` is false, the target of a final link when true). In order of
// preference: the file system UUID (FS_IOC_GETFSUUID, else the name of the
// /dev/disk/by-uuid link of its block device), else "fsid-" followed by the
// hexadecimal statfs file-system id and device number. A nil UUID is not an
// identifier. Only a path that cannot be opened gives an error (its errno).
Result<std::string, int> identifier(const std::string& path, bool followLinks);

// The same for an open descriptor (an O_PATH descriptor serves).
Result<std::string, int> identifierOf(int fd);

// The label of the file system that holds `path` (links followed):
// FS_IOC_GETFSLABEL, else the name of the /dev/disk/by-label link of its
// block device with its \xNN escapes decoded. Nothing when it has none.
std::optional<std::string> label(const std::string& path);

// Formats the raw UUID bytes a file system reports: 16 bytes in the
// 8-4-4-4-12 form, other lengths as plain hexadecimal; lower case.
std::string formatUUID(const std::uint8_t* bytes, std::size_t length);

// Whether the file system (or, for a case-folding directory of ext4 or f2fs,
// the directory itself) at `path` compares names without case. Nothing when
// that cannot be read.
std::optional<bool> ignoresCase(const std::string& path);

// True for the types of file systems reached over a network.
bool isNetworkType(const std::string& fsType);
// True for kernel interface file systems that hold no user files (proc, sysfs,
// cgroup and the like).
bool isPseudoType(const std::string& fsType);
// A mounted file system counts as local storage when it is neither.
inline bool isLocalType(const std::string& fsType) { return !isNetworkType(fsType) && !isPseudoType(fsType); }

} // namespace bw::Volumes
