#pragma once
// Launch units made as a desktop makes them: a cgroup named like a desktop's
// scope or service, in the hierarchy this system names units in, with a
// program started and then moved into it (its children are born in it). Only
// where this process may make cgroups there (as root); `available()` says.
// Every cgroup made is emptied (its processes killed) and removed with the
// object.

#include "platform/Subprocess.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bw::test {

class RealUnits {
public:
    RealUnits() {
        for (const std::string root : {"/sys/fs/cgroup/systemd", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
            if (::access((root + "/cgroup.procs").c_str(), W_OK) != 0) continue;
            const std::string slice = "/bw-units-" + std::to_string(::getpid()) + ".slice";
            if (::mkdir((root + slice).c_str(), 0755) != 0 && errno != EEXIST) continue;
            base_ = root + slice;
            break;
        }
    }
    ~RealUnits() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) empty(*it);
        for (Subprocess& child : children_) child.terminate(0.5);
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
        if (base_) ::rmdir(base_->c_str());
    }
    RealUnits(const RealUnits&) = delete;
    RealUnits& operator=(const RealUnits&) = delete;

    bool available() const { return base_.has_value(); }
    // The folder of a unit's cgroup (or of one below it).
    std::string folder(const std::string& unit) const { return base_ ? *base_ + "/" + unit : std::string(); }

    // Makes the unit's cgroup (again, when it was made and removed before).
    // A path below a unit ("app-x-1.scope/a/b") makes each cgroup on it.
    bool make(const std::string& unit) {
        if (!base_) return false;
        for (size_t slash = unit.find('/');; slash = unit.find('/', slash + 1)) {
            const std::string folder = *base_ + "/" + unit.substr(0, slash);
            if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
            if (std::find(made_.begin(), made_.end(), folder) == made_.end()) made_.push_back(folder);
            if (slash == std::string::npos) return true;
        }
    }
    // Kills what is left in the unit and the cgroups made below it and
    // removes them, as the system does once a unit ends.
    void remove(const std::string& unit) {
        const std::string folder = *base_ + "/" + unit;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (it->starts_with(folder + "/")) removeFolder(*it);
        removeFolder(folder);
    }

    // Starts `program` with `arguments` in `folder` and moves it into `unit`
    // (made as `make` makes it) before it runs: it waits on a FIFO until it
    // has been moved.
    pid_t start(const std::string& unit, const std::string& program, const std::vector<std::string>& arguments,
                const std::string& folder = "/") {
        if (!make(unit)) return 0;
        const std::string gate = gates_ / ("gate-" + std::to_string(next_++));
        if (::mkfifo(gate.c_str(), 0600) != 0) return 0;
        std::vector<std::string> args = {"-c", "read _ < \"$0\"; exec \"$@\"", gate, program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        auto child = Subprocess::spawn({"/bin/sh", args, {"PATH=/usr/bin:/bin", "HOME=" + folder}, folder});
        if (!child) return 0;
        const pid_t pid = child->pid();
        children_.push_back(std::move(*child));
        if (!place(unit, pid)) return 0;
        std::ofstream(gate) << "go\n";
        return pid;
    }
    // Starts a program outside every unit.
    pid_t startOutside(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder = "/") {
        auto child = Subprocess::spawn({program, arguments, {"PATH=/usr/bin:/bin", "HOME=" + folder}, folder});
        if (!child) return 0;
        const pid_t pid = child->pid();
        children_.push_back(std::move(*child));
        return pid;
    }
    bool place(const std::string& unit, pid_t pid) {
        const int fd = ::open((*base_ + "/" + unit + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const std::string line = std::to_string(pid) + "\n";
        const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        return written;
    }
    // Reaps the children this object started that have ended.
    void reap() {
        for (Subprocess& child : children_) (void)child.exited();
    }

private:
    static void removeFolder(const std::string& folder) {
        empty(folder);
        for (int i = 0; i < 200 && ::rmdir(folder.c_str()) != 0 && errno == EBUSY; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    static void empty(const std::string& folder) {
        for (int round = 0; round < 50; ++round) {
            std::ifstream procs(folder + "/cgroup.procs");
            bool any = false;
            for (pid_t pid; procs >> pid;) {
                ::kill(pid, SIGKILL);
                any = true;
            }
            if (!any) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::optional<std::string> base_;
    std::vector<std::string> made_;
    std::vector<Subprocess> children_;
    TempDir gates_;
    int next_ = 0;
};

} // namespace bw::test
