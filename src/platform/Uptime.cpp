/*
 * Reads two kernel clocks and joins seconds and nanoseconds into one double: 5 s and 250000000 ns
 * give 5.25.
 */
#include "platform/Uptime.hpp"

#include <ctime>

namespace bw {

double systemUptime() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double bootUptime() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace bw
