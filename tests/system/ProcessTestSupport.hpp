#pragma once
// Helpers of the process tests: wait for a child to reach a state, list this
// process's children, read a pid a child wrote.

#include "platform/BoundedRead.hpp"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bw::test {

// A file of /proc/PID, or "" once the process is gone (a read of a process
// that ends meanwhile fails with ESRCH, which a stream would throw for).
inline std::string procFile(pid_t pid, const char* name) {
    auto text = BoundedRead::file("/proc/" + std::to_string(pid) + "/" + name, 64 * 1024);
    return text ? std::move(*text) : std::string();
}

inline char processState(pid_t pid) {
    const std::string line = procFile(pid, "stat");
    auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '\0' : line[close + 2];
}

// Waits up to five seconds for the process to show one of the states.
inline bool waitForState(pid_t pid, const std::string& states) {
    for (int i = 0; i < 500; ++i) {
        if (states.find(processState(pid)) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fields of /proc/PID/stat after the command name: state, ppid.
struct StatLine {
    char state = '?';
    pid_t ppid = 0;
};

inline bool readStat(pid_t pid, StatLine& out) {
    const std::string line = procFile(pid, "stat");
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) return false;
    out.state = line[close + 2];
    out.ppid = std::stoi(line.substr(close + 4));
    return true;
}

inline std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> found;
    DIR* dir = ::opendir("/proc");
    while (dirent* e = dir ? ::readdir(dir) : nullptr) {
        pid_t pid = ::atoi(e->d_name);
        StatLine st;
        if (pid > 0 && readStat(pid, st) && st.ppid == ::getpid()) found.push_back(pid);
    }
    if (dir) ::closedir(dir);
    return found;
}

// True once the process is gone or only a zombie awaiting another parent.
inline bool endsWithin(pid_t pid, double seconds) {
    auto start = std::chrono::steady_clock::now();
    while (secondsSince(start) < seconds) {
        StatLine st;
        if (!readStat(pid, st) || st.state == 'Z' || st.state == 'X') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits about `seconds` (in 10 ms steps) for the file to hold a pid.
inline pid_t readPidFile(const std::string& path, double seconds = 2.0) {
    for (int i = 0; i < seconds * 100; ++i) {
        std::ifstream in(path);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

} // namespace bw::test
