#include "platform/LaunchUnit.hpp"

#include "platform/DirectoryReader.hpp"
#include "platform/Hex.hpp"
#include "platform/MountInfo.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/UniqueFd.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bw {
namespace {

// The cgroup paths of the hierarchies that name units: the unified one and
// cgroup v1's named systemd hierarchy.
struct UnitPaths {
    std::optional<std::string_view> unified, named;
};
UnitPaths unitHierarchyPaths(std::string_view text) {
    UnitPaths paths;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (id == "0" && controllers.empty()) paths.unified = path;
        if (controllers == "name=systemd") paths.named = path;
    }
    return paths;
}

std::vector<std::string_view> dashParts(std::string_view body) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t dash = body.find('-', start);
        parts.push_back(body.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) return parts;
        start = dash + 1;
    }
}

std::string joined(const std::vector<std::string_view>& parts, size_t from) {
    std::string out;
    for (size_t i = from; i < parts.size(); ++i) {
        if (i > from) out += '-';
        out += Hex::unescapeBytes(parts[i]);
    }
    return out;
}

bool allOf(std::string_view s, int (*test)(int)) {
    if (s.empty()) return false;
    for (char c : s)
        if (!test(static_cast<unsigned char>(c))) return false;
    return true;
}

// "8-4-4-4-12" hexadecimal digits.
bool isUUID(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// app-[<launcher>-]<id>-<random>.scope, app-[<launcher>-]<id>[@<random>].service
std::optional<LaunchUnit> appUnit(std::string_view name) {
    const bool scope = name.ends_with(".scope");
    std::string_view body = name.substr(4, name.size() - 4 - (scope ? 6 : 8));
    if (!scope) {
        body = body.substr(0, body.find('@'));
    }
    auto parts = dashParts(body);
    if (scope) {
        // The random part: letters and digits.
        if (parts.size() < 2 || !allOf(parts.back(), std::isalnum)) return std::nullopt;
        parts.pop_back();
    }
    for (auto part : parts)
        if (part.empty()) return std::nullopt;
    LaunchUnit unit{std::string(name), {}, true, {}};
    // With the ID escaped, the parts are the ID or the launcher and the ID; a
    // launcher that did not escape the ID's dashes leaves more of them.
    if (parts.size() > 1) unit.entryIDs.push_back(joined(parts, 1));
    unit.entryIDs.push_back(joined(parts, 0));
    return unit;
}

// snap.<snap>.<app>-<UUID>.scope (older snapd: snap.<snap>.<app>.<UUID>.scope)
std::optional<LaunchUnit> snapUnit(std::string_view name) {
    std::string_view body = name.substr(5, name.size() - 5 - 6);
    const size_t dot = body.find('.');
    if (dot == std::string_view::npos || dot == 0 || body.size() < dot + 1 + 37) return std::nullopt;
    const std::string_view snap = body.substr(0, dot), rest = body.substr(dot + 1);
    const std::string_view uuid = rest.substr(rest.size() - 36);
    const char separator = rest[rest.size() - 37];
    const std::string_view app = rest.substr(0, rest.size() - 37);
    if (!isUUID(uuid) || (separator != '-' && separator != '.') || app.empty() ||
        app.find('.') != std::string_view::npos)
        return std::nullopt;
    return LaunchUnit{std::string(name), {std::string(snap) + "_" + std::string(app)}, true, {}};
}

// dbus-:1.<n>-<entry ID>@<n>.service: the bus's unique name of whoever asked
// for the application, then its entry ID.
std::optional<LaunchUnit> busUnit(std::string_view name) {
    std::string_view body = name.substr(6, name.size() - 6 - 8);
    body = body.substr(0, body.find('@'));
    const size_t dash = body.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 >= body.size()) return std::nullopt;
    for (char c : body.substr(0, dash))
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
    auto parts = dashParts(body.substr(dash + 1));
    for (auto part : parts)
        if (part.empty()) return std::nullopt;
    return LaunchUnit{std::string(name), {joined(parts, 0)}, true, {}};
}

} // namespace

namespace {

// The outermost application unit on a cgroup path: the processes of a unit
// may sit in cgroups below its own, whatever those are named (a service or
// scope made by the application, a folder of its own).
std::optional<LaunchUnit> outermostUnit(std::string_view path) {
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        start = end + 1;
        const bool scope = name.ends_with(".scope"), service = name.ends_with(".service");
        if (!scope && !service) continue;
        std::optional<LaunchUnit> unit;
        if (name.starts_with("app-") && name.size() > 4 + 8) unit = appUnit(name);
        else if (scope && name.starts_with("snap.")) unit = snapUnit(name);
        else if (service && name.starts_with("dbus-:") && name.size() > 6 + 8) unit = busUnit(name);
        if (unit) {
            unit->cgroup = std::string(path.substr(0, end));
            return unit;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<LaunchUnit> launchUnitOf(std::string_view cgroupText) {
    // The unified hierarchy answers wherever it places the process; where
    // units are tracked in cgroup v1 only, it reads "/" and the named one
    // answers. The choice never depends on what the paths hold, so every
    // process of one system is looked up in the same hierarchy.
    const UnitPaths paths = unitHierarchyPaths(cgroupText);
    const bool unified = paths.unified && *paths.unified != "/";
    const std::optional<std::string_view> path = unified ? paths.unified : paths.named;
    if (!path) return std::nullopt;
    std::optional<LaunchUnit> unit = outermostUnit(*path);
    if (unit) unit->unified = unified;
    return unit;
}

namespace {

// Where this system mounts the unified hierarchy and the named systemd one,
// each with the hierarchy's path at its mount point; read once.
struct HierarchyMounts {
    std::optional<MountEntry> unified, named;
};
const HierarchyMounts& hierarchyMounts() {
    static const HierarchyMounts mounts = [] {
        HierarchyMounts found;
        auto table = MountInfo::read();
        if (!table) return found;
        for (MountEntry& mount : *table) {
            if (mount.fsType == "cgroup2" && !found.unified) found.unified = mount;
            // cgroup v1 names its hierarchy in the super options, which the
            // table does not keep: the named one is mounted as "systemd".
            if (mount.fsType == "cgroup" && !found.named && mount.mountPoint.ends_with("/systemd")) found.named = mount;
        }
        return found;
    }();
    return mounts;
}

// Bounds no unit reaches: the kernel numbers at most 4,194,304 processes
// (the ceiling of pid_max), and a million cgroups would take gigabytes of
// the kernel's memory. A walk past one answers that the unit cannot be read
// rather than with a part of it.
constexpr size_t maxUnitProcesses = 4'194'304;
constexpr size_t maxUnitCgroups = 1'000'000;

// The errors of a cgroup that was removed meanwhile: its folder is gone
// (ENOENT) or a file of it that was open reads nothing more (ENODEV).
bool removed(int error) { return error == ENOENT || error == ENODEV; }

// Adds the pids in the cgroup.procs file of the cgroup open at `folder`
// (those of processes in other pid namespaces read 0 and are left out);
// 0, or the errno when it cannot be read whole (E2BIG past the bound, EIO
// for a line that is not a pid).
int addProcesses(int folder, std::vector<int32_t>& pids) {
    const int raw = retryOpenat(folder, "cgroup.procs", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (raw < 0) return errno;
    const UniqueFd fd(raw);
    char buffer[16 * 1024];
    size_t held = 0;
    bool atEnd = false;
    while (!atEnd) {
        const ssize_t got = retryRead(raw, buffer + held, sizeof buffer - held);
        if (got < 0) return errno;
        atEnd = got == 0;
        held += static_cast<size_t>(got);
        size_t pos = 0;
        while (pos < held) {
            const char* newline = static_cast<const char*>(std::memchr(buffer + pos, '\n', held - pos));
            if (!newline && !atEnd) break;
            const char* end = newline ? newline : buffer + held;
            int32_t pid = 0;
            const auto [ptr, ec] = std::from_chars(buffer + pos, end, pid);
            if (ec != std::errc() || ptr != end || pid < 0) return EIO;
            if (pid > 0) pids.push_back(pid);
            if (pids.size() > maxUnitProcesses) return E2BIG;
            pos = static_cast<size_t>(end - buffer) + 1;
        }
        if (atEnd) break;
        // Keep the line begun at the end of the buffer.
        std::memmove(buffer, buffer + pos, held - pos);
        held -= pos;
        if (held == sizeof buffer) return EIO;
    }
    return 0;
}

// Adds the processes of the cgroup open at `unit` and of every cgroup below
// it, at any depth. The walk keeps a stack of the folders whose cgroups
// below are not all open yet, each held open so that those are opened
// relative to it: no path grows with the depth. A cgroup below that is
// removed meanwhile has nothing to add. 0, or the errno of what could not be
// read (ENOENT or ENODEV when the unit's own cgroup is gone).
int collectProcesses(UniqueFd unit, std::vector<int32_t>& pids) {
    struct Level {
        UniqueFd folder;
        std::vector<std::string> below;
        size_t next = 0;
    };
    std::vector<Level> levels;
    DirectoryBuffer buffer;
    size_t cgroups = 1;
    auto read = [&](UniqueFd folder) {
        if (const int error = addProcesses(folder.get(), pids); error != 0) return error;
        Level level{std::move(folder), {}, 0};
        DirectoryReader reader(level.folder.get(), buffer);
        for (;;) {
            auto entry = reader.next();
            if (!entry) return entry.error();
            if (!*entry) break;
            const auto type = (*entry)->type;
            if (type != DirectoryReader::Type::directory && type != DirectoryReader::Type::unknown) continue;
            if (++cgroups > maxUnitCgroups) return E2BIG;
            level.below.emplace_back((*entry)->name);
        }
        if (!level.below.empty()) levels.push_back(std::move(level));
        return 0;
    };
    if (const int error = read(std::move(unit)); error != 0) return error;
    while (!levels.empty()) {
        Level& top = levels.back();
        const std::string name = std::move(top.below[top.next++]);
        auto below = DirectoryReader::openAt(top.folder.get(), name.c_str());
        // A folder is let go once its last cgroup below is open: a chain of
        // cgroups holds one descriptor however long it is.
        if (top.next == top.below.size()) levels.pop_back();
        if (!below) {
            if (removed(below.error()) || below.error() == ENOTDIR) continue;
            return below.error();
        }
        if (const int error = read(std::move(*below)); error != 0 && !removed(error)) return error;
    }
    return 0;
}

} // namespace

std::optional<std::vector<int32_t>> launchUnitProcesses(const LaunchUnit& unit) {
    const HierarchyMounts& mounts = hierarchyMounts();
    const std::optional<MountEntry>& mount = unit.unified ? mounts.unified : mounts.named;
    if (!mount || unit.cgroup.empty() || unit.cgroup[0] != '/') return std::nullopt;
    // The hierarchy's path as this process's cgroup namespace shows it,
    // below the folder that is mounted.
    std::string_view path = unit.cgroup;
    const std::string_view root = mount->root == "/" ? std::string_view{} : std::string_view(mount->root);
    if (!root.empty()) {
        if (!path.starts_with(root) || (path.size() > root.size() && path[root.size()] != '/')) return std::nullopt;
        path.remove_prefix(root.size());
    }
    if (path.find("/../") != std::string_view::npos || path.ends_with("/..")) return std::nullopt;
    std::vector<int32_t> pids;
    const std::string folder = mount->mountPoint + std::string(path);
    const int raw = retryOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    const int error = raw < 0 ? errno : collectProcesses(UniqueFd(raw), pids);
    if (error == 0) return pids;
    // A unit whose cgroup is gone where the hierarchy itself is read has
    // ended: the system removes it once its last process exits.
    if (removed(error) && ::access((mount->mountPoint + "/cgroup.procs").c_str(), R_OK) == 0)
        return std::vector<int32_t>{};
    return std::nullopt;
}

} // namespace bw
