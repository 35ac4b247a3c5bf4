#pragma once
// An installed application in a private XDG data folder: "Sleeper" (a copy of
// the system shell, which can ignore SIGTERM) in its own folder
// "Sleeper.app", with a desktop entry of ID "sleeper". Everything is readable
// by every user, so checks can run as nobody (CI runs as root, and a
// process of root is never asked to quit).

#include "platform/Subprocess.hpp"
#include "support/AsNobody.hpp"
#include "support/TempDir.hpp"
#include "system/ProcessReader.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Inside a check that runs in another process: report and fail.
#define BW_REQUIRE(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: %s failed\n", __FILE__, __LINE__, #condition);                                \
            return false;                                                                                              \
        }                                                                                                              \
    } while (0)

namespace bw::test {

struct SleeperApp {
    TempDir dir;
    std::string folder, program;

    SleeperApp() {
        folder = dir.mkdir("Sleeper.app");
        program = folder + "/sleeper";
        std::filesystem::copy_file("/bin/dash", program);
        dir.write("data/applications/sleeper.desktop",
                  "[Desktop Entry]\nType=Application\nName=Sleeper\nName[de]=Schläfer\nExec=\"" + program + "\"\n");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : (entry.path() == program ? 0755 : 0644));
        }
        ::chmod(dir.path().c_str(), 0755);
    }
    // Points the desktop entry folders at the private one (call in the
    // process that reads them).
    void useEnvironment() const {
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
        ::setenv("LANG", "C", 1);
    }
    // The application, ending at SIGTERM or ignoring it.
    Subprocess start(bool ignoreTerm = false) const {
        const std::string script = std::string(ignoreTerm ? "trap '' TERM; " : "") + "while :; do sleep 1; done";
        auto child = Subprocess::spawn({program, {"-c", script}, {"PATH=/usr/bin:/bin"}, "/"});
        if (!child) throw std::runtime_error("cannot start Sleeper");
        // The shell must have set its trap before anyone asks it to quit.
        for (int i = 0; ignoreTerm && i < 500 && !ignoresTerm(child->pid()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::move(child).value();
    }
    // Whether the process ignores SIGTERM (its SigIgn mask in /proc).
    static bool ignoresTerm(pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigIgn:", 0) == 0) {
                return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
            }
        }
        return false;
    }
    // The process as the process monitor samples it.
    static std::optional<ProcessSample> sample(pid_t pid) {
        auto info = ProcessReader::info(pid);
        if (!info) return std::nullopt;
        ProcessSample s;
        s.pid = pid;
        s.name = "sleeper";
        s.isCurrentUser = info->uid == ::getuid();
        s.startedAt = ProcessReader::startTime(*info);
        s.bundleID = "sleeper";
        return s;
    }
};

// Runs `check` as an unprivileged user: as nobody in a forked child when this
// process is root, else here. True when it held.
inline bool asUnprivilegedUser(const std::function<bool()>& check) {
    if (::geteuid() == 0) return exitAsNobody(check) == 0;
    return check();
}

} // namespace bw::test
