/*
 * Turns the kernel's mountinfo text into MountEntry records and finds the one that holds an open
 * descriptor. A line is split at blanks first and its paths are unescaped afterwards, so an
 * escaped blank inside a path cannot shift the fields behind it. The fd-only lookup reads a new
 * table on each call and hands it to the other overload, which matches by mount ID or, where statx
 * gives none, by device number.
 */
#include "platform/MountInfo.hpp"

#include "platform/BoundedRead.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace bw::MountInfo {
namespace {

constexpr std::size_t tableLimit = 16u << 20;

// The kernel writes blank, tab, newline and backslash in paths as \ooo.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        auto octal = [](char d) { return d >= '0' && d <= '7'; };
        // In a\040b the digits after the backslash give 0*64 + 4*8 + 0 = 32, a blank. A backslash
        // without three octal digits behind it is copied as it stands.
        if (c == '\\' && i + 3 < field.size()) {
            if (octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
                int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
                // Three octal digits reach 511, so \400 (256) does not fit a byte and stays as
                // text.
                if (v <= 0xff) {
                    out.push_back(static_cast<char>(v));
                    i += 3;
                    continue;
                }
            }
        }
        out.push_back(c);
    }
    return out;
}

bool parseUnsigned(std::string_view s, std::uint64_t& out) {
    if (s.empty() || s.size() > 20) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        std::uint64_t next = v * 10 + static_cast<std::uint64_t>(c - '0');
        // A wrapped product no longer divides back to v: 18446744073709551616 wraps to 0 at its
        // last digit, and 0 / 10 differs from v.
        if (next / 10 != v) return false;
        v = next;
    }
    out = v;
    return true;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

} // namespace

std::vector<MountEntry> parse(std::string_view text) {
    std::vector<MountEntry> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        auto f = fields(line);
        // Six fixed fields and the "-" are the least a line can have.
        if (f.size() < 7) continue;
        // The number of optional fields varies, so the "-" has to be searched for. With one
        // optional field, as in "36 35 98:0 / /mnt rw shared:1 - ext4 /dev/sda rw", dash becomes
        // 7, the type is f[8] and the source f[9].
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        if (dash >= f.size()) continue;
        MountEntry e;
        std::uint64_t parent = 0, major = 0, minor = 0;
        auto colon = f[2].find(':');
        if (!parseUnsigned(f[0], e.id) || !parseUnsigned(f[1], parent) || colon == std::string_view::npos ||
            !parseUnsigned(f[2].substr(0, colon), major) || !parseUnsigned(f[2].substr(colon + 1), minor) ||
            major > 0xffffffffu || minor > 0xffffffffu) {
            continue;
        }
        e.device = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
        e.root = unescape(f[3]);
        e.mountPoint = unescape(f[4]);
        if (e.mountPoint.empty() || e.mountPoint[0] != '/') continue;
        if (dash + 1 < f.size()) e.fsType = unescape(f[dash + 1]);
        if (dash + 2 < f.size()) e.source = unescape(f[dash + 2]);
        out.push_back(std::move(e));
    }
    return out;
}

Result<std::vector<MountEntry>, int> read() {
    auto text = BoundedRead::file("/proc/self/mountinfo", tableLimit + 1);
    if (!text) return fail(text.error());
    // The read asks for one byte more than tableLimit, so a longer table shows itself here and is
    // refused instead of being parsed cut short.
    if (text->size() > tableLimit) return fail(EFBIG);
    return parse(*text);
}

Result<std::string, int> mountPointOf(int fd, const std::vector<MountEntry>& table) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0) return fail(errno);
    // The mask tells whether the kernel filled in the mount ID. If it did, a miss is final and the
    // device number is not tried.
    if (sx.stx_mask & STATX_MNT_ID) {
        for (const auto& e : table) {
            if (e.id == sx.stx_mnt_id) return e.mountPoint;
        }
        return fail(ENOENT);
    }
    // Kernels before 5.8 have no mount ID: accept the device number only when
    // exactly one mount shows that file system.
    std::uint64_t dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    const MountEntry* found = nullptr;
    for (const auto& e : table) {
        if (e.device != dev) continue;
        if (found) return fail(ENOTUNIQ);
        found = &e;
    }
    if (!found) return fail(ENOENT);
    return found->mountPoint;
}

Result<std::string, int> mountPointOf(int fd) {
    auto table = read();
    if (!table) return fail(table.error());
    return mountPointOf(fd, *table);
}

} // namespace bw::MountInfo
