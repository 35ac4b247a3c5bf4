#include "system/SessionProcesses.hpp"

#include "platform/ProcFs.hpp"

#include <array>
#include <unistd.h>

namespace bw::SessionProcesses {
namespace {

constexpr auto table = std::to_array<std::string_view>({
    // compositors, window managers and shells
    "gnome-shell",
    "kwin_*",
    "plasmashell",
    "mutter",
    "xfwm4",
    "marco",
    "muffin",
    "cinnamon",
    "openbox",
    "fluxbox",
    "icewm*",
    "metacity",
    "compiz",
    "i3",
    "sway",
    "weston",
    "labwc",
    "wayfire",
    "Hyprland",
    "awesome",
    "bspwm",
    // panels and desktops
    "xfce4-panel",
    "xfdesktop",
    "mate-panel",
    "lxpanel",
    "lxqt-panel",
    // session managers
    "gnome-session*",
    "ksmserver",
    "xfce4-session",
    "mate-session",
    "cinnamon-session*",
    "lxsession",
    "lxqt-session",
    // message bus, audio, portals, helpers
    "dbus-daemon",
    "dbus-broker*",
    "pipewire*",
    "wireplumber",
    "pulseaudio",
    "xdg-desktop-portal*",
    "gvfsd*",
    "at-spi*",
    // display servers and the service manager
    "Xwayland",
    "Xorg",
    "Xvfb",
    "systemd",
    "systemd-*",
    "gnome-settings-daemon",
});

} // namespace

bool named(std::string_view name) {
    if (name.empty()) return false;
    for (std::string_view entry : table) {
        if (entry.ends_with('*') ? name.starts_with(entry.substr(0, entry.size() - 1)) : name == entry) return true;
    }
    return false;
}

bool program(std::string_view path) {
    const size_t slash = path.rfind('/');
    return named(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::unordered_set<int32_t> chainOf(int32_t pid) {
    std::unordered_set<int32_t> chain;
    // A leader that ended leaves its number as the session id; a process
    // that took that number over leads no session of that id.
    const pid_t leader = ::getsid(pid);
    if (leader > 0 && leader != pid && ::getsid(leader) == leader) chain.insert(leader);
    int32_t current = pid;
    for (int depth = 0; depth < 1024; ++depth) {
        auto stat = ProcFs::readStat(current);
        if (!stat || stat->fields.ppid <= 0) break;
        current = stat->fields.ppid;
        chain.insert(current);
    }
    return chain;
}

} // namespace bw::SessionProcesses
