#include "platform/LaunchUnit.hpp"

#include "platform/BoundedRead.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Subprocess.hpp"
#include "platform/UniqueFd.hpp"
#include "support/Flock.hpp"
#include "support/RealUnits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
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

// A process may sit in cgroups of its own below its unit, named as anything,
// units and slices too: it is the unit's all the same.
TEST(LaunchUnit, TheOutermostApplicationUnitOnThePathIsTheProcesssUnit) {
    const std::string viewer = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-viewer-3.scope";
    const std::optional<std::string> none;
    struct Case {
        std::string path;
        std::optional<std::string> cgroup;
    } cases[] = {
        {viewer, viewer},
        {viewer + "/payload.service", viewer},
        {viewer + "/x.scope", viewer},
        {viewer + "/a/b/c/d/e/f", viewer},
        {viewer + "/foo.slice", viewer},
        {viewer + "/foo.slice/app-gnome-other-4.scope", viewer},
        {viewer + "/app-org.kde.konsole@0a1b2c3d.service/dbus-:1.2-org.example.Files@0.service", viewer},
        // a line longer than a page
        {viewer + "/" + std::string(200, 'a') + "/" + std::string(250, 'b') + std::string(4000, '/'), viewer},
        {"/user.slice/user-1000.slice/session-2.scope", none},
        {"/user.slice/user-1000.slice/session-2.scope/payload.service", none},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/pipewire.service", none},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/pipewire.service/x.scope", none},
        {"/init.scope", none},
    };
    for (const auto& c : cases) {
        for (const std::string& text : {"0::" + c.path + "\n", "1:name=systemd:" + c.path + "\n0::/\n"}) {
            auto unit = launchUnitOf(text);
            EXPECT_EQ(unit ? std::optional<std::string>(unit->cgroup) : none, c.cgroup) << text.substr(0, 200);
            if (unit) {
                EXPECT_EQ(unit->name, "app-gnome-viewer-3.scope");
            }
        }
    }
}

// The unified hierarchy answers wherever it places a process, whatever the
// named one says, so the processes of one system are all looked up in one
// hierarchy; a unit of one name in each is two units.
TEST(LaunchUnit, OneHierarchyAnswersTheSameWayForEveryProcess) {
    const std::string unitPath = "/user.slice/app-gnome-viewer-3.scope";
    EXPECT_FALSE(launchUnitOf("1:name=systemd:" + unitPath + "\n0::/machine/worker\n"));
    EXPECT_FALSE(launchUnitOf("1:name=systemd:" + unitPath + "\n0::/user.slice/user-1000.slice/session-2.scope\n"));
    const auto unified = launchUnitOf("1:name=systemd:/elsewhere\n0::" + unitPath + "\n");
    const auto named = launchUnitOf("1:name=systemd:" + unitPath + "\n0::/\n");
    ASSERT_TRUE(unified && named);
    EXPECT_TRUE(unified->unified);
    EXPECT_FALSE(named->unified);
    EXPECT_EQ(unified->name, named->name);
    EXPECT_EQ(unified->cgroup, named->cgroup);
    EXPECT_NE(*unified, *named);
    // Without a unified hierarchy the named one answers.
    EXPECT_EQ(launchUnitOf("1:name=systemd:" + unitPath + "\n"), named);
}

// The processes of a unit are read from its cgroup and those below it, where
// this system lets a cgroup be made (as root, in the hierarchy that names units).
TEST(LaunchUnit, ProcessesAreReadFromTheUnitsCgroups) {
    // A hierarchy where this process may make cgroups.
    std::optional<std::string> base;
    bool unified = true;
    for (const std::string root : {"/sys/fs/cgroup/systemd", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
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

// A chain of cgroups below a folder, deeper than a path can name: made,
// entered and removed through descriptors.
class DeepChain {
public:
    DeepChain(const std::string& top, int levels) {
        const int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (at < 0) return;
        folders_.emplace_back(at);
        for (int i = 0; i < levels; ++i) {
            if (::mkdirat(folders_.back().get(), name(i).c_str(), 0755) != 0) return;
            const int fd = ::openat(folders_.back().get(), name(i).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                ::unlinkat(folders_.back().get(), name(i).c_str(), AT_REMOVEDIR);
                return;
            }
            folders_.emplace_back(fd);
        }
    }
    ~DeepChain() {
        for (size_t i = folders_.size() - 1; i > 0; --i) {
            const std::string below = name(static_cast<int>(i) - 1);
            for (int tries = 0;
                 tries < 200 && ::unlinkat(folders_[i - 1].get(), below.c_str(), AT_REMOVEDIR) != 0 && errno == EBUSY;
                 ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;

    size_t levels() const { return folders_.empty() ? 0 : folders_.size() - 1; }
    // Moves a process into the deepest cgroup.
    bool place(pid_t pid) const {
        const int fd = ::openat(folders_.back().get(), "cgroup.procs", O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const std::string line = std::to_string(pid) + "\n";
        const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        return written;
    }

private:
    static std::string name(int level) { return std::string(250, static_cast<char>('a' + level % 26)); }
    std::vector<UniqueFd> folders_;
};

std::optional<LaunchUnit> unitOfProcess(pid_t pid) {
    auto dir = ProcFs::RunDir::open(pid);
    return dir ? launchUnitOf(dir->cgroups().value_or("")) : std::nullopt;
}

std::vector<int32_t> sorted(std::vector<int32_t> pids) {
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Where this process may make cgroups (as root), every process in a cgroup
// below a unit is the unit's member and is read with it, however deep that
// cgroup is, whatever it is named and however many there are, empty ones
// among them.
TEST(LaunchUnit, EveryProcessInACgroupBelowTheUnitIsItsMember) {
    test::RealUnits units;
    if (!units.available()) GTEST_SKIP() << "no cgroup can be made here";
    const std::string unit = "app-gnome-viewer-3.scope";
    std::vector<std::string> below = {"payload.service", "x.scope", "foo.slice/app-gnome-other-4.scope", "a/b/c/d/e/f"};
    // Seventy cgroups of one process each among three times as many empty ones.
    for (int i = 0; i < 280; ++i) {
        const std::string cgroup = "w" + std::to_string(i);
        if (i % 4 == 0) below.push_back(cgroup);
        else ASSERT_TRUE(units.make(unit + "/" + cgroup));
    }
    ASSERT_TRUE(units.make(unit));
    // Twenty levels of long names: deeper than a path can name.
    const DeepChain chain(units.folder(unit), 20);
    ASSERT_EQ(chain.levels(), 20u);
    test::Flock flock(static_cast<int>(below.size()) + 1);
    ASSERT_TRUE(units.place(unit, flock.mother()));
    const std::vector<pid_t> born = flock.release();
    ASSERT_EQ(born.size(), below.size() + 1);
    for (size_t i = 0; i < below.size(); ++i) {
        ASSERT_TRUE(units.make(unit + "/" + below[i]));
        ASSERT_TRUE(units.place(unit + "/" + below[i], born[i])) << below[i];
    }
    ASSERT_TRUE(chain.place(born.back()));
    const auto own = unitOfProcess(flock.mother());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->name, unit);
    for (size_t i = 0; i < below.size(); ++i) EXPECT_EQ(unitOfProcess(born[i]), own) << below[i];
    std::vector<int32_t> expected(born.begin(), born.end());
    expected.push_back(flock.mother());
    const auto members = launchUnitProcesses(*own);
    ASSERT_TRUE(members);
    EXPECT_EQ(sorted(*members), sorted(expected));
}

TEST(LaunchUnit, AUnitOfThousandsOfProcessesIsReadWhole) {
    test::RealUnits units;
    if (!units.available()) GTEST_SKIP() << "no cgroup can be made here";
    const std::string unit = "app-gnome-viewer-4.scope";
    ASSERT_TRUE(units.make(unit));
    test::Flock flock(4'999);
    ASSERT_TRUE(units.place(unit, flock.mother()));
    const std::vector<pid_t> born = flock.release();
    ASSERT_EQ(born.size(), 4'999u);
    std::vector<int32_t> expected(born.begin(), born.end());
    expected.push_back(flock.mother());
    const auto own = unitOfProcess(flock.mother());
    ASSERT_TRUE(own);
    const auto members = launchUnitProcesses(*own);
    ASSERT_TRUE(members);
    EXPECT_EQ(sorted(*members), sorted(expected));
}

} // namespace
} // namespace bw
