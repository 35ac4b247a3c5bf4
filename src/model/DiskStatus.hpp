#pragma once
// Disk status records: the startup volume's capacity and free space, local
// snapshots, the Trash and the per-class totals of the measured spots, and the
// interface's overview (which never leaves the process).

#include "model/Codable.hpp"
#include "model/RecordEquality.hpp"
#include "model/SpotScan.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// One reading of the startup volume.
struct VolumeStatus {
    std::string name{};
    std::int64_t capacity = 0;
    // Available for important use, counting space the system frees on demand;
    // below 0 or above capacity means no usable figure exists.
    std::int64_t available = 0;
    std::int64_t freeNow = 0;
    Date sampledAt{};
    // True only in the placeholder for a volume that was never read.
    std::optional<bool> measurementUnavailable{};

    static constexpr std::string_view otherAvailableSpaceHelp =
        "Space the system frees when needed, beyond Free now. Linux reports a single free figure and keeps no "
        "such space, so on Linux it is 0 and Available equals Free now.";

    // Not measurement-unavailable, capacity above 0 and available in 0…capacity.
    bool usable() const;
    // available − freeNow when positive, else 0; no usability test.
    std::int64_t purgeableEstimate() const;
    // available for a usable reading.
    std::optional<std::int64_t> reportedAvailable() const;
    // available − freeNow for a usable reading with 0 ≤ freeNow ≤ available.
    std::optional<std::int64_t> otherAvailableSpace() const;

    template <class C>
    static void coding(C& c) {
        c.field("name", &VolumeStatus::name);
        c.field("capacity", &VolumeStatus::capacity);
        c.field("available", &VolumeStatus::available);
        c.field("freeNow", &VolumeStatus::freeNow);
        c.field("sampledAt", &VolumeStatus::sampledAt);
        c.field("measurementUnavailable", &VolumeStatus::measurementUnavailable);
    }

    friend bool operator==(const VolumeStatus& a, const VolumeStatus& b) { return recordsEqual(a, b); }
};

struct SnapshotInfo {
    std::string name{};
    std::optional<Date> date{};
    bool isOSUpdate = false;

    template <class C>
    static void coding(C& c) {
        c.field("name", &SnapshotInfo::name);
        c.field("date", &SnapshotInfo::date);
        c.field("isOSUpdate", &SnapshotInfo::isOSUpdate);
    }

    friend bool operator==(const SnapshotInfo& a, const SnapshotInfo& b) { return recordsEqual(a, b); }
};

// The summed size of the spots of one class.
struct ClassTotal {
    SpotClass spotClass = SpotClass::regenerable;
    SizeTally tally{};
    bool partial = false;

    template <class C>
    static void coding(C& c) {
        c.field("spotClass", &ClassTotal::spotClass);
        c.field("tally", &ClassTotal::tally);
        c.field("partial", &ClassTotal::partial);
    }

    friend bool operator==(const ClassTotal& a, const ClassTotal& b) { return recordsEqual(a, b); }
};

// The measured size of one folder of the home folder.
struct HomeFootprint {
    std::string name{};
    SizeTally tally{};
    Coverage coverage{};

    template <class C>
    static void coding(C& c) {
        c.field("name", &HomeFootprint::name);
        c.field("tally", &HomeFootprint::tally);
        c.field("coverage", &HomeFootprint::coverage);
    }

    friend bool operator==(const HomeFootprint& a, const HomeFootprint& b) { return recordsEqual(a, b); }
};

// The interface's overview; carried inside DiskStatus but never written by it.
struct DiskOverview {
    std::vector<SpotScan> largestSpots{};
    std::vector<HomeFootprint> homeFolders{};
    std::optional<Coverage> homeCoverage{};
    std::optional<Date> homeSampledAt{};
    std::optional<Coverage> trashCoverage{};
    std::optional<Coverage> snapshotCoverage{};
    bool scanStale = false;
    std::vector<ClassTotal> reclaimableByClass{};

    static constexpr std::size_t maxLargestSpots = 10;

    // Sum of the home folders' allocated bytes.
    std::int64_t homeMeasuredBytes() const;
    // The largest spots as the overview lists them: the scans holding at
    // least one item, by allocated plus may-share bytes, largest first (equal
    // sizes in ascending order of spot identifier), cut to maxLargestSpots.
    static std::vector<SpotScan> largest(std::vector<SpotScan> scans);

    template <class C>
    static void coding(C& c) {
        c.field("largestSpots", &DiskOverview::largestSpots);
        c.field("homeFolders", &DiskOverview::homeFolders);
        c.field("homeCoverage", &DiskOverview::homeCoverage);
        c.field("homeSampledAt", &DiskOverview::homeSampledAt);
        c.field("trashCoverage", &DiskOverview::trashCoverage);
        c.field("snapshotCoverage", &DiskOverview::snapshotCoverage);
        c.field("scanStale", &DiskOverview::scanStale);
        c.field("reclaimableByClass", &DiskOverview::reclaimableByClass);
    }

    friend bool operator==(const DiskOverview& a, const DiskOverview& b) { return recordsEqual(a, b); }
};

struct DiskStatus {
    VolumeStatus volume{};
    std::optional<SizeTally> trash{};
    std::vector<SnapshotInfo> snapshots{};
    std::optional<Date> lastScanAt{};
    std::vector<ClassTotal> byClass{};
    std::optional<Coverage> trashCoverage{};
    std::optional<Coverage> snapshotCoverage{};
    // In-process only: never encoded, never decoded, but part of equality
    // (compared after the listed fields).
    std::optional<DiskOverview> overview{};

    template <class C>
    static void coding(C& c) {
        c.field("volume", &DiskStatus::volume);
        c.field("trash", &DiskStatus::trash);
        c.field("snapshots", &DiskStatus::snapshots);
        c.field("lastScanAt", &DiskStatus::lastScanAt);
        c.field("byClass", &DiskStatus::byClass);
        c.field("trashCoverage", &DiskStatus::trashCoverage);
        c.field("snapshotCoverage", &DiskStatus::snapshotCoverage);
    }

    friend bool operator==(const DiskStatus& a, const DiskStatus& b) {
        return recordsEqual(a, b) && fieldsEqual(a.overview, b.overview);
    }
};

} // namespace bw
