/*
 * Builds the shown form of one spot by tallying each item twice: alone for the size beside its
 * name, and against the caller's set for the spot's total. When several spots share that set, the
 * order of the calls decides which one counts a common file.
 */
#include "scan/MeasuredSpot.hpp"

#include "platform/Saturating.hpp"

#include <algorithm>

namespace bw {

SpotScan MeasuredSpot::view(SeenFiles& seen, const LinkMap& links) const {
    SizeTally totals;
    std::vector<ScanItem> shown;
    shown.reserve(items.size());
    for (const auto& measured : items) {
        ScanItem item = measured.item;
        SeenFiles own;
        // A new set and a link map over this item alone keep earlier items from lowering its size.
        item.size = measured.tally(own, MeasuredItem::linkPaths(measured.footprint), false);
        const SizeTally share = measured.tally(seen, links, false);
        totals.allocated = saturatingAdd(totals.allocated, share.allocated);
        totals.items = saturatingAdd(totals.items, share.items);
        shown.push_back(std::move(item));
    }
    std::stable_sort(shown.begin(), shown.end(), [](const ScanItem& a, const ScanItem& b) {
        const std::int64_t sa = saturatingAdd(a.size.allocated, a.size.mayShare);
        const std::int64_t sb = saturatingAdd(b.size.allocated, b.size.mayShare);
        // Larger first; equal sizes fall back to the path, which keeps the order stable between
        // scans.
        if (sa != sb) return sa > sb;
        return a.displayPath < b.displayPath;
    });
    SizeTally tally{totals.allocated, 0, totals.items};
    if (sizeUnavailable == true) tally.items = static_cast<std::int64_t>(items.size());
    SpotScan scan;
    scan.spotID = id;
    scan.scanID = scanID;
    scan.scannedAt = date;
    scan.tally = tally;
    scan.coverage = coverage;
    scan.items = std::move(shown);
    scan.sizeUnavailable = sizeUnavailable;
    return scan;
}

} // namespace bw
