#pragma once
// What one pass of the shell's poll loop reloads. The loop runs a pass every
// 5 s; a pass reloads spots, last scans and history every 30 s unless a scan
// or another operation is running, and the disk status every 20 s otherwise.
// A data reload counts as a disk reload. While the machine is going to sleep
// (the model is "waking") a pass does nothing at all, not even read the clock.
// Pure: the clock is passed in (the model's, so the screens and the schedule
// agree on the time).

#include "platform/Date.hpp"

#include <functional>
#include <limits>

namespace bw {

class PollScheduler {
public:
    static constexpr double pollSeconds = 5;
    static constexpr double dataSeconds = 30;
    static constexpr double diskSeconds = 20;

    enum class Refresh { none, data, disk };
    struct Pass {
        bool ran = false; // false while waking: no clock, no alerts, no menu bar
        Refresh refresh = Refresh::none;
        friend bool operator==(const Pass&, const Pass&) = default;
    };

    explicit PollScheduler(std::function<Date()> clock) : clock_(std::move(clock)) {}

    Pass pass(bool waking, bool scanRunning, bool busy);
    // After a wake the next pass reloads the disk status.
    void didWake() { nextDisk_ = distantPast(); }

    Date nextDataRefresh() const { return nextData_; }
    Date nextDiskRefresh() const { return nextDisk_; }

    static constexpr Date distantPast() { return Date{std::numeric_limits<double>::lowest()}; }

private:
    std::function<Date()> clock_;
    Date nextData_ = distantPast();
    Date nextDisk_ = distantPast();
};

} // namespace bw
