#pragma once
// The unit a desktop launched an application in. Desktops that start an
// application from its desktop entry put it in a systemd scope or service
// named for that entry:
//   app-[<launcher>-]<entry ID>-<random>.scope      (GNOME: launcher "gnome")
//   app-[<launcher>-]<entry ID>[@<random>].service  (KDE, autostart)
//   app-flatpak-<application ID>-<number>.scope     (Flatpak)
//   snap.<snap>.<app>-<UUID>.scope                  (Snap; its entry ID is <snap>_<app>)
//   dbus-:1.<n>-<entry ID>@<n>.service               (an application started over D-Bus)
// with "-" inside the ID written "\x2d", as systemd escapes unit names.
// /proc/PID/cgroup names the cgroup a process is in, and with it that unit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct LaunchUnit {
    std::string name;                  // the unit's name, unique for one launch
    std::vector<std::string> entryIDs; // the desktop entry IDs it may stand for, most likely first
    // Where its cgroup is: in the unified hierarchy, else in cgroup v1's
    // named systemd one, at this path of the hierarchy (the unit's own
    // cgroup, without any below it).
    bool unified = true;
    std::string cgroup;

    friend bool operator==(const LaunchUnit&, const LaunchUnit&) = default;
};

// The application unit of a /proc/PID/cgroup text: the unit of the innermost
// scope or service of the unified hierarchy ("0::"), else of the named
// systemd hierarchy of cgroup v1 ("name=systemd"). Absent when that unit is
// no application's (a login session's "session-2.scope", a service of the
// user's manager) or the text names none.
std::optional<LaunchUnit> launchUnitOf(std::string_view cgroupText);

// The processes in a unit's cgroup and the cgroups below it, from their
// cgroup.procs files where this system mounts the hierarchy: at most 4,096
// processes in at most 64 cgroups, 4 levels deep; none once the unit ended
// (its cgroup is gone). Absent when the unit's cgroup cannot be read (the
// hierarchy is not mounted here).
std::optional<std::vector<int32_t>> launchUnitProcesses(const LaunchUnit& unit);

} // namespace bw
