#pragma once
// A one-shot timer on CLOCK_BOOTTIME, the monotonic clock that keeps counting
// while the machine is suspended: a wait that spans a suspend ends at wake
// instead of running its whole length again afterwards. The descriptor
// becomes readable when the timer expires, for an event loop to watch.

#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <chrono>

namespace bw {

class BootClockTimer {
public:
    // Fails with the errno of timerfd_create.
    static Result<BootClockTimer, int> make();

    // Expires once, `delay` from now (at once for zero or less); replaces an earlier arming.
    Result<void, int> arm(std::chrono::nanoseconds delay);
    void disarm();
    // Consumes an expiry; true when the timer had expired since the last arming.
    bool consume();

    int fd() const { return fd_.get(); }

private:
    explicit BootClockTimer(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

} // namespace bw
