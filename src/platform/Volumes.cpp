/*
 * Identifies and describes file systems by trying sources in order of preference. The identifier
 * and label lookups open the path as an O_PATH handle and take its device number; they then ask
 * the file system by ioctl, and failing that search udev's link folders for the block device with
 * that number. Identifiers have a last resort built from the statfs id and the device number. A
 * source that fails just returns nothing, so the next one is tried. The case and type checks stand
 * apart from this chain.
 */
#include "platform/Volumes.hpp"

#include "platform/FileStatus.hpp"
#include "platform/Hex.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/UniqueFd.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

// Kernel headers before 6.5 lack the file-system UUID query.
#ifndef FS_IOC_GETFSUUID
struct fsuuid2 {
    __u8 len;
    __u8 uuid[16];
};
// The request number encodes the size of the struct, so the fallback layout must stay at 17 bytes
// to match the kernel's.
#define FS_IOC_GETFSUUID _IOR(0x15, 0, struct fsuuid2)
#endif
#ifndef FS_IOC_GETFSLABEL
#define FSLABEL_MAX 256
#define FS_IOC_GETFSLABEL _IOR(0x94, 49, char[FSLABEL_MAX])
#endif
#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace bw::Volumes {
namespace {

// Bounds the directory scan in diskLinkFor; entries that are skipped count towards it too.
constexpr std::size_t byUUIDLimit = 4096;

// O_CLOEXEC keeps these descriptors from leaking into programs the process starts.
int openRetrying(int dirFd, const char* path, int flags) { return retryOpenat(dirFd, path, flags | O_CLOEXEC); }

// A readable directory descriptor on the file system with device `device`:
// the entry itself when it is a directory, else its mount point.
UniqueFd directoryOnDevice(int fd, const FileStatus& status) {
    if (S_ISDIR(status.mode)) {
        // The caller's descriptor may be O_PATH, on which ioctl fails, so the directory is opened
        // again for reading through ".". If that is refused, the mount point is tried instead.
        UniqueFd dir(openRetrying(fd, ".", O_RDONLY | O_DIRECTORY));
        if (dir) return dir;
    }
    auto table = MountInfo::read();
    if (!table) return {};
    auto mount = MountInfo::mountPointOf(fd, *table);
    if (!mount) return {};
    // The path comes from the mount table and may have changed since, so a final link is not
    // followed and the device is compared afterwards.
    UniqueFd dir(openRetrying(AT_FDCWD, mount->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (!dir) return {};
    auto seen = FileStatus::of(dir.get());
    if (!seen || seen->device != status.device) return {}; // something is mounted over it
    return dir;
}

std::optional<std::string> uuidByIoctl(int fd, const FileStatus& status) {
    UniqueFd dir = directoryOnDevice(fd, status);
    if (!dir) return std::nullopt;
    struct fsuuid2 raw {};
    const int rc = retryEINTR([&] { return ::ioctl(dir.get(), FS_IOC_GETFSUUID, &raw); });
    // The length comes from the file system and is checked against the array before it bounds the
    // reads below.
    if (rc != 0 || raw.len == 0 || raw.len > sizeof(raw.uuid)) return std::nullopt;
    if (std::all_of(raw.uuid, raw.uuid + raw.len, [](std::uint8_t b) { return b == 0; })) return std::nullopt;
    return formatUUID(raw.uuid, raw.len);
}

bool plainName(const char* name) {
    std::size_t n = 0;
    for (; name[n]; ++n) {
        char c = name[n];
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        // Names of up to 64 characters pass; the 65th is refused. Dots are not allowed, which also
        // rules out "." and "..".
        if (!ok || n >= 64) return false;
    }
    return n > 0;
}

// The name of the link in `folder` (one of /dev/disk/by-*) whose block
// device is `device`, among the names `accept` allows.
std::optional<std::string> diskLinkFor(const char* folder, std::uint64_t device, bool (*accept)(const char*)) {
    UniqueFd dirFd(openRetrying(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY));
    if (!dirFd) return std::nullopt;
    DIR* dir = ::fdopendir(dirFd.get());
    if (!dir) return std::nullopt;
    // After fdopendir succeeds the stream owns the descriptor and closedir closes it; without the
    // release it would be closed twice. Had fdopendir failed, dirFd would still close it.
    dirFd.release();
    std::optional<std::string> found;
    std::size_t seen = 0;
    for (const dirent* entry = ::readdir(dir); entry && seen < byUUIDLimit; entry = ::readdir(dir), ++seen) {
        if (!accept(entry->d_name)) continue;
        struct stat st {};
        // Flags of 0 follow the link, so st describes the device node and not the link itself.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) continue;
        // st_rdev is the device a node stands for, which equals the st_dev of files on a file
        // system mounted from it.
        if (S_ISBLK(st.st_mode) && static_cast<std::uint64_t>(st.st_rdev) == device) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::optional<std::string> uuidByDiskLinks(std::uint64_t device) {
    return diskLinkFor("/dev/disk/by-uuid", device, plainName);
}

// Labels may hold nearly any character, so only names starting with a dot are refused, which
// covers "." and "..".
bool labelName(const char* name) { return name[0] != '.'; }

std::optional<std::string> labelByIoctl(int fd, const FileStatus& status) {
    UniqueFd dir = directoryOnDevice(fd, status);
    if (!dir) return std::nullopt;
    // The extra byte leaves room for a terminator even when the kernel fills all FSLABEL_MAX
    // bytes.
    char raw[FSLABEL_MAX + 1] = {};
    const int rc = retryEINTR([&] { return ::ioctl(dir.get(), FS_IOC_GETFSLABEL, raw); });
    raw[FSLABEL_MAX] = '\0';
    if (rc != 0 || raw[0] == '\0') return std::nullopt;
    return std::string(raw);
}

std::string fsidText(int fd, std::uint64_t device) {
    struct statfs sf {};
    std::uint32_t a = 0, b = 0;
    const int rc = retryEINTR([&] { return ::fstatfs(fd, &sf); });
    // When fstatfs fails both halves stay zero, and the text still carries the device number.
    if (rc == 0) {
        a = static_cast<std::uint32_t>(sf.f_fsid.__val[0]);
        b = static_cast<std::uint32_t>(sf.f_fsid.__val[1]);
    }
    char text[64];
    // Fixed widths keep the parts apart: halves 1 and 2 on device 0x801 give
    // "fsid-0000000100000002-0000000000000801".
    std::snprintf(text, sizeof text, "fsid-%08x%08x-%016llx", a, b, static_cast<unsigned long long>(device));
    return text;
}

} // namespace

std::string formatUUID(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        // The dashes come before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12
        // digits.
        if (length == 16 && (i == 4 || i == 6 || i == 8 || i == 10)) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xf]);
    }
    return out;
}

// The last source always yields a text, so the only error here is a failed status read.
Result<std::string, int> identifierOf(int fd) {
    auto status = FileStatus::of(fd);
    if (!status) return fail(status.error());
    if (auto uuid = uuidByIoctl(fd, *status)) return *uuid;
    if (auto uuid = uuidByDiskLinks(status->device)) return *uuid;
    return fsidText(fd, status->device);
}

std::optional<std::string> label(const std::string& path) {
    // O_PATH needs no read permission on the entry and does not really open a device or FIFO.
    UniqueFd fd(openRetrying(AT_FDCWD, path.c_str(), O_PATH));
    if (!fd) return std::nullopt;
    auto status = FileStatus::of(fd.get());
    if (!status) return std::nullopt;
    if (auto name = labelByIoctl(fd.get(), *status)) return name;
    auto link = diskLinkFor("/dev/disk/by-label", status->device, labelName);
    if (!link) return std::nullopt;
    // udev writes the bytes of a label that are unsafe in a file name as \xNN.
    std::string name = Hex::unescapeBytes(*link);
    if (name.empty()) return std::nullopt;
    return name;
}

Result<std::string, int> identifier(const std::string& path, bool followLinks) {
    UniqueFd fd(openRetrying(AT_FDCWD, path.c_str(), O_PATH | (followLinks ? 0 : O_NOFOLLOW)));
    if (!fd) return fail(errno);
    return identifierOf(fd.get());
}

std::optional<bool> ignoresCase(const std::string& path) {
    struct statfs sf {};
    const int rc = retryEINTR([&] { return ::statfs(path.c_str(), &sf); });
    if (rc != 0) return std::nullopt;
    // The cast keeps magic numbers with the top bit set, such as 0xff534d42, matching where f_type
    // is a signed 32-bit word.
    switch (static_cast<unsigned long>(sf.f_type)) {
    case 0x4d44:     // FAT (msdos, vfat)
    case 0x2011bab0: // exFAT
    case 0xff534d42: // CIFS
    case 0xfe534d42: // SMB2
        return true;
    default: break;
    }
    // ext4 and f2fs can fold case per directory.
    UniqueFd dir(openRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    // Once statfs has succeeded, a path that is not a directory or cannot be read gives false, not
    // an empty result.
    if (!dir) return false;
    long flags = 0; // the kernel writes an int; a long leaves room either way
    // File systems without inode flags fail this call, which is taken as case-sensitive.
    if (::ioctl(dir.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
    return (flags & FS_CASEFOLD_FL) != 0;
}

bool isNetworkType(const std::string& fsType) {
    static constexpr std::array<std::string_view, 18> types = {
        "nfs",        "nfs4",  "cifs",        "smb3",      "smbfs",          "ncpfs",
        "afs",        "9p",    "ceph",        "glusterfs", "lustre",         "davfs",
        "fuse.sshfs", "sshfs", "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "fuse.gvfsd-fuse"};
    // Whole names are compared, so a FUSE type counts as network only when it is listed with its
    // exact subtype.
    return std::find(types.begin(), types.end(), fsType) != types.end();
}

bool isPseudoType(const std::string& fsType) {
    static constexpr std::array<std::string_view, 21> types = {
        "proc",    "sysfs",      "devpts", "cgroup",   "cgroup2",   "securityfs", "debugfs",
        "tracefs", "configfs",   "pstore", "bpf",      "mqueue",    "fusectl",    "binfmt_misc",
        "autofs",  "rpc_pipefs", "nsfs",   "efivarfs", "selinuxfs", "hugetlbfs",  "devtmpfs"};
    // "tmpfs" is not in this list, so isLocalType counts it as local storage, unlike "devtmpfs".
    return std::find(types.begin(), types.end(), fsType) != types.end();
}

} // namespace bw::Volumes
