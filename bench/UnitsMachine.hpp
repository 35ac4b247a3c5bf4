#pragma once
// A machine where the user runs 2,000 launch units of one process each (one
// desktop entry, "launched", whose program is a launcher script) and one unit
// of 50 processes, made once per benchmark program in a cgroup hierarchy
// where this process may make cgroups (as root); `error` says why not
// elsewhere. Every process is killed and every cgroup removed at exit.

#include "platform/LaunchUnit.hpp"
#include "platform/ProcFs.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bw::bench {

constexpr int unitCount = 2'000;
constexpr int bigUnitSize = 50;

inline pid_t spawnSleep() {
    char sleep[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {sleep, seconds, nullptr};
    pid_t pid = 0;
    return ::posix_spawn(&pid, sleep, nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

struct UnitsMachine {
    std::string dir, slice;
    std::vector<std::string> units;
    std::vector<pid_t> processes;
    std::optional<bw::LaunchUnit> big;
    std::string error;

    UnitsMachine() {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/bw-bench-units-XXXXXX";
        if (!::mkdtemp(pattern)) {
            error = "no temporary folder";
            return;
        }
        dir = pattern;
        fs::create_directories(dir + "/data/applications");
        std::ofstream(dir + "/start.sh") << "#!/bin/sh\nexec /bin/sleep \"$@\"\n";
        fs::permissions(dir + "/start.sh", fs::perms::owner_all);
        std::ofstream(dir + "/data/applications/launched.desktop")
            << "[Desktop Entry]\nType=Application\nName=Launched\nExec=" << dir << "/start.sh 600\n";
        ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir + "/none").c_str(), 1);
        for (const char* root : {"/sys/fs/cgroup/systemd", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
            const std::string candidate = std::string(root) + "/bw-bench-units.slice";
            std::error_code ec;
            fs::create_directories(candidate, ec);
            if (ec || ::access((candidate + "/cgroup.procs").c_str(), W_OK) != 0) continue;
            slice = candidate;
            break;
        }
        if (slice.empty()) {
            error = "no cgroup can be made here";
            return;
        }
        auto place = [&](const std::string& unit) {
            const pid_t pid = spawnSleep();
            if (pid <= 0) return false;
            processes.push_back(pid);
            std::ofstream(unit + "/cgroup.procs") << pid << "\n";
            return true;
        };
        for (int i = 0; i <= unitCount; ++i) {
            const std::string unit = slice + "/app-gnome-launched-" + std::to_string(i + 1) + ".scope";
            std::error_code ec;
            fs::create_directory(unit, ec);
            units.push_back(unit);
            // The last unit holds 50 processes.
            for (int k = 0; k < (i == unitCount ? bigUnitSize : 1); ++k) place(unit);
        }
        // Old enough for the process pass to keep their settled cgroups.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        big = bw::launchUnitOf(bw::ProcFs::RunDir::open(processes.back())->cgroups().value_or(""));
    }
    ~UnitsMachine() {
        for (pid_t pid : processes) ::kill(pid, SIGKILL);
        for (pid_t pid : processes) ::waitpid(pid, nullptr, 0);
        for (const auto& unit : units) ::rmdir(unit.c_str());
        if (!slice.empty()) ::rmdir(slice.c_str());
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

inline UnitsMachine& unitsMachine() {
    static UnitsMachine m;
    return m;
}

} // namespace bw::bench
