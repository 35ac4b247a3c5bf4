/*
 * Joins the real-time clock's seconds and nanoseconds into one double.
 */
#include "platform/Date.hpp"

#include <ctime>

namespace bw {

Date Date::now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return Date{static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9};
}

} // namespace bw
