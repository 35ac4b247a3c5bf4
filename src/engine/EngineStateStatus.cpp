// The engine state's disk status and fleet summary: the snapshot listing and
// the backup state read on the worker pool behind the status core's caches,
// one read at a time that every caller meanwhile joins; the Trash rescanned
// when out of date; the process samples read from the monitor.

#include "engine/EngineState.hpp"

#include "engine/DejaDupReader.hpp"
#include "engine/OnStrand.hpp"
#include "engine/SharedRead.hpp"
#include "system/ProcessMonitor.hpp"

namespace bw {

struct EngineState::StatusReads {
    std::shared_ptr<SharedRead<DiskFleetStatus::SnapshotList>> snapshots;
    std::shared_ptr<SharedRead<BackupStatus>> backup;
};

namespace {

// What a cached read's first step on the strand found: the cached value, or
// the read to join.
template <class T>
struct CacheLookup {
    std::optional<T> cached;
    std::shared_ptr<SharedRead<T>> read;
};

// The cached value, else the read under way or a new one; `lookup` runs on
// the strand.
template <class T, class Strand, class Lookup>
asio::awaitable<T> readThroughCache(const Strand& strand, Lookup lookup) {
    CacheLookup<T> found = co_await onStrand(strand, std::move(lookup));
    if (found.cached) co_return std::move(*found.cached);
    co_return co_await joinRead(strand, found.read);
}

} // namespace

asio::awaitable<VolumeStatus> EngineState::volumeStatus() {
    auto step = [this] { return status_.currentVolume(services_->now()); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::optional<std::vector<SnapshotInfo>>> EngineState::snapshots() {
    using List = DiskFleetStatus::SnapshotList;
    auto lookup = [this]() -> CacheLookup<List> {
        if (!statusReads_) statusReads_ = std::make_shared<StatusReads>();
        const Date now = services_->now();
        if (auto cached = status_.cachedSnapshots(now)) return {std::move(*cached), nullptr};
        if (!statusReads_->snapshots) {
            statusReads_->snapshots = std::make_shared<SharedRead<List>>();
            Scanner scanner = services_->makeScanner(services_->now(), services_->readSettings(), {});
            auto read = [scanner = std::move(scanner)] { return scanner.snapshots(3); };
            auto store = [reads = statusReads_, lifeline = lifeline_, now](const List& value) {
                reads->snapshots.reset();
                const std::lock_guard held(lifeline->mutex);
                if (lifeline->state) lifeline->state->status_.storeSnapshots(now, value);
            };
            startRead(strand_, workers_, statusReads_->snapshots, std::move(read), std::move(store));
        }
        return {std::nullopt, statusReads_->snapshots};
    };
    co_return co_await readThroughCache<List>(strand_, std::move(lookup));
}

asio::awaitable<BackupStatus> EngineState::backupStatus() {
    if (!services_->readAppleTools) co_return BackupStatus{};
    auto lookup = [this]() -> CacheLookup<BackupStatus> {
        if (!statusReads_) statusReads_ = std::make_shared<StatusReads>();
        const Date now = services_->now();
        if (auto cached = status_.cachedBackup(now)) return {std::move(*cached), nullptr};
        if (!statusReads_->backup) {
            statusReads_->backup = std::make_shared<SharedRead<BackupStatus>>();
            auto read = [reader = services_->backupReader, now] {
                return reader ? reader(now) : DejaDupReader::read(now);
            };
            auto store = [reads = statusReads_, lifeline = lifeline_, now](const BackupStatus& value) {
                reads->backup.reset();
                const std::lock_guard held(lifeline->mutex);
                if (lifeline->state) lifeline->state->status_.storeBackup(now, value);
            };
            startRead(strand_, workers_, statusReads_->backup, std::move(read), std::move(store));
        }
        return {std::nullopt, statusReads_->backup};
    };
    co_return co_await readThroughCache<BackupStatus>(strand_, std::move(lookup));
}

asio::awaitable<void> EngineState::invalidateBackup() {
    auto step = [this] {
        status_.invalidateBackupNow();
        return true;
    };
    co_await onStrand(strand_, std::move(step));
}

asio::awaitable<DiskStatus> EngineState::diskStatus() {
    auto check = [this] {
        const Date now = services_->now();
        return std::make_pair(now, status_.trashIsFresh(now));
    };
    const auto [now, fresh] = co_await onStrand(strand_, std::move(check));
    if (!fresh) {
        // Whatever the rescan gives, the status is built from what is stored.
        auto rescan = scan(std::vector<std::string>{std::string(trashSpotID)});
        (void)co_await std::move(rescan);
    }
    auto listing = co_await snapshots();
    auto compose = [this, now = now, &listing] { return status_.composeDiskStatus(now, listing); };
    co_return co_await onStrand(strand_, std::move(compose));
}

asio::awaitable<FleetSummary> EngineState::fleetSummary(std::string label) {
    auto check = [this, &label] {
        const Date now = services_->now();
        return std::make_pair(now, status_.cachedFleet(now, label));
    };
    auto [now, cached] = co_await onStrand(strand_, std::move(check));
    if (cached) co_return std::move(*cached);

    std::vector<ProcessSample> samples;
    if (services_->monitor) {
        // Not an observer: a paired machine asking does not speed up sampling.
        auto read = services_->monitor->read(false);
        samples = co_await std::move(read);
    }
    BackupStatus backup = co_await backupStatus();

    auto build = [this, now = now, &label, &samples, &backup] {
        // Another call may have stored a summary during the waits.
        if (auto stored = status_.cachedFleet(now, label)) return *stored;
        return status_.buildFleet(now, label, samples, backup);
    };
    co_return co_await onStrand(strand_, std::move(build));
}

} // namespace bw
