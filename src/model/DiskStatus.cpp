/*
 * Turns raw volume and folder figures into values that stay defined for implausible input:
 * unusable readings give nothing, sums and differences saturate, and spot scans become a ranked,
 * capped list.
 */
#include "model/DiskStatus.hpp"

#include "platform/Saturating.hpp"

#include <algorithm>
#include <limits>

namespace bw {

bool VolumeStatus::usable() const {
    // An absent flag counts as a measurement that was made.
    if (measurementUnavailable.value_or(false)) return false;
    if (capacity <= 0) return false;
    return available >= 0 && available <= capacity;
}

std::int64_t VolumeStatus::purgeableEstimate() const {
    std::int64_t difference = 0;
    // A difference beyond the 64-bit range can only come from nonsense
    // figures; it saturates rather than wrapping.
    if (__builtin_sub_overflow(available, freeNow, &difference))
        return available > freeNow ? std::numeric_limits<std::int64_t>::max() : 0;
    return difference > 0 ? difference : 0;
}

std::optional<std::int64_t> VolumeStatus::reportedAvailable() const {
    if (!usable()) return std::nullopt;
    return available;
}

std::optional<std::int64_t> VolumeStatus::otherAvailableSpace() const {
    // With available 50 and freeNow 20 the result is 30; with freeNow 60 it is nothing, where
    // purgeableEstimate gives 0.
    if (!usable() || freeNow < 0 || freeNow > available) return std::nullopt;
    return available - freeNow;
}

std::int64_t DiskOverview::homeMeasuredBytes() const {
    std::int64_t total = 0;
    for (const HomeFootprint& folder : homeFolders) {
        // Once past the range the total stays at the end it reached.
        const auto sum = checkedAdd(total, folder.tally.allocated);
        if (!sum) return saturatingAdd(total, folder.tally.allocated);
        total = *sum;
    }
    return total;
}

std::vector<SpotScan> DiskOverview::largest(std::vector<SpotScan> scans) {
    // Scans without items go before the cut, so they cannot take a place in the list.
    std::erase_if(scans, [](const SpotScan& scan) { return scan.tally.items < 1; });
    const auto shown = [](const SpotScan& scan) { return saturatingAdd(scan.tally.allocated, scan.tally.mayShare); };
    std::stable_sort(scans.begin(), scans.end(), [&](const SpotScan& a, const SpotScan& b) {
        // Allocated 5 with mayShare 4 ranks ahead of 8 with 0; equal sums fall back to spotID.
        if (shown(a) != shown(b)) return shown(a) > shown(b);
        return a.spotID < b.spotID;
    });
    if (scans.size() > maxLargestSpots) scans.resize(maxLargestSpots);
    return scans;
}

} // namespace bw
