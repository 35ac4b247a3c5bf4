#pragma once
// The poller's clock: seconds on a monotonic clock that keeps counting while
// the machine sleeps (CLOCK_BOOTTIME), and wake-ups on that same clock, so a
// test clock moves every due time without sleeping. A wake-up calls its
// function on the given executor once the clock reaches the instant, unless
// it was cancelled first.

#include <asio/any_io_executor.hpp>

#include <functional>
#include <memory>

namespace bw {

class FleetPollerClock {
public:
    class Wake {
    public:
        virtual ~Wake() = default;
        virtual void cancel() = 0;
    };

    virtual ~FleetPollerClock() = default;
    virtual double now() const = 0;
    virtual std::shared_ptr<Wake> wakeAt(asio::any_io_executor executor, double instant,
                                         std::function<void()> fire) = 0;

    // CLOCK_BOOTTIME. Its wake-ups wait in slices of at most 5 s on the
    // event loop's timer and look at the clock again after each, so time
    // spent asleep counts.
    static std::shared_ptr<FleetPollerClock> boot();
};

} // namespace bw
