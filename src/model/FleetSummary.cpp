/*
 * Cuts process samples down to the short, anonymous list a machine shares. Samples with a CPU
 * figure are ranked through pointers, and the leading ones are rebuilt as fresh rows, so a field
 * not set here keeps its default instead of leaking from the source.
 */
#include "model/FleetSummary.hpp"

#include "model/FSPath.hpp"
#include "platform/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bw {
namespace {

constexpr std::size_t maxNameScalars = 64;
constexpr std::size_t maxTopProcesses = 5;

} // namespace

std::string fleetProcessName(std::string_view name) {
    // The folder part goes first, so a long path does not use up the scalars meant for the name.
    std::string cleaned = Unicode::displayText(FSPath::name(name), maxNameScalars);
    return cleaned.empty() ? std::string("Unknown") : cleaned;
}

std::vector<ProcessSample> reducedTopProcesses(const std::vector<ProcessSample>& samples) {
    std::vector<const ProcessSample*> measured;
    for (const ProcessSample& sample : samples)
        if (sample.cpuPercent) measured.push_back(&sample);
    // A figure that is not a number ranks last, so the order stays strict.
    auto cpu = [](const ProcessSample* s) {
        return std::isnan(*s->cpuPercent) ? -std::numeric_limits<double>::infinity() : *s->cpuPercent;
    };
    std::stable_sort(measured.begin(), measured.end(), [&](const ProcessSample* a, const ProcessSample* b) {
        // CPU figures 40, NaN and 40 with pids 9, 3 and 2 come out as pids 2, 9, 3.
        if (cpu(a) != cpu(b)) return cpu(a) > cpu(b);
        return a->pid < b->pid;
    });
    if (measured.size() > maxTopProcesses) measured.resize(maxTopProcesses);

    std::vector<ProcessSample> rows;
    rows.reserve(measured.size());
    for (std::size_t rank = 0; rank < measured.size(); ++rank) {
        const ProcessSample& source = *measured[rank];
        ProcessSample row;
        // The rank replaces the real pid, so the first row is 1.
        row.pid = static_cast<std::int32_t>(rank + 1);
        row.name = fleetProcessName(source.name);
        row.isCurrentUser = false;
        row.cpuPercent = source.cpuPercent;
        row.memoryBytes = source.memoryBytes;
        row.startedAt = Date::fromEpoch(0);
        row.runningSeconds = source.runningSeconds;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace bw
