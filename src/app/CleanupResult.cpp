/*
 * Prepares cleanup data for display: it indexes outcomes by item, picks the free-space figures
 * before and after, and sorts, filters or groups lists. The list rules keep no state; sorting
 * works in place and the other two build new maps.
 */
#include "app/CleanupResult.hpp"

#include "platform/Saturating.hpp"

#include <algorithm>
#include <set>

namespace bw {

CleanupResult::CleanupResult(Plan plan_, PlanStatus status_, VolumeStatus before_, VolumeStatus after_)
    : plan(std::move(plan_)), status(std::move(status_)), before(std::move(before_)), after(std::move(after_)) {
    // Reads the member, since the parameter has already been moved from.
    for (const auto& outcome : status.outcomes) outcomes.insert_or_assign(outcome.itemID, outcome);
}

std::optional<std::int64_t> CleanupResult::available(std::optional<std::int64_t> bytes, std::optional<Date> at,
                                                     const VolumeStatus& fallback) {
    // The date alone decides the source: a dated -1 gives unknown, while an undated figure is
    // ignored in favour of the fallback.
    if (!at) return fallback.reportedAvailable();
    if (bytes && *bytes >= 0) return bytes;
    return std::nullopt;
}

std::optional<std::int64_t> CleanupResult::availableBefore() const {
    return available(status.availableBefore, status.availableBeforeAt, before);
}

std::optional<std::int64_t> CleanupResult::availableAfter() const {
    return available(status.availableAfter, status.availableAfterAt, after);
}

namespace ListRules {

void sortForDisplay(std::vector<ScanItem>& items) {
    // Saturating keeps a huge sum at the limit instead of overflowing, which would upset the
    // order. With 3 allocated and 4 maybe shared, an item totals 7 and precedes one with 5 and 1.
    const auto total = [](const ScanItem& i) { return saturatingAdd(i.size.allocated, i.size.mayShare); };
    std::stable_sort(items.begin(), items.end(), [&](const ScanItem& a, const ScanItem& b) {
        const auto ta = total(a), tb = total(b);
        if (ta != tb) return ta > tb;
        return a.id < b.id;
    });
}

std::map<std::string, std::string> keptQuitFailures(const std::map<std::string, std::string>& failures,
                                                    const std::vector<ProcessSample>& samples) {
    std::set<std::string> running;
    for (const auto& sample : samples) {
        if (!sample.state) running.insert(sample.id());
    }
    std::map<std::string, std::string> kept;
    for (const auto& [id, text] : failures) {
        // A failure whose process is absent from the new samples is dropped too.
        if (running.contains(id)) kept.emplace(id, text);
    }
    return kept;
}

std::map<std::string, std::vector<JournalEntry>> historyByPlan(const std::vector<JournalEntry>& history) {
    std::map<std::string, std::vector<JournalEntry>> groups;
    for (const auto& entry : history) groups[entry.planID].push_back(entry);
    return groups;
}

} // namespace ListRules
} // namespace bw
