/*
 * Gives the poller its real clock: seconds of boot uptime and one-shot wake-ups due at an instant
 * on that clock. `wakeAt` makes a wake-up and arms it; the wake-up then waits in short slices and
 * compares the clock after each one until it fires or is cancelled. The pending wait holds the
 * wake-up alive, so only `cancel`, not dropping the pointer, calls it off.
 */
#include "fleet/FleetPollerClock.hpp"

#include "platform/Uptime.hpp"

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>

namespace bw {
namespace {

constexpr double slice = 5;

class BootWake final : public FleetPollerClock::Wake, public std::enable_shared_from_this<BootWake> {
public:
    BootWake(asio::any_io_executor executor, double instant, std::function<void()> fire)
        : timer_(executor), instant_(instant), fire_(std::move(fire)) {}

    // An instant 12 s away takes waits of 5, 5 and 2 s; one already past waits 0 s and so still
    // fires from the event loop, never inside `wakeAt`.
    void arm() {
        const double left = std::clamp(instant_ - bootUptime(), 0.0, slice);
        timer_.expires_after(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(left)));
        timer_.async_wait([self = shared_from_this()](std::error_code error) {
            // The flag is needed because cancelling a timer cannot recall a handler that is
            // already queued without an error.
            if (error || self->cancelled_) return;
            if (bootUptime() < self->instant_) {
                self->arm();
                return;
            }
            auto fire = std::move(self->fire_);
            if (fire) fire();
        });
    }
    // On the executor the wake-up was made for.
    void cancel() override {
        cancelled_ = true;
        fire_ = nullptr;
        timer_.cancel();
    }

private:
    asio::steady_timer timer_;
    double instant_;
    std::function<void()> fire_;
    bool cancelled_ = false;
};

class BootClock final : public FleetPollerClock {
public:
    double now() const override { return bootUptime(); }
    std::shared_ptr<Wake> wakeAt(asio::any_io_executor executor, double instant, std::function<void()> fire) override {
        auto wake = std::make_shared<BootWake>(executor, instant, std::move(fire));
        wake->arm();
        return wake;
    }
};

} // namespace

std::shared_ptr<FleetPollerClock> FleetPollerClock::boot() { return std::make_shared<BootClock>(); }

} // namespace bw
