/*
 * Converts status summaries between the engine's form and the bounded one that is sent. The
 * constructor caps texts and lists on the way out; summary() rebuilds the engine's form on the way
 * in and fills the process fields that the wire does not carry. An agent's peer row passes its
 * summary through the same constructor, so the caps apply there as well.
 */
#include "model/FleetWireSummary.hpp"

#include "platform/Unicode.hpp"

#include <algorithm>

namespace bw {

FleetWireSummary::FleetWireSummary(const FleetSummary& s)
    : label(Unicode::firstCharacters(s.label, labelCharacters)),
      appVersion(Unicode::firstCharacters(s.appVersion, versionCharacters)), uptimeSeconds(s.uptimeSeconds),
      longRunningCount(s.longRunningCount), runawayCount(s.runawayCount), lastScanAt(s.lastScanAt),
      sampledAt(s.sampledAt), lastBackup(s.lastBackup), backupConfigured(s.backupConfigured) {
    const auto reported = s.volume.reportedAvailable();
    volume = Volume{s.volume.capacity, reported.value_or(-1), s.volume.freeNow, s.volume.sampledAt};
    // Derived from the same figure as `available`: 250 of 1000 gives 0.25. With no figure the
    // fraction stays absent.
    if (reported) availableFraction = static_cast<double>(*reported) / static_cast<double>(s.volume.capacity);

    alerts.assign(s.alerts.begin(),
                  s.alerts.begin() + static_cast<std::ptrdiff_t>(std::min(s.alerts.size(), maxAlerts)));

    std::vector<const ProcessSample*> busiest;
    for (const auto& p : s.topProcesses) busiest.push_back(&p);
    // A process without a CPU figure counts as -1 and so ranks below one at 0; equal figures keep
    // their incoming order.
    std::stable_sort(busiest.begin(), busiest.end(), [](const ProcessSample* a, const ProcessSample* b) {
        return a->cpuPercent.value_or(-1) > b->cpuPercent.value_or(-1);
    });
    if (busiest.size() > maxProcesses) busiest.resize(maxProcesses);
    for (const ProcessSample* p : busiest) {
        topProcesses.push_back(Process{Unicode::firstCharacters(p->name, nameCharacters), p->cpuPercent, p->memoryBytes,
                                       p->runningSeconds});
    }
    byClass.assign(s.byClass.begin(),
                   s.byClass.begin() + static_cast<std::ptrdiff_t>(std::min(s.byClass.size(), maxClasses)));
}

// availableFraction is not carried over; the volume's capacity and available figures are.
FleetSummary FleetWireSummary::summary() const {
    FleetSummary s;
    s.label = label;
    s.appVersion = appVersion;
    s.uptimeSeconds = uptimeSeconds;
    s.volume.capacity = volume.capacity;
    s.volume.available = volume.available;
    s.volume.freeNow = volume.freeNow;
    s.volume.sampledAt = volume.sampledAt;
    s.alerts = alerts;
    // The limit is applied again because a received list may be longer than this side would send.
    for (std::size_t i = 0; i < topProcesses.size() && i < maxProcesses; ++i) {
        const Process& p = topProcesses[i];
        ProcessSample sample;
        // Rows get 0, -1, -2 and so on: distinct within the summary and never a positive pid.
        sample.pid = -static_cast<std::int32_t>(i);
        sample.name = p.name;
        sample.cpuPercent = p.cpuPercent;
        sample.memoryBytes = p.memoryBytes;
        sample.runningSeconds = p.runningSeconds;
        // The start is worked back from the sample time: sampled at second 1000 after running 300
        // gives 700.
        sample.startedAt = sampledAt.adding(-p.runningSeconds);
        s.topProcesses.push_back(std::move(sample));
    }
    s.longRunningCount = longRunningCount;
    s.runawayCount = runawayCount;
    s.lastScanAt = lastScanAt;
    s.byClass = byClass;
    s.sampledAt = sampledAt;
    s.lastBackup = lastBackup;
    s.backupConfigured = backupConfigured;
    return s;
}

FleetAgentPeerStatus::FleetAgentPeerStatus(const FleetPeerStatus& status)
    : peer(status.peer), lastSeen(status.lastSeen), stale(status.stale), error(status.error) {
    if (status.summary) summary = FleetWireSummary(*status.summary);
}

} // namespace bw
