// Disk status: the volume reading with its last good value, the snapshot
// listing and the backup state behind 30 s caches with joined reads, and the
// status composed from the stored scans.

#include "engine/EngineState.hpp"

#include "engine/OnStrand.hpp"
#include "engine/SharedRead.hpp"
#include "engine/TimeMachineReader.hpp"
#include "platform/Saturating.hpp"

#include <algorithm>

namespace bw {

namespace {

constexpr const char* trashID = "trash";

template <class T>
struct Cached {
    Date date;
    T value;
};

// A cache entry serves from its date until `seconds` later, never before.
template <class T>
bool serves(const std::optional<Cached<T>>& entry, Date now, double seconds) {
    return entry && !(now < entry->date) && now.secondsSince(entry->date) < seconds;
}

Coverage deniedCoverage() { return Coverage{false, {SkipCount{SkipReason::accessDenied, 1}}}; }

std::int64_t shownSize(const SpotScan& view) { return saturatingAdd(view.tally.allocated, view.tally.mayShare); }

} // namespace

struct EngineState::StatusReads {
    using SnapshotList = std::optional<std::vector<SnapshotInfo>>;
    std::optional<Cached<SnapshotList>> snapshotCache;
    std::shared_ptr<SharedRead<SnapshotList>> snapshotWork;
    std::optional<Cached<BackupStatus>> backupCache;
    std::shared_ptr<SharedRead<BackupStatus>> backupWork;
};

EngineState::StatusReads& EngineState::statusReads() {
    if (!statusReads_) statusReads_ = std::make_shared<StatusReads>();
    return *statusReads_;
}

VolumeStatus EngineState::currentVolume(Date now) {
    if (services_.volumeReader) {
        if (auto reading = services_.volumeReader(now)) volume_ = std::move(reading);
    }
    if (volume_) return *volume_;
    VolumeStatus placeholder;
    placeholder.name = "Disk";
    placeholder.sampledAt = now;
    placeholder.measurementUnavailable = true;
    return placeholder;
}

asio::awaitable<VolumeStatus> EngineState::volumeStatus() {
    auto step = [this] { return currentVolume(now()); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::optional<std::vector<SnapshotInfo>>> EngineState::snapshots() {
    using List = StatusReads::SnapshotList;
    using Work = std::shared_ptr<SharedRead<List>>;
    struct Step {
        std::optional<List> cached;
        Work work;
    };
    auto step = [this]() -> Step {
        const Date now = this->now();
        StatusReads& reads = statusReads();
        if (serves(reads.snapshotCache, now, statusCacheSeconds)) return {reads.snapshotCache->value, nullptr};
        if (!reads.snapshotWork) {
            reads.snapshotWork = std::make_shared<SharedRead<List>>();
            Scanner scanner = makeScanner(readSettings(), {});
            auto list = [scanner = std::move(scanner)] { return scanner.snapshots(3); };
            auto store = [owner = statusReads_, now](const List& value) {
                owner->snapshotCache = Cached<List>{now, value};
                owner->snapshotWork.reset();
            };
            startRead(strand_, workers_, reads.snapshotWork, std::move(list), std::move(store));
        }
        return {std::nullopt, reads.snapshotWork};
    };
    Step found = co_await onStrand(strand_, std::move(step));
    if (found.cached) co_return std::move(*found.cached);
    co_return co_await joinRead(strand_, found.work);
}

asio::awaitable<BackupStatus> EngineState::backupStatus() {
    using Work = std::shared_ptr<SharedRead<BackupStatus>>;
    struct Step {
        std::optional<BackupStatus> ready;
        Work work;
    };
    auto step = [this]() -> Step {
        if (!services_.readAppleTools) return {BackupStatus{}, nullptr};
        const Date now = this->now();
        StatusReads& reads = statusReads();
        if (serves(reads.backupCache, now, statusCacheSeconds)) return {reads.backupCache->value, nullptr};
        if (!reads.backupWork) {
            reads.backupWork = std::make_shared<SharedRead<BackupStatus>>();
            auto reader = services_.backupReader;
            auto read = [reader = std::move(reader), now] {
                return reader ? reader(now) : TimeMachineReader::read(now);
            };
            auto store = [owner = statusReads_, now](const BackupStatus& value) {
                owner->backupCache = Cached<BackupStatus>{now, value};
                owner->backupWork.reset();
            };
            startRead(strand_, workers_, reads.backupWork, std::move(read), std::move(store));
        }
        return {std::nullopt, reads.backupWork};
    };
    Step found = co_await onStrand(strand_, std::move(step));
    if (found.ready) co_return std::move(*found.ready);
    co_return co_await joinRead(strand_, found.work);
}

void EngineState::invalidateBackupNow() {
    statusReads().backupCache.reset();
    fleetCache_.reset();
}

asio::awaitable<void> EngineState::invalidateBackup() {
    auto step = [this] {
        invalidateBackupNow();
        return true;
    };
    co_await onStrand(strand_, std::move(step));
}

asio::awaitable<DiskStatus> EngineState::diskStatus() {
    auto check = [this] {
        const Date now = this->now();
        auto trash = scans_.find(trashID);
        const bool fresh = !dirtySpots_.contains(trashID) && trash != scans_.end() && !(now < trash->second.date) &&
                           now.secondsSince(trash->second.date) < trashRescanSeconds;
        return std::make_pair(now, fresh);
    };
    const auto [now, fresh] = co_await onStrand(strand_, std::move(check));
    if (!fresh) {
        // Whatever the rescan gives, the status is built from what is stored.
        auto rescan = scan(std::vector<std::string>{trashID});
        (void)co_await std::move(rescan);
    }
    auto listing = co_await snapshots();
    auto compose = [this, now = now, &listing] { return composeDiskStatus(now, listing); };
    co_return co_await onStrand(strand_, std::move(compose));
}

DiskStatus EngineState::composeDiskStatus(Date now, const std::optional<std::vector<SnapshotInfo>>& listing) {
    std::optional<SpotScan> trashView;
    if (auto trash = scans_.find(trashID); trash != scans_.end()) {
        SeenFiles seen;
        trashView = trash->second.view(seen, MeasuredItem::linkPaths(trash->second.items));
    }

    std::vector<SpotScan> largest;
    for (const auto& [id, view] : rendered_)
        if (view.tally.items >= 1) largest.push_back(view);
    std::stable_sort(largest.begin(), largest.end(), [](const SpotScan& a, const SpotScan& b) {
        if (shownSize(a) != shownSize(b)) return shownSize(a) > shownSize(b);
        return a.spotID < b.spotID;
    });
    if (largest.size() > maxLargestSpots) largest.resize(maxLargestSpots);

    DiskStatus status;
    status.volume = currentVolume(now);
    if (trashView && (trashView->coverage.complete || trashView->tally.items != 0)) status.trash = trashView->tally;
    if (listing) status.snapshots = *listing;
    status.lastScanAt = lastMeasuredScan();
    status.byClass = totals(false, rendered_);
    status.trashCoverage = trashView ? trashView->coverage : deniedCoverage();
    status.snapshotCoverage = listing ? Coverage::full() : deniedCoverage();

    DiskOverview overview;
    overview.largestSpots = std::move(largest);
    overview.homeFolders = home_;
    overview.homeCoverage = homeCoverage_;
    overview.homeSampledAt = homeSampledAt_;
    overview.trashCoverage = status.trashCoverage;
    overview.snapshotCoverage = status.snapshotCoverage;
    overview.scanStale = stale(now);
    overview.reclaimableByClass = totals(true, rendered_);
    status.overview = std::move(overview);
    return status;
}

} // namespace bw
