// Disk status: the volume reading with its last good value, the snapshot
// listing and the backup state behind 30 s caches, and the status composed
// from the stored scans. This machine's summary for paired machines: volume,
// alerts, the busiest processes without their identity, counts, class totals
// and the backup state, built at most once per 30 s.

#include "engine/DiskFleetStatus.hpp"

#include "model/AppInfo.hpp"
#include "platform/Uptime.hpp"
#include "spots/SpotDefinition.hpp"
#include "system/ProcessMonitor.hpp"

#include <algorithm>

namespace bw {

namespace {

const std::string trashID{trashSpotID};

// Stands for a part that could not be read: incomplete, with one access-denied skip.
// composeDiskStatus uses it when there is no Trash scan or no snapshot listing.
Coverage deniedCoverage() { return Coverage{false, {SkipCount{SkipReason::accessDenied, 1}}}; }

// A sample with `state` set never counts, whatever its flags, so it adds to neither the counts nor
// the alerts of the summary.
bool flagged(const ProcessSample& sample, ProcessFlag flag) {
    return !sample.state && std::find(sample.flags.begin(), sample.flags.end(), flag) != sample.flags.end();
}

} // namespace

DiskFleetStatus::DiskFleetStatus(std::shared_ptr<const EngineServices> services, const ScanStore& scans)
    : services_(std::move(services)), scans_(scans) {}

// A cache entry serves from its date until `seconds` later, never before.
template <class T>
bool DiskFleetStatus::serves(const std::optional<Dated<T>>& entry, Date now, double seconds) {
    // The age test is strict: with 30 s, an entry read at 12:00:00 serves at 12:00:29 and no
    // longer at 12:00:30. The first date test matters when the clock is set back, as a negative
    // age would otherwise pass as fresh.
    return entry && !(now < entry->date) && now.secondsSince(entry->date) < seconds;
}

VolumeStatus DiskFleetStatus::currentVolume(Date now) {
    if (services_->volumeReader) {
        // A failed reading leaves `volume_` as it was, so the last good one is returned with its
        // own date, however old it is.
        if (auto reading = services_->volumeReader(now)) volume_ = std::move(reading);
    }
    if (volume_) return *volume_;
    // The placeholder is not stored in `volume_`, so it can never pass for a good reading later.
    VolumeStatus placeholder;
    placeholder.name = "Disk";
    placeholder.sampledAt = now;
    placeholder.measurementUnavailable = true;
    return placeholder;
}

// Two levels of absence: an empty outer optional means that no entry serves and a new read is
// needed, while an outer value holding an empty listing is a cached read that gave no list.
std::optional<DiskFleetStatus::SnapshotList> DiskFleetStatus::cachedSnapshots(Date now) const {
    if (!serves(snapshots_, now, statusCacheSeconds)) return std::nullopt;
    return snapshots_->value;
}

void DiskFleetStatus::storeSnapshots(Date readAt, SnapshotList listing) {
    snapshots_ = Dated<SnapshotList>{readAt, std::move(listing)};
}

std::optional<BackupStatus> DiskFleetStatus::cachedBackup(Date now) const {
    if (!serves(backup_, now, statusCacheSeconds)) return std::nullopt;
    return backup_->value;
}

void DiskFleetStatus::storeBackup(Date readAt, BackupStatus backup) {
    backup_ = Dated<BackupStatus>{readAt, std::move(backup)};
}

// The fleet summary holds a copy of the backup fields, so dropping the backup entry alone would
// leave the old state showing until the summary expired.
void DiskFleetStatus::invalidateBackupNow() {
    backup_.reset();
    fleetCache_.reset();
}

bool DiskFleetStatus::trashIsFresh(Date now) const {
    auto trash = scans_.scans().find(trashID);
    // The end test must come before the date tests, which dereference the iterator. A missing,
    // dirty or future-dated scan counts as not fresh.
    return !scans_.scanIsDirty(trashID) && trash != scans_.scans().end() && !(now < trash->second.date) &&
           now.secondsSince(trash->second.date) < trashRescanSeconds;
}

DiskStatus DiskFleetStatus::composeDiskStatus(Date now, const std::optional<std::vector<SnapshotInfo>>& listing) {
    std::optional<SpotScan> trashView;
    if (auto trash = scans_.scans().find(trashID); trash != scans_.scans().end()) {
        // The Trash view starts from its own empty SeenFiles, so nothing carries over into it from
        // another view.
        SeenFiles seen;
        trashView = trash->second.view(seen, MeasuredItem::linkPaths(trash->second.items));
    }

    std::vector<SpotScan> views;
    for (const auto& [id, view] : scans_.rendered()) views.push_back(view);
    std::vector<SpotScan> largest = DiskOverview::largest(std::move(views));

    DiskStatus status;
    status.volume = currentVolume(now);
    // An incomplete scan that counted no items leaves `trash` absent, so it does not read as an
    // empty Trash. An incomplete scan with items still gives its partial tally, and the coverage
    // below tells that it is partial.
    if (trashView && (trashView->coverage.complete || trashView->tally.items != 0)) status.trash = trashView->tally;
    if (listing) status.snapshots = *listing;
    status.lastScanAt = scans_.lastMeasuredScan();
    status.byClass = scans_.totals(false, scans_.rendered());
    status.trashCoverage = trashView ? trashView->coverage : deniedCoverage();
    // An empty list is a full answer, no snapshots, while an absent listing is reported as denied.
    status.snapshotCoverage = listing ? Coverage::full() : deniedCoverage();

    DiskOverview overview;
    overview.largestSpots = std::move(largest);
    overview.homeFolders = scans_.home();
    overview.homeCoverage = scans_.homeCoverage();
    overview.homeSampledAt = scans_.homeSampledAt();
    overview.trashCoverage = status.trashCoverage;
    overview.snapshotCoverage = status.snapshotCoverage;
    overview.scanStale = scans_.stale(now);
    overview.reclaimableByClass = scans_.totals(true, scans_.rendered());
    status.overview = std::move(overview);
    return status;
}

std::optional<FleetSummary> DiskFleetStatus::cachedFleet(Date now, const std::string& label) const {
    // A changed cleanup generation ends the cache at once: a summary built at generation 4 is
    // refused at 5 even if it is 2 s old.
    if (!fleetCache_ || fleetGeneration_ != scans_.cleanupGeneration()) return std::nullopt;
    if (now < fleetCache_->sampledAt || now.secondsSince(fleetCache_->sampledAt) >= fleetCacheSeconds)
        return std::nullopt;
    // The label is set on a copy, so one cached summary serves callers with different labels.
    FleetSummary summary = *fleetCache_;
    summary.label = label;
    return summary;
}

FleetSummary DiskFleetStatus::buildFleet(Date now, const std::string& label, const std::vector<ProcessSample>& samples,
                                         const BackupStatus& backup) {
    const BWSettings settings = services_->readSettings();
    VolumeStatus volume = currentVolume(now);
    // Replaces the name from the reading, so the summary does not carry the volume's real name.
    volume.name = "Disk";

    std::int64_t longRunning = 0, runaway = 0;
    for (const ProcessSample& sample : samples) {
        if (flagged(sample, ProcessFlag::longRunning)) ++longRunning;
        if (flagged(sample, ProcessFlag::runaway)) ++runaway;
    }

    FleetSummary summary;
    // Without a reported figure there is no low-space alert, and `availableFraction` stays absent.
    const std::optional<std::int64_t> available = volume.reportedAvailable();
    if (available) {
        const double bytes = static_cast<double>(*available);
        const double percent = bytes / static_cast<double>(volume.capacity) * 100;
        // Either limit is enough, and a GB is 10^9 bytes here. With limits of 20 GB and 10
        // percent, 50 GB free of 1000 GB is 5 percent and raises the alert although 50 is above
        // 20.
        if (bytes < settings.alertLowSpaceGB() * 1'000'000'000.0 || percent < settings.alertLowSpacePercent())
            summary.alerts.push_back(AlertFlag::lowSpace);
    }
    if (settings.alertLongRunning() && longRunning > 0) summary.alerts.push_back(AlertFlag::longRunning);
    if (settings.alertRunaway() && runaway > 0) summary.alerts.push_back(AlertFlag::runaway);
    if (scans_.stale(now)) summary.alerts.push_back(AlertFlag::scanStale);

    summary.label = label;
    summary.appVersion = AppInfo::version();
    summary.uptimeSeconds = bootUptime();
    summary.volume = volume;
    if (available) summary.availableFraction = static_cast<double>(*available) / static_cast<double>(volume.capacity);
    summary.topProcesses = reducedTopProcesses(samples);
    summary.longRunningCount = longRunning;
    summary.runawayCount = runaway;
    summary.lastScanAt = scans_.lastMeasuredScan();
    summary.byClass = scans_.totals(true, scans_.rendered());
    // While cleanup is blocked (settings that cannot be read) no item may be
    // selected, so the total of what rebuilds itself counts 0 B however much
    // the scans found. It goes out as a partial total of nothing, the form a
    // reader takes for "not known", rather than as a measured 0 B.
    if (!settings.cleanupPolicyAvailable()) {
        // This must run after `byClass` is filled and before the summary is cached, or cachedFleet
        // would hand out the 0 B as measured. Totals of other classes stay as they are.
        for (ClassTotal& total : summary.byClass) {
            if (total.spotClass != SpotClass::regenerable) continue;
            total.tally = SizeTally{};
            total.partial = true;
        }
    }
    summary.sampledAt = now;
    summary.lastBackup = backup.lastBackup;
    summary.backupConfigured = backup.configured;
    // The summary and its generation are stored together, as cachedFleet compares both. The
    // settings are not part of that check, so a changed alert limit shows only in the next summary
    // built.
    fleetCache_ = summary;
    fleetGeneration_ = scans_.cleanupGeneration();
    return summary;
}

} // namespace bw
