/*
 * Turns disk status and scan state into the texts and flags an overview screen displays, without
 * touching a widget. Scan-related parts are filled in first, because they make sense even before a
 * disk status has arrived; without one the result is marked as waiting and returned early. With
 * one, the capacity, facts, largest spots and snapshot parts follow. Values that were not measured
 * become "Unknown" or a partial mark, so that a missing measurement does not read as zero.
 */
#include "ui/OverviewPresenter.hpp"

#include "app/Display.hpp"
#include "ui/Theme.hpp"

namespace bw {
namespace {

constexpr const char* overviewUnknown = "Unknown";

std::string overviewPlural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::vector<OverviewFact> overviewFacts(const DiskStatus& disk, const ShownFacilities& shown) {
    const VolumeStatus& v = disk.volume;
    std::vector<OverviewFact> facts;
    // A capacity below 1 or a negative free count means there is no usable reading, so "Unknown"
    // is shown; zero free bytes on a real volume is still shown as a number.
    facts.push_back({"Free now",
                     v.capacity >= 1 && v.freeNow >= 0 ? Display::bytesToOneDecimal(v.freeNow) : overviewUnknown,
                     "Not used by any file.", "Space on this disk that no file uses right now."});
    if (shown.otherAvailableSpace) {
        const auto other = v.otherAvailableSpace();
        facts.push_back({"Other available space", other ? Display::bytesToOneDecimal(*other) : overviewUnknown,
                         "Linux frees it when needed.", std::string(VolumeStatus::otherAvailableSpaceHelp)});
    }
    facts.push_back({"In Trash on this computer", trashText(disk), "Empty the Trash to free it.",
                     "Moving files to Trash on the same disk frees no space until you empty it."});
    return facts;
}

} // namespace

std::string trashText(const DiskStatus& disk) {
    const bool partlyMeasured =
        disk.overview && disk.overview->trashCoverage && !disk.overview->trashCoverage->complete;
    if (!disk.trash) return overviewUnknown;
    // "Empty" needs a complete measurement with both totals at zero. A partial one that found
    // nothing shows zero bytes with "(partial)", since the unread part may hold files.
    if (disk.trash->allocated != 0 || disk.trash->mayShare != 0 || partlyMeasured)
        return Display::bytesToOneDecimal(disk.trash->allocated) + (partlyMeasured ? " (partial)" : "");
    return "Empty";
}

OverviewPresentation presentOverview(const OverviewInputs& in) {
    OverviewPresentation out;
    // Complements noScanButton below: before any scan the button sits in the coverage part, and
    // once a scan exists or is running it moves to the header.
    out.headerScanButton = in.hasScan || in.scanning;
    out.headerScanProminent = false;
    out.backupCard = in.shown.backupCard;
    out.dimming = in.stale || in.scanning ? Theme::staleOpacity : 1.0;

    // Coverage, from the skips this desktop can act on.
    std::vector<SkipCount> skips;
    // Filtering comes before the emptiness test, so a complete scan whose only skips are hidden
    // missing tools shows no notice at all.
    for (const SkipCount& skip : in.skips)
        if (skip.reason != SkipReason::toolMissing || in.shown.toolMissingNotice) skips.push_back(skip);
    if (!in.hasScan) {
        out.coverage = OverviewPresentation::Coverage::noScan;
        out.noScanButton = !in.scanning;
    } else if (!in.partial && skips.empty()) {
        out.coverage = OverviewPresentation::Coverage::none;
    } else {
        out.coverage = OverviewPresentation::Coverage::notice;
        std::int64_t needsAccess = 0;
        for (const SkipCount& skip : skips) {
            if (skip.reason == SkipReason::needsFullDiskAccess) {
                // This reason goes into the headline instead of a line of its own. The count is
                // assigned, not added up, so the input should hold one entry per reason.
                needsAccess = skip.count;
                continue;
            }
            out.noticeLines.push_back(Display::reason(skip.reason) + " (" + std::to_string(skip.count) + ")");
        }
        // A count of 3 gives "The last scan needed Full Disk Access for 3 locations."; the general
        // headline also covers a partial scan with no skips to list.
        out.noticeHeadline = needsAccess >= 1 ? "The last scan needed Full Disk Access for " +
                                                    overviewPlural(needsAccess, "location", "locations") + "."
                                              : "Scan coverage is partial.";
        out.remainingLine = in.scanCount < in.spots.size();
        out.fullDiskAccessButton = needsAccess >= 1 && in.shown.fullDiskAccess;
    }

    if (!in.disk) {
        out.waiting = true;
        // Coverage, header button and dimming are already set here; the fields below keep their
        // defaults.
        return out;
    }
    const DiskStatus& disk = *in.disk;
    const VolumeStatus& v = disk.volume;
    const auto available = v.reportedAvailable();
    out.available = available ? Display::bytes(*available) : overviewUnknown;
    out.availableWord = available.has_value();
    if (v.capacity >= 1) out.capacity = "of " + Display::bytes(v.capacity);
    // Same condition as the dimming above, so dimmed figures carry the date they were sampled.
    if (in.stale || in.scanning) out.asOf = "As of " + Display::date(v.sampledAt);
    if (disk.lastScanAt) out.lastScan = Display::date(*disk.lastScanAt);
    out.lowSpaceLine = in.lowSpace;
    out.facts = overviewFacts(disk, in.shown);

    out.largestCard = in.hasScan;
    if (out.largestCard) {
        const std::vector<SpotScan> none;
        // Both choices are const lvalues, so the list is bound without a copy; the empty vector is
        // a named local so that it outlives the reference.
        const std::vector<SpotScan>& largest = disk.overview ? disk.overview->largestSpots : none;
        out.largestEmpty = largest.empty();
        // The limit of five counts entries, not rows: one whose spot is no longer known is skipped
        // and no sixth takes its place.
        for (std::size_t i = 0; i < largest.size() && i < 5; ++i) {
            const SpotScan& entry = largest[i];
            for (const SpotInfo& spot : in.spots) {
                if (spot.id != entry.spotID) continue;
                out.largest.push_back({spot.id, Display::spotTitle(spot), Display::spotBadge(spot, std::nullopt),
                                       Display::size(entry.tally, !entry.coverage.complete)});
                break;
            }
        }
    }
    out.homeMap = disk.overview && disk.overview->homeSampledAt;

    out.snapshotCard = in.shown.snapshots;
    // An incomplete reading takes precedence over the count, so a list that may be missing
    // snapshots is not presented as a total.
    if (disk.overview && disk.overview->snapshotCoverage && !disk.overview->snapshotCoverage->complete) {
        out.snapshotLine = "Local snapshots could not be read.";
        out.snapshotUnread = true;
    } else if (const auto n = static_cast<std::int64_t>(disk.snapshots.size()); n >= 1) {
        out.snapshotsCounted = true;
        out.snapshotLine =
            std::to_string(n) + " local " + (n == 1 ? "snapshot" : "snapshots") + ". Linux does not report their size.";
    } else {
        out.snapshotLine = "No local snapshots reported.";
    }
    return out;
}

} // namespace bw
