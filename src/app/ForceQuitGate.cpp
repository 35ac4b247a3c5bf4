#include "app/ForceQuitGate.hpp"

#include "app/CLIInstaller.hpp"
#include "system/ProcessReader.hpp"

#include <array>
#include <unistd.h>

namespace bw {
namespace {

// The desktop session's own processes, by program name.
constexpr std::array<std::string_view, 27> sessionComponents = {
    // compositors and shells
    "gnome-shell",
    "kwin_*",
    "plasmashell",
    "mutter",
    "xfwm4",
    "marco",
    "muffin",
    "cinnamon",
    // session managers
    "gnome-session*",
    "ksmserver",
    "xfce4-session",
    "mate-session",
    "cinnamon-session*",
    "lxsession",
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
    "systemd",
    "systemd-*",
    "gnome-settings-daemon",
};

std::string_view lastComponent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

ForceQuitChecks ForceQuitChecks::system() {
    ForceQuitChecks c;
    c.ownPID = ::getpid();
    c.ownExecutable = MacActions::executablePath();
    c.verify = [](const ProcessSample& sample) { return ProcessInstance::verified(sample, ::getuid()); };
    c.executable = [](int32_t pid) { return ProcessReader::executable(pid); };
    return c;
}

namespace MacActions {

bool sessionComponent(std::string_view name) {
    if (name.empty()) return false;
    for (std::string_view entry : sessionComponents) {
        if (entry.ends_with('*') ? name.starts_with(entry.substr(0, entry.size() - 1)) : name == entry) return true;
    }
    return false;
}

bool mayOfferForceQuit(const RunningApplication& app, int32_t ownPID) {
    if (app.isTerminated() || app.pid == ownPID || app.backgroundOnly || !app.bundleID) return false;
    if (sessionComponent(*app.bundleID)) return false;
    return !app.bundlePath || !sessionComponent(lastComponent(*app.bundlePath));
}

bool mayForceQuit(const ForceQuitTarget& target, const ForceQuitChecks& checks) {
    const RunningApplication& app = target.handle.target;
    if (app.pid == checks.ownPID || app.backgroundOnly || !app.bundleID) return false;
    if (app.isTerminated()) return false;
    auto run = checks.verify(target.process);
    if (!run || *run != target.handle.instance) return false;
    auto executable = checks.executable(app.pid);
    if (!executable) return false;
    if (checks.ownExecutable && *executable == *checks.ownExecutable) return false;
    return !sessionComponent(lastComponent(*executable)) && !sessionComponent(*app.bundleID) &&
           !sessionComponent(target.process.name);
}

} // namespace MacActions
} // namespace bw
