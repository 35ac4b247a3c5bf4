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
    // cgroup, without any below it). A unit of one name in each hierarchy
    // is two units: they compare unequal.
    bool unified = true;
    std::string cgroup;

    friend bool operator==(const LaunchUnit&, const LaunchUnit&) = default;
};

// The application unit of a /proc/PID/cgroup text. One hierarchy answers:
// the unified one ("0::") when it places the process anywhere but at its
// root "/", else cgroup v1's named systemd hierarchy ("name=systemd"); the
// unit is the outermost application unit on that path, so a process in a
// cgroup below its unit is the unit's whatever that cgroup is named. Absent
// when the path holds no application's unit (a login session's
// "session-2.scope", a service of the user's manager, "init.scope") or the
// text names none.
std::optional<LaunchUnit> launchUnitOf(std::string_view cgroupText);

// The processes in a unit's cgroup and in every cgroup below it, at any
// depth, from their cgroup.procs files where this system mounts the
// hierarchy; none once the unit ended (its cgroup is gone). Absent when they
// cannot all be read: the hierarchy is not mounted here, a cgroup cannot be
// opened or read, or the unit holds more than the kernel can number
// (4,194,304 processes) or a million cgroups.
std::optional<std::vector<int32_t>> launchUnitProcesses(const LaunchUnit& unit);

} // namespace bw
