#include "platform/LaunchUnit.hpp"

#include "platform/BoundedRead.hpp"
#include "platform/Subprocess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

TEST(LaunchUnit, CgroupLinesNameTheEntriesTheDesktopLaunched) {
    using IDs = std::vector<std::string>;
    const std::string user = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
    struct Case {
        std::string cgroups;
        std::optional<IDs> ids;
    } cases[] = {
        // GNOME, KDE, autostart and launchers that did not escape the ID's dashes
        {user + "app-gnome-org.gnome.Calculator-4021.scope\n",
         IDs{"org.gnome.Calculator", "gnome-org.gnome.Calculator"}},
        {user + "app-gnome-google\\x2dchrome-12034.scope\n", IDs{"google-chrome", "gnome-google-chrome"}},
        {user + "app-org.kde.dolphin-3f2a9c0e2b6d4e1f8a7b6c5d4e3f2a1b.scope\n", IDs{"org.kde.dolphin"}},
        {user + "app-org.kde.konsole@0a1b2c3d.service\n", IDs{"org.kde.konsole"}},
        {user + "app-kde-org.kde.kate@12.service\n", IDs{"org.kde.kate", "kde-org.kde.kate"}},
        {user + "app-gnome-xdg\\x2duser\\x2ddirs-1790.scope\n", IDs{"xdg-user-dirs", "gnome-xdg-user-dirs"}},
        {user + "app-org.gnome.Evolution\\x2dalarm\\x2dnotify@autostart.service\n",
         IDs{"org.gnome.Evolution-alarm-notify"}},
        {user + "app-notes.service\n", IDs{"notes"}},
        {user + "app-gnome-my-app-77.scope\n", IDs{"my-app", "gnome-my-app"}},
        // Flatpak and Snap
        {user + "app-flatpak-org.mozilla.firefox-2207.scope\n",
         IDs{"org.mozilla.firefox", "flatpak-org.mozilla.firefox"}},
        {user + "snap.firefox.firefox-6f1c5c2e-3b0a-4c55-9a7e-1d2c3b4a5f60.scope\n", IDs{"firefox_firefox"}},
        {user + "snap.chromium.chromium.0b9b8f04-3a52-4d7e-a1d2-52a0c84c9b3d.scope\n", IDs{"chromium_chromium"}},
        {user + "snap.code.url-handler-0b9b8f04-3a52-4d7e-a1d2-52a0c84c9b3d.scope\n", IDs{"code_url-handler"}},
        // Applications started over D-Bus
        {user + "app-dbus\\x2d:1.2\\x2dorg.example.Files.slice/dbus-:1.2-org.example.Files@0.service\n",
         IDs{"org.example.Files"}},
        {user + "dbus-:1.17-org.gnome.Nautilus@1.service\n", IDs{"org.gnome.Nautilus"}},
        // A process in a cgroup of its own below the unit
        {user + "app-gnome-org.gnome.Calculator-4021.scope/worker\n",
         IDs{"org.gnome.Calculator", "gnome-org.gnome.Calculator"}},
        // cgroup v1: the named systemd hierarchy names the unit
        {"12:pids:/user.slice/user-1000.slice/user@1000.service\n"
         "1:name=systemd:/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-gedit-3311.scope\n",
         IDs{"gedit", "gnome-gedit"}},
        // Units tracked in cgroup v1 only, beside an empty unified hierarchy
        {"12:pids:/user.slice\n1:name=systemd:/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-gedit-3311.scope\n0::/\n",
         IDs{"gedit", "gnome-gedit"}},
        // No application's unit
        {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
        {"1:name=systemd:/app.slice/app-gnome-gedit-3311.scope\n0::/user.slice/user-1000.slice/session-2.scope\n",
         std::nullopt},
        {user + "dbus.service\n", std::nullopt},
        {user + "vte-spawn-3b1c8f2a-5d6e-4f70-8a9b-0c1d2e3f4a5b.scope\n", std::nullopt},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice\n", std::nullopt},
        {"0::/user.slice/user-1000.slice/user@1000.service/session.slice/org.gnome.Shell@x11.service\n", std::nullopt},
        {"0::/\n", std::nullopt},
        {"0::/system.slice/snap.lxd.daemon.service\n", std::nullopt},
        {"12:pids:/user.slice\n11:cpu:/app-gnome-gedit-3311.scope\n", std::nullopt},
        {"", std::nullopt},
        {user + "app-gnome-org.gnome.Calculator.scope\n", std::nullopt}, // a scope without its random part
        {user + "app--12.scope\n", std::nullopt},
        {user + "snap.firefox.firefox-notauuid.scope\n", std::nullopt},
        {user + "dbus-broker.service\n", std::nullopt},
        {user + "dbus-:x-org.example.Files@0.service\n", std::nullopt},
        {user + "dbus-:1.2@0.service\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto unit = launchUnitOf(c.cgroups);
        EXPECT_EQ(unit ? std::optional<IDs>(unit->entryIDs) : std::nullopt, c.ids) << c.cgroups;
    }
    // The unit's name tells one launch from another; its cgroup is where its processes are.
    auto unit = launchUnitOf(user + "app-gnome-gedit-3311.scope/worker\n");
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->name, "app-gnome-gedit-3311.scope");
    EXPECT_EQ(unit->cgroup, user.substr(3) + "app-gnome-gedit-3311.scope");
    EXPECT_TRUE(unit->unified);
    unit = launchUnitOf("12:pids:/user.slice\n1:name=systemd:/user.slice/app-gnome-gedit-3311.scope\n0::/\n");
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->cgroup, "/user.slice/app-gnome-gedit-3311.scope");
    EXPECT_FALSE(unit->unified);
}

// The processes of a unit are read from its cgroup and those below it, where
// this system lets a cgroup be made (as root, in the hierarchy that names units).
TEST(LaunchUnit, ProcessesAreReadFromTheUnitsCgroups) {
    // A hierarchy where this process may make cgroups.
    std::optional<std::string> base;
    bool unified = true;
    for (const std::string& root : {"/sys/fs/cgroup/systemd", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
        if (::access((root + "/cgroup.procs").c_str(), W_OK) != 0) continue;
        base = root;
        unified = root != "/sys/fs/cgroup/systemd";
        break;
    }
    if (!base) GTEST_SKIP() << "no cgroup can be made here";
    const std::string name = "bw-test-" + std::to_string(::getpid()) + ".slice";
    const std::string unitPath = "/" + name + "/app-gnome-probe-1.scope";
    if (::mkdir((*base + "/" + name).c_str(), 0755) != 0 || ::mkdir((*base + unitPath).c_str(), 0755) != 0 ||
        ::mkdir((*base + unitPath + "/inner").c_str(), 0755) != 0)
        GTEST_SKIP() << "no cgroup can be made here";
    auto child = Subprocess::spawn({"/bin/sleep", {"30"}, {}, "/"});
    auto inner = Subprocess::spawn({"/bin/sleep", {"30"}, {}, "/"});
    ASSERT_TRUE(child && inner);
    auto place = [&](const std::string& folder, pid_t pid) {
        int fd = ::open((*base + folder + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
        const std::string line = std::to_string(pid) + "\n";
        const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        if (fd >= 0) ::close(fd);
        return written;
    };
    const bool placed = place(unitPath, child->pid()) && place(unitPath + "/inner", inner->pid());
    std::optional<std::vector<int32_t>> pids;
    if (placed) {
        auto unit =
            launchUnitOf(BoundedRead::file("/proc/" + std::to_string(child->pid()) + "/cgroup", 4096).valueOr(""));
        if (unit && unit->unified == unified) pids = launchUnitProcesses(*unit);
    }
    child->terminate(1);
    inner->terminate(1);
    for (const std::string& folder : {unitPath + "/inner", unitPath, "/" + name}) ::rmdir((*base + folder).c_str());
    ASSERT_TRUE(placed);
    ASSERT_TRUE(pids);
    std::sort(pids->begin(), pids->end());
    std::vector<int32_t> expected{child->pid(), inner->pid()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(*pids, expected);
    // A unit whose cgroup is gone has ended: it holds no process.
    EXPECT_EQ(launchUnitProcesses(LaunchUnit{"app-gnome-gone-2.scope", {"gone"}, unified, "/" + name + "/gone"}),
              std::vector<int32_t>{});
}

} // namespace
} // namespace bw
