// The preview engine's pure derivations: item tallies, class totals and the
// disk status with its overview, computed from sample-shaped scans alone.

#include "preview/PreviewEngine.hpp"
#include "spots/SpotDefinition.hpp"

#include <array>
#include <unordered_map>

namespace bw {

namespace {

// Each scan gets its class by looking up its spot id in the catalog, and item sizes are summed per
// class in this fixed order. The disk status runs that sum twice, over all items and over the
// selectable ones, and adds the volume, trash and snapshot figures.
constexpr std::array<SpotClass, 4> classOrder{SpotClass::regenerable, SpotClass::review, SpotClass::owner,
                                              SpotClass::report};

// The scans as the reclaimable totals see them: only their selectable items.
std::vector<SpotScan> selectableOnly(std::vector<SpotScan> scans) {
    // The scans came in by value, so erasing here leaves the caller's items in place.
    for (SpotScan& scan : scans) std::erase_if(scan.items, [](const ScanItem& item) { return !item.selectable; });
    return scans;
}

} // namespace

SizeTally PreviewEngine::tally(const std::vector<ScanItem>& items) {
    SizeTally total;
    for (const ScanItem& item : items) total.add(SizeTally{item.size.allocated, 0, item.size.items});
    return total;
}

std::vector<ClassTotal> PreviewEngine::totals(const std::vector<SpotScan>& scans) {
    // The keys are views that own no text, so the catalog's ids must outlive this map.
    std::unordered_map<std::string_view, SpotClass> classOf;
    for (const SpotInfo& spot : catalog()) classOf.emplace(spot.id, spot.spotClass);

    std::vector<ClassTotal> out;
    for (SpotClass c : classOrder) {
        // A class without scans still gets its row, with an empty tally.
        ClassTotal total{c, {}, false};
        for (const SpotScan& scan : scans) {
            auto found = classOf.find(scan.spotID);
            // A scan whose id the catalog lacks counts in no class.
            if (found == classOf.end() || found->second != c) continue;
            total.tally.add(tally(scan.items));
            // One incomplete scan marks its whole class partial, even if it has no items.
            total.partial |= !scan.coverage.complete;
        }
        out.push_back(total);
    }
    return out;
}

DiskStatus PreviewEngine::diskStatus(const std::vector<SpotScan>& scans, Date sampledAt) {
    DiskStatus status;
    status.volume = volume();
    status.volume.sampledAt = sampledAt;
    const SpotScan* trash = nullptr;
    for (const SpotScan& scan : scans) {
        if (scan.spotID == trashSpotID) {
            trash = &scan;
            break;
        }
    }
    // Taken from the scan's own tally, not summed again from its items.
    if (trash) status.trash = trash->tally;
    status.snapshots = snapshots();
    for (const SpotScan& scan : scans) {
        if (!status.lastScanAt || *status.lastScanAt < scan.scannedAt) status.lastScanAt = scan.scannedAt;
    }
    status.byClass = totals(scans);

    DiskOverview overview;
    overview.largestSpots = DiskOverview::largest(scans);
    if (!scans.empty()) {
        overview.homeFolders = home();
        overview.homeCoverage = Coverage::full();
        overview.homeSampledAt = now();
    }
    if (trash) overview.trashCoverage = trash->coverage;
    overview.snapshotCoverage = Coverage::full();
    overview.scanStale = false;
    // With items of 5 and 3 bytes in one class, the second not selectable, byClass holds 8 and
    // this holds 5.
    overview.reclaimableByClass = totals(selectableOnly(scans));
    status.overview = std::move(overview);
    return status;
}

} // namespace bw
