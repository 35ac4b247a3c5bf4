#include "platform/LaunchUnit.hpp"

#include "platform/BoundedRead.hpp"
#include "platform/Hex.hpp"
#include "platform/MountInfo.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <dirent.h>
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
    for (int lines = 0; pos < text.size() && lines < 64; ++lines) {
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

// The innermost unit of a cgroup path (a process may sit in a cgroup of its
// own below it): absent when the path names none, else the application's
// unit it is, if any.
std::optional<std::optional<LaunchUnit>> innermostUnit(std::string_view path) {
    std::string_view rest = path;
    while (!rest.empty()) {
        const size_t slash = rest.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash);
        const bool scope = name.ends_with(".scope"), service = name.ends_with(".service");
        if (!scope && !service) {
            if (name.ends_with(".slice")) return std::optional<LaunchUnit>{};
            continue;
        }
        std::optional<LaunchUnit> unit;
        if (name.starts_with("app-") && name.size() > 4 + 8) unit = appUnit(name);
        else if (scope && name.starts_with("snap.")) unit = snapUnit(name);
        else if (service && name.starts_with("dbus-:") && name.size() > 6 + 8) unit = busUnit(name);
        if (unit) unit->cgroup = std::string(path.substr(0, static_cast<size_t>(name.end() - path.begin())));
        return unit;
    }
    return std::nullopt;
}

} // namespace

std::optional<LaunchUnit> launchUnitOf(std::string_view cgroupText) {
    // The unified hierarchy decides where it names a unit; on systems that
    // track units in cgroup v1 only, it reads "/" and the named one does.
    const UnitPaths paths = unitHierarchyPaths(cgroupText);
    for (auto path : {paths.unified, paths.named}) {
        if (!path) continue;
        if (auto unit = innermostUnit(*path)) {
            if (*unit) (*unit)->unified = path == paths.unified;
            return *unit;
        }
    }
    return std::nullopt;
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

constexpr size_t maxUnitProcesses = 4096;
constexpr int maxUnitCgroups = 64;
constexpr int maxUnitDepth = 4;

// Adds the pids of cgroup.procs in `folder` and below, within the bounds;
// the errno when that folder's own file cannot be read, else 0.
int collectProcesses(const std::string& folder, int depth, int& cgroups, std::vector<int32_t>& pids) {
    if (++cgroups > maxUnitCgroups) return 0;
    auto text = BoundedRead::file(folder + "/cgroup.procs", 64 * 1024);
    if (!text) return text.error();
    size_t pos = 0;
    while (pos < text->size() && pids.size() < maxUnitProcesses) {
        size_t end = text->find('\n', pos);
        if (end == std::string::npos) end = text->size();
        int32_t pid = 0;
        auto [ptr, ec] = std::from_chars(text->data() + pos, text->data() + end, pid);
        if (ec == std::errc() && ptr == text->data() + end && pid > 0) pids.push_back(pid);
        pos = end + 1;
    }
    if (depth >= maxUnitDepth) return 0;
    DIR* below = ::opendir(folder.c_str());
    if (!below) return 0;
    std::vector<std::string> children;
    while (dirent* entry = ::readdir(below)) {
        const std::string_view name = entry->d_name;
        if (entry->d_type == DT_DIR && name != "." && name != "..") children.push_back(folder + "/" + entry->d_name);
        if (children.size() > static_cast<size_t>(maxUnitCgroups)) break;
    }
    ::closedir(below);
    // A cgroup below that ended meanwhile has nothing to add.
    for (const auto& child : children) (void)collectProcesses(child, depth + 1, cgroups, pids);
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
    int cgroups = 0;
    if (const int error = collectProcesses(mount->mountPoint + std::string(path), 0, cgroups, pids); error != 0) {
        // A unit whose cgroup is gone where the hierarchy itself is read has
        // ended: the system removes it once its last process exits.
        if (error == ENOENT && ::access((mount->mountPoint + "/cgroup.procs").c_str(), R_OK) == 0) return pids;
        return std::nullopt;
    }
    return pids;
}

} // namespace bw
