// Disk status: the volume reading with its last good value, the snapshot
// listing and the backup state behind 30 s caches with joined reads, and the
// status composed from the stored scans.

#include "engine/EngineState.hpp"

#include "engine/OnStrand.hpp"
#include "engine/SharedRead.hpp"
#include "engine/DejaDupReader.hpp"
#include "spots/SpotDefinition.hpp"

namespace bw {

namespace {

const std::string trashID{trashSpotID};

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

// One blocking read behind a cache: its last value with the date its read
// started, and the read under way, if any.
template <class T>
struct CachedRead {
    std::optional<Cached<T>> cache;
    std::shared_ptr<SharedRead<T>> work;
};

// The cached value while it serves; else the read under way, or a new one
// made by `makeWork(now)` and run on the worker pool. Every caller meanwhile
// waits for that one read, whose value is then cached. `locate`, `clock` and
// `makeWork` run on the strand; the entry that `locate` gives stays alive
// while its read runs.
template <class T, class Strand, class Locate, class Clock, class MakeWork>
asio::awaitable<T> readThroughCache(const Strand& strand, asio::any_io_executor workers, double seconds,
                                    Locate locate, Clock clock, MakeWork makeWork) {
    struct Step {
        std::optional<T> cached;
        std::shared_ptr<SharedRead<T>> work;
    };
    auto step = [&]() -> Step {
        const std::shared_ptr<CachedRead<T>> entry = locate();
        const Date now = clock();
        if (serves(entry->cache, now, seconds)) return {entry->cache->value, nullptr};
        if (!entry->work) {
            entry->work = std::make_shared<SharedRead<T>>();
            auto store = [entry, now](const T& value) {
                entry->cache = Cached<T>{now, value};
                entry->work.reset();
            };
            startRead(strand, workers, entry->work, makeWork(now), std::move(store));
        }
        return {std::nullopt, entry->work};
    };
    Step found = co_await onStrand(strand, std::move(step));
    if (found.cached) co_return std::move(*found.cached);
    co_return co_await joinRead(strand, found.work);
}

Coverage deniedCoverage() { return Coverage{false, {SkipCount{SkipReason::accessDenied, 1}}}; }

} // namespace

struct EngineState::StatusReads {
    using SnapshotList = std::optional<std::vector<SnapshotInfo>>;
    CachedRead<SnapshotList> snapshots;
    CachedRead<BackupStatus> backup;
};

EngineState::StatusReads& EngineState::statusReads() {
    if (!statusReads_) statusReads_ = std::make_shared<StatusReads>();
    return *statusReads_;
}

VolumeStatus EngineState::currentVolume(Date now) {
    if (services_->volumeReader) {
        if (auto reading = services_->volumeReader(now)) volume_ = std::move(reading);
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
    auto locate = [this] {
        statusReads();
        return std::shared_ptr<CachedRead<List>>(statusReads_, &statusReads_->snapshots);
    };
    auto clock = [this] { return now(); };
    auto makeWork = [this](Date) {
        Scanner scanner = makeScanner(readSettings(), {});
        return [scanner = std::move(scanner)] { return scanner.snapshots(3); };
    };
    co_return co_await readThroughCache<List>(strand_, workers_, statusCacheSeconds, std::move(locate),
                                              std::move(clock), std::move(makeWork));
}

asio::awaitable<BackupStatus> EngineState::backupStatus() {
    if (!services_->readAppleTools) co_return BackupStatus{};
    auto locate = [this] {
        statusReads();
        return std::shared_ptr<CachedRead<BackupStatus>>(statusReads_, &statusReads_->backup);
    };
    auto clock = [this] { return now(); };
    auto makeWork = [this](Date now) {
        return [reader = services_->backupReader, now] { return reader ? reader(now) : DejaDupReader::read(now); };
    };
    co_return co_await readThroughCache<BackupStatus>(strand_, workers_, statusCacheSeconds, std::move(locate),
                                                      std::move(clock), std::move(makeWork));
}

void EngineState::invalidateBackupNow() {
    statusReads().backup.cache.reset();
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

    std::vector<SpotScan> views;
    for (const auto& [id, view] : rendered_) views.push_back(view);
    std::vector<SpotScan> largest = DiskOverview::largest(std::move(views));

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
