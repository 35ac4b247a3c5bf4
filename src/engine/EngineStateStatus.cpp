// The engine state's disk status and fleet summary: the snapshot listing and
// the backup state read on the worker pool behind the status core's caches,
// one read at a time that every caller meanwhile joins; the Trash rescanned
// when out of date; the process samples read from the monitor.

#include "engine/DejaDupReader.hpp"
#include "engine/EngineState.hpp"
#include "engine/OnStrand.hpp"
#include "engine/SharedRead.hpp"
#include "system/ProcessMonitor.hpp"

namespace bw {

struct EngineState::PendingReads {
    std::shared_ptr<SharedRead<DiskFleetStatus::SnapshotList>> snapshots;
    std::shared_ptr<SharedRead<BackupStatus>> backup;
};

// The cached value while it serves; else the read under way in `slot`, or a
// new one made by `makeWork(now)` and run on the worker pool. Every caller
// meanwhile waits for that one read, whose value `store` then keeps with the
// date the read started. The lookup and the start run on the strand; the
// reads stay alive while a read runs, and the value is stored only while the
// state exists.
template <class T, class MakeWork>
asio::awaitable<T> EngineState::readThroughCache(std::shared_ptr<SharedRead<T>> PendingReads::*slot,
                                                 std::optional<T> (DiskFleetStatus::*cached)(Date) const,
                                                 void (DiskFleetStatus::*store)(Date, T), MakeWork makeWork) {
    struct Lookup {
        std::optional<T> cached;
        std::shared_ptr<SharedRead<T>> read;
    };
    auto lookup = [&]() -> Lookup {
        if (!statusReads_) statusReads_ = std::make_shared<PendingReads>();
        const Date now = services_->now();
        if (std::optional<T> value = (status_.*cached)(now)) return {std::move(value), nullptr};
        std::shared_ptr<SharedRead<T>>& read = (*statusReads_).*slot;
        if (!read) {
            read = std::make_shared<SharedRead<T>>();
            auto keep = [reads = statusReads_, lifeline = lifeline_, slot, store, now](const T& value) {
                ((*reads).*slot).reset();
                const std::lock_guard held(lifeline->mutex);
                if (lifeline->state) (lifeline->state->status_.*store)(now, value);
            };
            startRead(strand_, workers_, read, makeWork(now), std::move(keep));
        }
        return {std::nullopt, read};
    };
    Lookup found = co_await onStrand(strand_, std::move(lookup));
    if (found.cached) co_return std::move(*found.cached);
    co_return co_await joinRead(strand_, found.read);
}

asio::awaitable<VolumeStatus> EngineState::volumeStatus() {
    auto step = [this] { return status_.currentVolume(services_->now()); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::optional<std::vector<SnapshotInfo>>> EngineState::snapshots() {
    auto makeWork = [this](Date) {
        Scanner scanner = services_->makeScanner(services_->now(), services_->readSettings(), {});
        return [scanner = std::move(scanner)] { return scanner.snapshots(3); };
    };
    co_return co_await readThroughCache(&PendingReads::snapshots, &DiskFleetStatus::cachedSnapshots,
                                        &DiskFleetStatus::storeSnapshots, std::move(makeWork));
}

asio::awaitable<BackupStatus> EngineState::backupStatus() {
    if (!services_->readAppleTools) co_return BackupStatus{};
    auto makeWork = [this](Date now) {
        return [reader = services_->backupReader, now] { return reader ? reader(now) : DejaDupReader::read(now); };
    };
    co_return co_await readThroughCache(&PendingReads::backup, &DiskFleetStatus::cachedBackup,
                                        &DiskFleetStatus::storeBackup, std::move(makeWork));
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
