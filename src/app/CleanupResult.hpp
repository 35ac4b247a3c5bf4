#pragma once
// What the result panel shows after a cleanup, and the small list rules the
// model applies when it turns engine data into screen rows.

#include "model/DiskStatus.hpp"
#include "model/Plan.hpp"
#include "model/ProcessSample.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bw {

struct CleanupResult {
    Plan plan{};
    PlanStatus status{};
    VolumeStatus before{}; // read by the interface before applying
    VolumeStatus after{};  // and after
    // By item identifier; an item listed twice keeps its later outcome.
    std::map<std::string, ItemOutcome> outcomes{};

    CleanupResult(Plan plan, PlanStatus status, VolumeStatus before, VolumeStatus after);

    // A figure the engine measured and dated wins over the interface's own
    // volume reading; a dated figure that is missing or negative is unknown.
    // Without a date: the fallback's reported available bytes.
    static std::optional<std::int64_t> available(std::optional<std::int64_t> bytes, std::optional<Date> at,
                                                 const VolumeStatus& fallback);
    std::optional<std::int64_t> availableBefore() const;
    std::optional<std::int64_t> availableAfter() const;
};

namespace ListRules {

// A spot's items for display: largest allocated + may-share total first
// (saturated), equal totals by identifier; stable.
void sortForDisplay(std::vector<ScanItem>& items);

// The quit failures still worth showing: those of a new sample without an
// unusual state. Other entries (exited, zombie, stopped) are dropped.
std::map<std::string, std::string> keptQuitFailures(const std::map<std::string, std::string>& failures,
                                                    const std::vector<ProcessSample>& samples);

// History entries gathered by plan, each group in history order.
std::map<std::string, std::vector<JournalEntry>> historyByPlan(const std::vector<JournalEntry>& history);

} // namespace ListRules
} // namespace bw
