// The live engine's status readings, from what the engine state holds today:
// the volume of "/" read now, the class totals of the stored scans and their
// date. The Trash measurement, the local snapshots and the cached backup and
// fleet figures are not composed here yet: those parts stay absent (the
// Trash and snapshot coverages unset, no backup figures, no uptime) until the
// engine state's own status caches take over these two operations.

#include "engine/LiveEngine.hpp"

#include "engine/OnStrand.hpp"
#include "model/AppInfo.hpp"

#include <algorithm>

namespace bw {
namespace {

// The volume now; a placeholder marked unavailable when it cannot be read.
VolumeStatus volumeNow(const EngineState& state, Date now) {
    if (state.services().volumeReader) {
        if (auto volume = state.services().volumeReader(now)) return *volume;
    }
    VolumeStatus placeholder;
    placeholder.name = "Disk";
    placeholder.sampledAt = now;
    placeholder.measurementUnavailable = true;
    return placeholder;
}

} // namespace

asio::awaitable<DiskStatus> LiveEngine::diskStatus() {
    auto step = [this] {
        DiskStatus status;
        status.volume = volumeNow(*state_, state_->now());
        status.lastScanAt = state_->lastMeasuredScan();
        status.byClass = state_->totals(false, state_->rendered());
        return status;
    };
    co_return co_await onStrand(state_->strand(), std::move(step));
}

asio::awaitable<FleetSummary> LiveEngine::fleetSummary(std::string label) {
    // The process figures are read without counting as someone watching.
    const std::vector<ProcessSample> samples = co_await monitor_->read(false);
    auto step = [this, &label, &samples] {
        FleetSummary summary;
        summary.label = std::move(label);
        summary.appVersion = AppInfo::version();
        summary.sampledAt = state_->now();
        summary.volume = volumeNow(*state_, summary.sampledAt);
        summary.topProcesses = reducedTopProcesses(samples);
        for (const ProcessSample& sample : samples) {
            const auto has = [&](ProcessFlag flag) {
                return std::find(sample.flags.begin(), sample.flags.end(), flag) != sample.flags.end();
            };
            if (has(ProcessFlag::ignored)) continue;
            if (has(ProcessFlag::longRunning)) ++summary.longRunningCount;
            if (has(ProcessFlag::runaway)) ++summary.runawayCount;
        }
        summary.lastScanAt = state_->lastMeasuredScan();
        summary.byClass = state_->totals(false, state_->rendered());
        return summary;
    };
    co_return co_await onStrand(state_->strand(), std::move(step));
}

asio::awaitable<BackupStatus> LiveEngine::backupStatus() {
    // No backup reader yet: nothing known.
    co_return co_await Engine::backupStatus();
}

} // namespace bw
