#pragma once
// ProcessWindow: turns successive process readings into the samples the rest
// of the system shows. Between two readings of the same process run it
// computes the CPU percentage (one fully busy core is 100), accumulates how
// long a run has stayed above the runaway threshold, and sets the flags
// longRunning, runaway and ignored from the settings.
//
// A plain value, held and changed only by the process monitor.

#include "model/BWSettings.hpp"
#include "model/ProcessSample.hpp"
#include "platform/Date.hpp"
#include "system/ProcessReader.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace bw {

class ProcessWindow {
public:
    // (current − previous) / (elapsed × 10⁹) × 100; absent unless elapsed is
    // greater than 0 and finite and the counter did not go back.
    static std::optional<double> cpuPercent(uint64_t previous, uint64_t current, double elapsed);

    // Takes the readings of one collection pass (absent when the pass failed),
    // the time of the pass, the sampling interval in seconds, the current
    // user's id and the settings; gives the samples sorted by pid.
    std::vector<ProcessSample> update(const std::optional<std::vector<ProcessReading>>& readings, Date at,
                                      double interval, uint32_t uid, const BWSettings& settings);

    // What the last update kept (for inspection).
    std::optional<Date> previousDate() const { return previousDate_; }
    std::optional<double> previousThreshold() const { return previousThreshold_; }
    std::optional<double> previousInterval() const { return previousInterval_; }
    size_t trackedRuns() const { return previous_.size(); }

private:
    // What the last update kept of one process run with a CPU reading.
    struct Prior {
        Date startedAt;
        uint64_t startTicks = 0;
        uint64_t cpu = 0;
        double runawaySeconds = 0;
        std::optional<double> cpuSampleUptime;
    };

    std::unordered_map<int32_t, Prior> previous_;
    std::optional<Date> previousDate_;
    std::optional<double> previousThreshold_;
    std::optional<double> previousInterval_;
};

} // namespace bw
