/*
 * Compares each collection pass with the one before it to derive CPU load, time above the runaway
 * threshold and flags. Runs are matched by pid and start, so a reused pid is not measured against
 * its predecessor's counter. The kept state is replaced at the end of each update, which should
 * therefore be called once per pass, failed ones included. The first update, and one after a
 * failed pass or a long gap, gives no CPU percentages.
 */
#include "system/ProcessWindow.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace bw {

std::optional<double> ProcessWindow::cpuPercent(uint64_t previous, uint64_t current, double elapsed) {
    // The negated test also turns away NaN, and the last one keeps the unsigned subtraction from
    // wrapping. 500,000,000 ns over 2 s gives 25.
    if (!(elapsed > 0) || !std::isfinite(elapsed) || current < previous) return std::nullopt;
    return static_cast<double>(current - previous) / (elapsed * 1'000'000'000.0) * 100.0;
}

std::vector<ProcessSample> ProcessWindow::update(const std::optional<std::vector<ProcessReading>>& readings, Date at,
                                                 double interval, uint32_t uid, const BWSettings& settings) {
    // Continuity: a gap of more than three intervals (of the previous update's
    // interval when there was one) breaks the window.
    bool contiguous = false;
    double elapsed = 0;
    if (previousDate_) {
        elapsed = at.secondsSince(*previousDate_);
        double limit = previousInterval_.value_or(interval);
        // With an interval of 5 s a gap of 15 s still counts and 16 s does not; a clock set back
        // breaks the window too.
        contiguous = elapsed > 0 && elapsed <= 3 * limit;
    }

    const std::set<std::string> ignoreSet(settings.processIgnoreList().begin(), settings.processIgnoreList().end());
    const double longRunningSeconds = settings.longRunningHours() * 3600;
    const double runawayPercent = settings.runawayPercent();
    const double runawaySecondsNeeded = static_cast<double>(std::max<int64_t>(settings.runawayMinutes(), 0)) * 60;
    const bool sameThreshold = previousThreshold_ && *previousThreshold_ == runawayPercent;

    std::unordered_map<int32_t, Prior> fresh;
    std::vector<ProcessSample> samples;
    if (readings) samples.reserve(readings->size());

    for (const ProcessReading& reading : readings ? *readings : std::vector<ProcessReading>{}) {
        const bool zombie = reading.state == ProcessState::zombie;
        double running = 0;
        if (!zombie) {
            running = at.secondsSince(reading.startedAt);
            if (!(running >= 0)) running = 0; // negative or not a number
        }
        const bool ignored = ignoreSet.count(reading.name) > 0;
        const bool own = reading.uid == uid && reading.uid != 0;
        const bool longRunning = own && running > longRunningSeconds;

        std::optional<double> percent;
        std::vector<ProcessFlag> flags;
        // Without a CPU reading nothing goes into fresh, so accumulated runaway time is lost and
        // the next reading has no percentage.
        if (!reading.cpuNanoseconds || zombie) {
            if (ignored) flags.push_back(ProcessFlag::ignored);
            else if (longRunning) flags.push_back(ProcessFlag::longRunning);
        } else {
            double runawaySeconds = 0;
            auto prior = contiguous ? previous_.find(reading.pid) : previous_.end();
            if (prior != previous_.end() && prior->second.startTicks == reading.startTicks &&
                prior->second.startedAt == reading.startedAt) {
                const Prior& p = prior->second;
                // The uptimes taken with the CPU readings give the span the counter really covers:
                // 5.2e9 ns over 5.2 s is 100, not the 104 that an elapsed of 5 s would give.
                double sampleInterval = (reading.cpuSampleUptime && p.cpuSampleUptime)
                                            ? *reading.cpuSampleUptime - *p.cpuSampleUptime
                                            : elapsed;
                double limit = 3 * previousInterval_.value_or(interval);
                if (sampleInterval <= limit && sampleInterval > 0 && std::isfinite(sampleInterval) &&
                    *reading.cpuNanoseconds >= p.cpu) {
                    percent = static_cast<double>(*reading.cpuNanoseconds - p.cpu) / (sampleInterval * 1e9) * 100.0;
                    if (*percent > runawayPercent && !ignored) {
                        // Time adds up only across consecutive readings above an unchanged
                        // threshold; one at or below it leaves 0. With 20 s steps and one minute
                        // required, the third reading reaches 60.
                        runawaySeconds = sampleInterval + (sameThreshold ? p.runawaySeconds : 0);
                    }
                }
            }
            fresh[reading.pid] = Prior{reading.startedAt, reading.startTicks, *reading.cpuNanoseconds, runawaySeconds,
                                       reading.cpuSampleUptime};
            if (ignored) {
                flags.push_back(ProcessFlag::ignored);
            } else {
                if (longRunning) flags.push_back(ProcessFlag::longRunning);
                // The first test matters when zero minutes are required: without it, processes
                // below the threshold would be flagged too.
                if (runawaySeconds > 0 && runawaySeconds >= runawaySecondsNeeded) flags.push_back(ProcessFlag::runaway);
            }
        }

        ProcessSample sample;
        sample.pid = reading.pid;
        sample.name = reading.name;
        sample.isCurrentUser = reading.uid == uid;
        sample.cpuPercent = percent;
        sample.memoryBytes = reading.memoryBytes;
        sample.startedAt = reading.startedAt;
        sample.runningSeconds = running;
        sample.flags = std::move(flags);
        sample.bundleID = reading.bundleID;
        sample.state = reading.state;
        sample.memoryOwnerPID = reading.memoryOwnerPID;
        samples.push_back(std::move(sample));
    }

    previous_ = std::move(fresh);
    // A failed pass clears the date, and fresh is empty then, so the next update starts over.
    previousDate_ = readings ? std::optional<Date>(at) : std::nullopt;
    previousThreshold_ = runawayPercent;
    previousInterval_ = interval;

    std::stable_sort(samples.begin(), samples.end(),
                     [](const ProcessSample& a, const ProcessSample& b) { return a.pid < b.pid; });
    return samples;
}

} // namespace bw
