/*
 * Turns journal entries and maintenance events into the texts a history table shows. Rows and
 * results keep the order of their input, and each function works from its arguments alone, with no
 * state between calls.
 */
#include "ui/HistoryPresenter.hpp"

#include "app/Display.hpp"
#include "system/Fix.hpp"

#include <algorithm>
#include <set>

namespace bw {

// Just skipped and failed entries get a reason. The one stored in the entry wins over the text
// found in details by its id, and a fixed sentence stands in when both are missing.
std::optional<std::string> historyReason(const JournalEntry& entry, const std::map<std::string, std::string>& details) {
    if (entry.result != ItemResult::skipped && entry.result != ItemResult::failed) return std::nullopt;
    if (entry.reason) return Display::reason(*entry.reason);
    if (auto found = details.find(entry.id); found != details.end()) return found->second;
    return std::string("Reason unavailable");
}

std::vector<HistoryRow> historyRows(const std::vector<JournalEntry>& history,
                                    const std::map<std::string, std::string>& details) {
    std::vector<HistoryRow> rows;
    for (const JournalEntry& entry : history) {
        if (entry.action != CleanAction::trash) continue;
        HistoryRow row;
        row.entry = entry;
        row.date = Display::date(entry.at);
        row.path = Display::visible(Display::path(entry.displayPath));
        // A missing size is shown as unknown, not as zero bytes.
        row.size = entry.sizeAtScan ? Display::bytes(*entry.sizeAtScan) : std::string("Unknown");
        row.result = Display::result(entry.result);
        row.reason = historyReason(entry, details);
        rows.push_back(std::move(row));
    }
    return rows;
}

int historyPathWidth(int tableWidth) {
    using namespace HistoryColumns;
    const int fixed = size + date + result + putBack;
    // If the fixed columns add up to 500, a table of 1000 leaves 388 for the path. A narrow table
    // stops at minimumPath, so the columns may then need more than its width.
    return std::max(tableWidth - fixed - 112, minimumPath);
}

std::string maintenanceTitle(const std::string& action) {
    // An action that matches no known fix still gets a title, made from its raw text.
    if (auto fix = Fixes::fromRawValue(action)) return std::string(Fixes::details(*fix).title);
    return Display::visible(action);
}

// The order of events matters: a bare request counts as answered only if an event with the same id
// stands before it in the list. Given two events of one run, the request second, it gets text();
// placed first, it gets recordedText().
std::vector<std::string> maintenanceResults(const std::vector<MaintenanceEvent>& events) {
    std::vector<std::string> results;
    results.reserve(events.size());
    // The views point into the ids of events, which outlives this set, so no text is copied.
    std::set<std::string_view> later; // the runs of the events listed so far
    for (const MaintenanceEvent& event : events) {
        const MaintenanceResult& result = event.result;
        const bool answered =
            result.outcome == MaintenanceResult::Outcome::requested && !result.detail && later.contains(event.id);
        results.push_back(answered ? result.text() : result.recordedText());
        // Added after the check, so that an event never answers itself.
        later.insert(event.id);
    }
    return results;
}

} // namespace bw
