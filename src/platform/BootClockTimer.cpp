#include "platform/BootClockTimer.hpp"

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace bw {

Result<BootClockTimer, int> BootClockTimer::make() {
    const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) return fail(errno);
    return BootClockTimer(UniqueFd(fd));
}

Result<void, int> BootClockTimer::arm(std::chrono::nanoseconds delay) {
    (void)consume();
    // A zero it_value disarms; the shortest arming is one nanosecond.
    const long long ns = delay.count() > 0 ? delay.count() : 1;
    itimerspec expiry{};
    expiry.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    expiry.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (::timerfd_settime(fd_.get(), 0, &expiry, nullptr) != 0) return fail(errno);
    return {};
}

void BootClockTimer::disarm() {
    const itimerspec expiry{};
    // Cannot fail for a valid timer descriptor and a zero value.
    (void)::timerfd_settime(fd_.get(), 0, &expiry, nullptr);
    (void)consume();
}

bool BootClockTimer::consume() {
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(fd_.get(), &expirations, sizeof expirations);
    return n == static_cast<ssize_t>(sizeof expirations) && expirations > 0;
}

} // namespace bw
