#pragma once
// The running allowance every bounded walk draws on. It admits one entry at a
// time and stops for good when its time or its entries run out or its stop
// token is triggered; every limit reached and every refusal a caller reports
// is counted as a SkipReason, and the counts become the Coverage of a result,
// so a partial measurement always says it is partial.
//
// One budget is one object: walks that should share an allowance share a
// reference to it (it cannot be copied). It has no lock; one task uses it at
// a time. Cancellation is reported as `timeout`, not as a reason of its own.

#include "model/SpotScan.hpp"
#include "scan/WalkLimits.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stop_token>

namespace bw {

// Seconds on a monotonic clock; the default is the system uptime.
using UptimeClock = std::function<double()>;

class ScanBudget {
public:
    static constexpr std::size_t reasonCount = static_cast<std::size_t>(SkipReason::inUseUnknown) + 1;

    // Reads the clock once to fix `end()`: its reading plus limits.seconds.
    explicit ScanBudget(WalkLimits limits, std::stop_token cancel = {}, UptimeClock clock = {});

    ScanBudget(const ScanBudget&) = delete;
    ScanBudget& operator=(const ScanBudget&) = delete;

    // Asks for one more entry. True: take it (it has been counted). False:
    // stop walking; the reason (timeout or tooMany) has been recorded, once
    // in the budget's life. A stop request is seen at every step; the clock
    // is read at the first step, then at every clockInterval-th and at the
    // first step after newFolder(), so the end of the time is seen at most
    // clockInterval - 1 entries late.
    bool step();
    static constexpr std::int64_t clockInterval = 256;
    // The walk moved to another folder: the next step reads the clock.
    void newFolder() { untilClock_ = 0; }
    // Whether time is left, without taking an entry; for pauses between
    // costly steps that are not entries. Records timeout when it runs out.
    bool checkTime();
    // Records one entry or item left out; neither stops nor counts an entry.
    void skip(SkipReason reason) { ++counts_[index(reason)]; }
    // Adds the other budget's skip counts, reason by reason; nothing else.
    void addSkips(const ScanBudget& other);

    // Complete only when nothing at all was recorded; the counts in the
    // declaration order of SkipReason.
    Coverage coverage() const;
    // Seconds left until end(), never below 0.
    double remaining() const;
    std::int64_t remainingItems() const { return limits_.items - visited_; }

    const WalkLimits& limits() const { return limits_; }
    double end() const { return end_; }
    std::int64_t visited() const { return visited_; }
    bool stopped() const { return stopped_; }
    // Whether its stop token has been triggered; records nothing.
    bool cancelled() const { return cancel_.stop_requested(); }
    std::int64_t skipCount(SkipReason reason) const { return counts_[index(reason)]; }
    // The reasons recorded at least once with their counts.
    std::map<SkipReason, std::int64_t> skips() const;

private:
    static std::size_t index(SkipReason reason) { return static_cast<std::size_t>(reason); }
    double now() const;
    bool stop(SkipReason reason);

    WalkLimits limits_;
    std::stop_token cancel_;
    UptimeClock clock_;
    double end_ = 0;
    std::int64_t visited_ = 0;
    std::int64_t untilClock_ = 0; // steps left before step() reads the clock again
    bool stopped_ = false;
    std::array<std::int64_t, reasonCount> counts_{};
};

} // namespace bw
