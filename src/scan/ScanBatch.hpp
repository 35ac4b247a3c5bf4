#pragma once
// What one scan returns: the measured spots and, when the scan included it,
// the home folder's footprint.

#include "model/DiskStatus.hpp"
#include "platform/Date.hpp"
#include "scan/MeasuredSpot.hpp"

#include <optional>
#include <vector>

namespace bw {

// What one scan returns.
struct ScanBatch {
    std::vector<MeasuredSpot> spots;
    std::optional<std::vector<HomeFootprint>> home;
    std::optional<Coverage> homeCoverage;
    std::optional<Date> homeSampledAt;

    friend bool operator==(const ScanBatch&, const ScanBatch&) = default;
};

} // namespace bw
