#include "platform/OwnerAccess.hpp"

#include "platform/BoundedRead.hpp"
#include "platform/RetryEINTR.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <linux/magic.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bw {
namespace {

#if defined(__NR_lsm_list_modules)
constexpr long lsmListModules = __NR_lsm_list_modules;
#elif defined(__x86_64__) || defined(__aarch64__)
constexpr long lsmListModules = 461;
#else
constexpr long lsmListModules = -1;
#endif

// Security modules that never judge access to inodes (they guard paths,
// opened files, executions, signals or the kernel itself, and faccessat asks
// none of those hooks); by the kernel's module ids and names. A BPF module
// could attach a program to the inode hook; no program of the kind is part
// of any distribution's defaults, and an unprivileged process cannot list
// them, so it counts as neutral.
constexpr std::array<std::uint64_t, 12> neutralIDs = {100, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113};
constexpr std::array<std::string_view, 13> neutralNames = {
    "capability", "tomoyo",   "apparmor",  "yama", "loadpin", "safesetid", "lockdown",
    "bpf",        "landlock", "integrity", "ima",  "evm",     "ipe"};

// The active modules from the kernel (6.8 and later); nothing when the call
// is missing.
std::optional<bool> neutralByCall() {
    if (lsmListModules < 0) return std::nullopt;
    std::array<std::uint64_t, 64> ids{};
    std::uint32_t size = sizeof ids;
    long count = ::syscall(lsmListModules, ids.data(), &size, 0u);
    if (count < 0) return std::nullopt;
    for (long i = 0; i < count && i < static_cast<long>(ids.size()); ++i) {
        if (std::find(neutralIDs.begin(), neutralIDs.end(), ids[static_cast<std::size_t>(i)]) == neutralIDs.end()) {
            return false;
        }
    }
    return true;
}

// The same from securityfs; nothing when it is not mounted.
std::optional<bool> neutralByList() {
    auto list = BoundedRead::file("/sys/kernel/security/lsm", 4096);
    if (!list) return std::nullopt;
    std::string_view rest = *list;
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\0')) rest.remove_suffix(1);
    while (!rest.empty()) {
        auto comma = rest.find(',');
        std::string_view name = rest.substr(0, comma);
        if (std::find(neutralNames.begin(), neutralNames.end(), name) == neutralNames.end()) return false;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return true;
}

bool readNumber(std::string_view& text, std::uint64_t& out) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (error != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// The id that stat shows for an owner this user namespace cannot map.
std::uint32_t overflowUID() {
    static const std::uint32_t id = [] {
        std::uint64_t value = 65534;
        if (auto text = BoundedRead::file("/proc/sys/kernel/overflowuid", 64)) {
            std::string_view rest = *text;
            if (!readNumber(rest, value) || value > UINT32_MAX) value = 65534;
        }
        return static_cast<std::uint32_t>(value);
    }();
    return id;
}

// Every user id maps to itself: the initial user namespace, where no owner
// is unmapped.
bool identityUserMap() {
    auto map = BoundedRead::file("/proc/self/uid_map", 4096);
    if (!map) return false;
    std::string_view rest = *map;
    std::uint64_t inside = 1, outside = 1, count = 0;
    if (!readNumber(rest, inside) || !readNumber(rest, outside) || !readNumber(rest, count)) return false;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) rest.remove_prefix(1);
    return rest.empty() && inside == 0 && outside == 0 && count == 4294967295ull;
}

} // namespace

bool OwnerAccess::securityModulesNeutral() {
    static const bool neutral = [] {
        if (auto byCall = neutralByCall()) return *byCall;
        if (auto byList = neutralByList()) return *byList;
        return false; // cannot be told
    }();
    return neutral;
}

bool OwnerAccess::genericPermissions(std::int64_t fsType) {
    switch (fsType) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC: return true;
    default: return false;
    }
}

OwnerAccess OwnerAccess::forVolume(const struct statfs& volume) {
    OwnerAccess access;
    if ((volume.f_flags & ST_RDONLY) != 0) return access;
    if (!genericPermissions(static_cast<std::int64_t>(volume.f_type))) return access;
    if (!securityModulesNeutral()) return access;
    access.uid_ = ::getuid();
    if (access.uid_ == overflowUID() && !identityUserMap()) return access;
    access.possible_ = true;
    return access;
}

OwnerAccess OwnerAccess::forVolumeOf(int fd) {
    struct statfs volume {};
    const int rc = retryEINTR([&] { return ::fstatfs(fd, &volume); });
    if (rc != 0) return OwnerAccess();
    return forVolume(volume);
}

bool OwnerAccess::granted(const FileStatus& entry) const {
    if (!possible_ || entry.uid != uid_) return false;
    if ((entry.attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0) return false;
    switch (entry.mode & S_IFMT) {
    case S_IFREG: return (entry.mode & S_IRUSR) != 0;
    case S_IFDIR: return (entry.mode & (S_IRUSR | S_IXUSR)) == (S_IRUSR | S_IXUSR);
    default: return false;
    }
}

} // namespace bw
