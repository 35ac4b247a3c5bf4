#include "scan/MeasuredSpot.hpp"

#include <algorithm>
#include <limits>

namespace bw {
namespace {

std::int64_t plus(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                         : std::numeric_limits<std::int64_t>::min();
    return sum;
}

} // namespace

SpotScan MeasuredSpot::view(SeenFiles& seen, const LinkMap& links) const {
    SizeTally totals;
    std::vector<ScanItem> shown;
    shown.reserve(items.size());
    for (const auto& measured : items) {
        ScanItem item = measured.item;
        SeenFiles own;
        item.size = measured.tally(own, MeasuredItem::linkPaths(measured.footprint), false);
        const SizeTally share = measured.tally(seen, links, false);
        totals.allocated = plus(totals.allocated, share.allocated);
        totals.items = plus(totals.items, share.items);
        shown.push_back(std::move(item));
    }
    std::stable_sort(shown.begin(), shown.end(), [](const ScanItem& a, const ScanItem& b) {
        const std::int64_t sa = plus(a.size.allocated, a.size.mayShare);
        const std::int64_t sb = plus(b.size.allocated, b.size.mayShare);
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
