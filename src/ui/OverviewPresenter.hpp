#pragma once
// What the Overview shows, decided from the model's values alone: which
// cards appear, every figure with its "Unknown" and "(partial)" rules, the
// "As of" line, the facts, the Trash text, the coverage notice, the largest
// spots and the snapshot line. OverviewView builds its widgets from this
// answer and nothing else.

#include "model/DiskStatus.hpp"
#include "model/SpotScan.hpp"
#include "ui/ShownFacilities.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace bw {

struct OverviewInputs {
    std::optional<DiskStatus> disk;
    bool hasScan = false;
    bool scanning = false;
    bool stale = false;
    bool partial = false;
    std::vector<SkipCount> skips;
    std::size_t scanCount = 0;
    std::vector<SpotInfo> spots;
    bool lowSpace = false;
    ShownFacilities shown;
};

struct OverviewFact {
    std::string title;
    std::string value;
    std::string note;
    std::string help;
    friend bool operator==(const OverviewFact&, const OverviewFact&) = default;
};

struct OverviewSpotRow {
    std::string spotID;
    std::string title;
    SpotClass badge = SpotClass::regenerable;
    std::string size;
    friend bool operator==(const OverviewSpotRow&, const OverviewSpotRow&) = default;
};

struct OverviewPresentation {
    enum class Coverage { noScan, none, notice };

    bool headerScanButton = false;
    bool headerScanProminent = false;
    bool waiting = false; // no disk status: the waiting card
    double dimming = 1;   // opacity of volume, facts, largest spots, home map
    // Volume card.
    std::string available;               // the big figure
    bool availableWord = false;          // "available" beside it
    std::optional<std::string> capacity; // "of 500 GB"
    std::optional<std::string> asOf;     // "As of …"
    std::optional<std::string> lastScan;
    bool lowSpaceLine = false;
    // Facts card, left to right.
    std::vector<OverviewFact> facts;
    // Backup card.
    bool backupCard = true;
    // Coverage section.
    Coverage coverage = Coverage::none;
    bool noScanButton = false;
    std::string noticeHeadline;
    std::vector<std::string> noticeLines; // one per shown skip reason
    bool remainingLine = false;           // "Scan to measure the remaining locations."
    bool fullDiskAccessButton = false;
    // Largest spots.
    bool largestCard = false;
    std::vector<OverviewSpotRow> largest; // at most five
    bool largestEmpty = false;            // "Scan to measure these locations."
    bool homeMap = false;
    // Snapshots.
    bool snapshotCard = false;
    std::string snapshotLine;
    bool snapshotUnread = false;   // the line in the muted colour
    bool snapshotsCounted = false; // the line in the callout style
};

inline constexpr const char* overviewSubtitle = "Storage on this computer";
inline constexpr const char* noScanText =
    "Brimwell has not looked at this computer yet. A scan only measures. It changes nothing.";
inline constexpr const char* waitingText = "Waiting for storage data.";
inline constexpr const char* snapshotsNote = "Backups and Linux use snapshots to restore files and finish updates.";

// The Trash's fact: "Unknown", "Empty", or its allocated bytes with
// " (partial)" when partly measured.
std::string trashText(const DiskStatus& disk);

OverviewPresentation presentOverview(const OverviewInputs& in);

} // namespace bw
