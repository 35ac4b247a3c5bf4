/*
 * Rations a walk by time, entry count and cancellation, and tallies what was left out by reason.
 * The first refusal latches, so later step() and checkTime() calls return false without counting
 * again, and coverage() reports the result as incomplete.
 */
#include "scan/ScanBudget.hpp"

#include "platform/Uptime.hpp"

namespace bw {

ScanBudget::ScanBudget(WalkLimits limits, std::stop_token cancel, UptimeClock clock)
    : limits_(limits), cancel_(std::move(cancel)), clock_(std::move(clock)) {
    // A NaN or negative allowance leaves end at or before now: the first step
    // records timeout.
    end_ = now() + limits_.seconds;
}

double ScanBudget::now() const { return clock_ ? clock_() : systemUptime(); }

bool ScanBudget::stop(SkipReason reason) {
    skip(reason);
    stopped_ = true;
    return false;
}

bool ScanBudget::step() {
    if (stopped_) return false;
    if (cancel_.stop_requested()) return stop(SkipReason::timeout);
    // The clock is read once per clockInterval steps, so a walk may overrun its end by fewer steps
    // than that; checkTime() reads it at once.
    if (untilClock_ <= 0) {
        if (!(end_ > now())) return stop(SkipReason::timeout);
        untilClock_ = clockInterval;
    }
    --untilClock_;
    // With a limit of 3, three steps pass and the fourth records tooMany.
    if (!(visited_ < limits_.items)) return stop(SkipReason::tooMany);
    ++visited_;
    return true;
}

bool ScanBudget::checkTime() {
    if (stopped_) return false;
    if (cancel_.stop_requested() || !(end_ > now())) return stop(SkipReason::timeout);
    return true;
}

void ScanBudget::addSkips(const ScanBudget& other) {
    // Only the tallies merge: a stop in `other` does not stop this budget.
    for (std::size_t i = 0; i < reasonCount; ++i) counts_[i] += other.counts_[i];
}

Coverage ScanBudget::coverage() const {
    Coverage result;
    for (std::size_t i = 0; i < reasonCount; ++i) {
        if (counts_[i] > 0) result.skipped.push_back(SkipCount{static_cast<SkipReason>(i), counts_[i]});
    }
    result.complete = result.skipped.empty();
    return result;
}

double ScanBudget::remaining() const {
    double left = end_ - now();
    // A NaN fails this comparison too and gives 0.
    return left > 0 ? left : 0;
}

std::map<SkipReason, std::int64_t> ScanBudget::skips() const {
    std::map<SkipReason, std::int64_t> result;
    for (std::size_t i = 0; i < reasonCount; ++i) {
        if (counts_[i] > 0) result.emplace(static_cast<SkipReason>(i), counts_[i]);
    }
    return result;
}

} // namespace bw
