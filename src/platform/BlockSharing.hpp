#pragma once
// Whether a regular file shares any of its blocks with other files (reflink
// clones, snapshot copies). Only file systems that can share blocks (btrfs,
// XFS, bcachefs, OCFS2) are asked, through the FIEMAP extent map; on every
// other file system a file's blocks are its own.

#include <cstdint>
#include <optional>
#include <string>

namespace bw::BlockSharing {

// True when some extent of the file is marked shared, false when none is or
// the file system cannot share blocks; nothing when it cannot be told (the
// file cannot be opened, is no longer the entry with this device and inode,
// the extent map cannot be read or is too long to read in bounded time).
std::optional<bool> sharesBlocks(const std::string& path, std::uint64_t device, std::uint64_t inode);

// Whether the file system holding `path` can share blocks (statfs); nothing
// when it cannot be read.
std::optional<bool> fileSystemCanShare(const std::string& path);

// The extent-map part of sharesBlocks alone, for callers that already know
// the file system can share blocks.
std::optional<bool> extentsShared(const std::string& path, std::uint64_t device, std::uint64_t inode);

// True for the statfs file-system types that can share blocks between files.
bool canShareBlocks(std::int64_t fsType);

} // namespace bw::BlockSharing
