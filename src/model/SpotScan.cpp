/*
 * Adds up size tallies and decides whether a scan measured a spot completely and found nothing.
 */
#include "model/SpotScan.hpp"

#include "platform/Saturating.hpp"

namespace bw {

void SizeTally::add(const SizeTally& more) {
    allocated = saturatingAdd(allocated, more.allocated);
    mayShare = saturatingAdd(mayShare, more.mayShare);
    items = saturatingAdd(items, more.items);
}

bool SpotScan::isMeasuredEmpty() const {
    // An absent sizeUnavailable passes like false; only a stored true refuses.
    return coverage.complete && sizeUnavailable != true && tally.allocated == 0 && tally.mayShare == 0 &&
           tally.items == 0 && items.empty();
}

} // namespace bw
