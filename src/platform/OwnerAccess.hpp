#pragma once
// Read access that the kernel is certain to grant, told from an entry's statx
// record alone, so that a walk need not ask faccessat(2) about every entry
// the user owns.
//
// faccessat checks with the real user id. When that id owns the entry, the
// kernel's generic permission check decides by the owner bits alone (POSIX
// ACLs never change the owner's entry); capabilities can only turn a refusal
// into a grant. A grant read from the owner bits is therefore the kernel's
// own answer as long as nothing else takes part in the decision:
//   - the file system uses the generic check (ext2/3/4, XFS, Btrfs, tmpfs,
//     F2FS); network and FUSE file systems check remotely or in a daemon,
//     overlays also check with the rights of whoever mounted them;
//   - no security module that judges inode access is active (SELinux,
//     Smack, or one this code does not know);
//   - the entry is neither immutable nor append-only and the volume is not
//     mounted read-only (both only restrict writing; kept as a margin);
//   - the real user id is not the overflow id behind which an owner that
//     this user namespace cannot map is shown.
// In every other case the answer is "not certain" and the caller asks the
// kernel. A refusal is never decided here.

#include "platform/FileStatus.hpp"

#include <cstdint>

struct statfs;

namespace bw {

class OwnerAccess {
public:
    // Nothing is certain.
    OwnerAccess() = default;

    // The facts of the calling process (its real user id, the security
    // modules) and of the volume described by `volume`. Taken once per walk,
    // which never leaves one volume; never cached across walks, since a
    // process may change its user id between them.
    static OwnerAccess forVolume(const struct statfs& volume);
    // The same for the volume that holds the open file or folder `fd`;
    // nothing is certain when it cannot be read.
    static OwnerAccess forVolumeOf(int fd);

    // True only when faccessat of the entry by this process, asking read
    // access (and search access for a directory), is certain to succeed;
    // false means "ask the kernel". Only regular files and directories can be
    // certain. The folder that holds the entry must be one the process may
    // search (the lookup is part of the kernel's answer).
    bool granted(const FileStatus& entry) const;

    // Whether any entry at all can be certain.
    bool possible() const { return possible_; }

    // Whether no active security module judges access to inodes; read once
    // per program run (modules do not change while the system runs).
    static bool securityModulesNeutral();
    // Whether the file system type (statfs f_type) decides access with the
    // kernel's generic check alone.
    static bool genericPermissions(std::int64_t fsType);

private:
    bool possible_ = false;
    std::uint32_t uid_ = 0;
};

} // namespace bw
