#pragma once
// Helpers of the process tests: wait for a child to reach a state.

#include <chrono>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <thread>

namespace bw::test {

inline char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return '\0';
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

} // namespace bw::test
