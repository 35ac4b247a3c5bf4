// This machine's summary for paired machines: volume, alerts, the busiest
// processes without their identity, counts, class totals and the backup
// state, built at most once per 30 s.

#include "engine/EngineState.hpp"

#include "engine/OnStrand.hpp"
#include "model/AppInfo.hpp"
#include "platform/Uptime.hpp"
#include "system/ProcessMonitor.hpp"

#include <algorithm>

namespace bw {

namespace {

bool flagged(const ProcessSample& sample, ProcessFlag flag) {
    // A sample with a state set never counts, even when its flags hold the one asked for.
    return !sample.state && std::find(sample.flags.begin(), sample.flags.end(), flag) != sample.flags.end();
}

} // namespace

// Reads shared state, so it has to run on the strand, as both steps of fleetSummary do.
std::optional<FleetSummary> EngineState::cachedFleet(Date now, const std::string& label) const {
    if (!fleetCache_) return std::nullopt;
    // An entry serves from its own date up to, but not including, fleetCacheSeconds later; a clock
    // set back before that date is a miss too.
    if (now < fleetCache_->sampledAt || now.secondsSince(fleetCache_->sampledAt) >= fleetCacheSeconds)
        return std::nullopt;
    // One entry serves requests with different labels: the copy takes the caller's label and the
    // stored summary keeps its own.
    FleetSummary summary = *fleetCache_;
    summary.label = label;
    return summary;
}

// Runs as one strand step without suspending, so the samples and the backup state, whose reads
// wait, are gathered by the caller first.
FleetSummary EngineState::buildFleet(Date now, const std::string& label, const std::vector<ProcessSample>& samples,
                                     const BackupStatus& backup) {
    const BWSettings settings = readSettings();
    VolumeStatus volume = currentVolume(now);
    // Replaces the name that came with the reading, in this copy only; the last good volume keeps
    // its own.
    volume.name = "Disk";

    std::int64_t longRunning = 0, runaway = 0;
    for (const ProcessSample& sample : samples) {
        if (flagged(sample, ProcessFlag::longRunning)) ++longRunning;
        if (flagged(sample, ProcessFlag::runaway)) ++runaway;
    }

    FleetSummary summary;
    const std::optional<std::int64_t> available = volume.reportedAvailable();
    // Without a reported figure there is neither a low space alert nor an available fraction.
    if (available) {
        const double bytes = static_cast<double>(*available);
        const double percent = bytes / static_cast<double>(volume.capacity) * 100;
        // Either limit is enough: 40 GB free of 500 GB is 8 percent, so a 10 percent limit raises
        // the alert even if the GB limit is 20.
        if (bytes < settings.alertLowSpaceGB() * 1'000'000'000.0 || percent < settings.alertLowSpacePercent())
            summary.alerts.push_back(AlertFlag::lowSpace);
    }
    if (settings.alertLongRunning() && longRunning > 0) summary.alerts.push_back(AlertFlag::longRunning);
    if (settings.alertRunaway() && runaway > 0) summary.alerts.push_back(AlertFlag::runaway);
    if (stale(now)) summary.alerts.push_back(AlertFlag::scanStale);

    summary.label = label;
    summary.appVersion = AppInfo::version();
    summary.uptimeSeconds = bootUptime();
    summary.volume = volume;
    if (available) summary.availableFraction = static_cast<double>(*available) / static_cast<double>(volume.capacity);
    summary.topProcesses = reducedTopProcesses(samples);
    summary.longRunningCount = longRunning;
    summary.runawayCount = runaway;
    summary.lastScanAt = lastMeasuredScan();
    // The same totals that the disk status gives as reclaimable, not its plain class totals.
    summary.byClass = totals(true, rendered_);
    // The date is from before the waits in fleetSummary, so the cache age counts from the start of
    // the request.
    summary.sampledAt = now;
    summary.lastBackup = backup.lastBackup;
    summary.backupConfigured = backup.configured;
    fleetCache_ = summary;
    return summary;
}

asio::awaitable<FleetSummary> EngineState::fleetSummary(std::string label) {
    auto check = [this, &label] {
        const Date now = this->now();
        return std::make_pair(now, cachedFleet(now, label));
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

    // The references stay valid across the wait because label, samples and backup live in this
    // coroutine's frame.
    auto build = [this, now = now, &label, &samples, &backup] {
        // Another call may have stored a summary during the waits.
        if (auto stored = cachedFleet(now, label)) return *stored;
        return buildFleet(now, label, samples, backup);
    };
    co_return co_await onStrand(strand_, std::move(build));
}

} // namespace bw
