#pragma once
// Disk status and this machine's fleet summary: the newest good volume
// reading, the cached snapshot listing and backup state with the dates their
// reads started, the cached summary, and the status and summary composed
// from the stored scans. A plain synchronous object: the engine state's
// actor owns it, calls it on its strand only and runs the reads behind the
// caches on its worker pool.

#include "engine/EngineServices.hpp"
#include "engine/ScanStore.hpp"
#include "model/DiskStatus.hpp"
#include "model/FleetSummary.hpp"
#include "system/ProcessReader.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bw {

class DiskFleetStatus {
public:
    using SnapshotList = std::optional<std::vector<SnapshotInfo>>;

    // A cached read serves for this long from the start of its read; an
    // entry dated after now is never used.
    static constexpr double statusCacheSeconds = 30;
    // The Trash is rescanned for a disk status when its scan is this old.
    static constexpr double trashRescanSeconds = 600;
    static constexpr std::size_t maxLargestSpots = DiskOverview::maxLargestSpots;
    static constexpr double fleetCacheSeconds = 30;

    DiskFleetStatus(std::shared_ptr<const EngineServices> services, const ScanStore& scans);

    // Reads the volume at `now`; the newest good reading, else a "Disk"
    // placeholder marked measurementUnavailable.
    VolumeStatus currentVolume(Date now);

    // The snapshot listing and backup state read at `readAt`, while they
    // serve at `now`.
    std::optional<SnapshotList> cachedSnapshots(Date now) const;
    void storeSnapshots(Date readAt, SnapshotList listing);
    std::optional<BackupStatus> cachedBackup(Date now) const;
    void storeBackup(Date readAt, BackupStatus backup);
    // After a backup start: the next backup state and fleet summary are read
    // afresh.
    void invalidateBackupNow();

    // The Trash's stored scan is clean, dated at or before `now` and less
    // than 600 s old.
    bool trashIsFresh(Date now) const;
    // The status from the stored scans, the Trash's measurement and `listing`.
    DiskStatus composeDiskStatus(Date now, const std::optional<std::vector<SnapshotInfo>>& listing);

    // The cached summary under `label` while `now` lies within 30 s after its
    // sampling and no cleanup changed the disk since; nothing otherwise.
    std::optional<FleetSummary> cachedFleet(Date now, const std::string& label) const;
    // A new summary from these samples and backup state, kept as the cache.
    // While cleanup is blocked its total of what rebuilds itself is partial
    // and 0 B: not known.
    FleetSummary buildFleet(Date now, const std::string& label, const std::vector<ProcessSample>& samples,
                            const BackupStatus& backup);

private:
    template <class T>
    struct Dated {
        Date date;
        T value;
    };
    template <class T>
    static bool serves(const std::optional<Dated<T>>& entry, Date now, double seconds);

    std::shared_ptr<const EngineServices> services_;
    const ScanStore& scans_;
    std::optional<VolumeStatus> volume_; // the newest good volume reading
    std::optional<Dated<SnapshotList>> snapshots_;
    std::optional<Dated<BackupStatus>> backup_;
    std::optional<FleetSummary> fleetCache_;
    std::int64_t fleetGeneration_ = 0; // the cleanup generation it was built at
};

} // namespace bw
