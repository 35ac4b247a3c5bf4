#pragma once
// How far one bounded walk may go: entries admitted in all, seconds on the
// monotonic uptime clock from the budget's creation, and directory levels
// below a walk's root (carried by the budget, enforced by the walker).

#include <cstdint>

namespace bw {

struct WalkLimits {
    std::int64_t items = 2'000'000;
    double seconds = 30;
    std::int64_t depth = 128;

    // Measuring items (the default above).
    static constexpr WalkLimits measure() { return {}; }
    // Finding each spot's candidates.
    static constexpr WalkLimits discovery() { return {250'000, 60, 128}; }
    // The home-folder footprint.
    static constexpr WalkLimits home() { return {1'500'000, 45, 128}; }

    friend bool operator==(const WalkLimits&, const WalkLimits&) = default;
};

} // namespace bw
