#pragma once
// The scan run: each spot of a list discovered and measured with the
// scanner within budgets of its own, then the home footprint when asked.
//
//   ScanBatch batch = scanSpots(scanner, SpotCatalog::catalog(), true, stop);

#include "scan/ScanBatch.hpp"
#include "scan/Scanner.hpp"
#include "spots/SpotDefinition.hpp"

#include <stop_token>
#include <vector>

namespace bw {

// A stop request skips the remaining spots and ends the current one with a
// timeout in its coverage.
ScanBatch scanSpots(const Scanner& scanner, const std::vector<SpotDefinition>& spots, bool includeHome,
                    std::stop_token cancel = {});

} // namespace bw
