/*
 * Turns byte counts into the gauge's two fractions, or leaves both 0 for impossible counts.
 */
#include "app/GaugeSegments.hpp"

#include <algorithm>

namespace bw {

GaugeSegments::GaugeSegments(std::int64_t capacity, std::int64_t available, std::int64_t reclaimable) {
    if (capacity < 1 || available < 0 || available > capacity) return;
    isKnown = true;
    const std::int64_t occupiedBytes = capacity - available; // cannot overflow: both lie in 0…capacity
    // Capacity 100, available 40, reclaimable 75: capped at 60, so used is 0 and occupied 0.6.
    const std::int64_t rebuildable = std::min(reclaimable >= 1 ? reclaimable : 0, occupiedBytes);
    occupied = static_cast<double>(occupiedBytes) / static_cast<double>(capacity);
    used = static_cast<double>(occupiedBytes - rebuildable) / static_cast<double>(capacity);
}

} // namespace bw
