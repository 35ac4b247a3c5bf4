#pragma once
// The two fractions the storage gauge draws. The rebuildable share is drawn
// inside the occupied space, never as free space: available space is never
// reduced by what rebuilds itself.

#include <cstdint>

namespace bw {

struct GaugeSegments {
    // Capacity ≥ 1 and 0 ≤ available ≤ capacity; otherwise both fractions are 0.
    bool isKnown = false;
    double used = 0;     // occupied and not rebuildable, 0…1
    double occupied = 0; // used plus rebuildable, 0…1

    // `reclaimable` below 1 counts as 0; above the occupied bytes it fills them.
    GaugeSegments(std::int64_t capacity, std::int64_t available, std::int64_t reclaimable);
};

} // namespace bw
