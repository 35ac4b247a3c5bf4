#pragma once
// What the History screen shows, from the model's values alone: the rows of
// the cleanup table (Trash moves only, newest first as recorded), the second
// line of a skipped or failed row, the width of the Path column, and the
// title and result of a maintenance event (a fix's title, else the action as
// recorded).

#include "model/ProcessSample.hpp"
#include "system/MaintenanceEvent.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bw {

struct HistoryRow {
    JournalEntry entry;
    std::string date;
    std::string path;                  // "~" for the home folder; Display::visible
    std::string size;                  // "Unknown" without a size at scan
    std::string result;                // "Moved", "Skipped", …
    std::optional<std::string> reason; // skipped and failed rows only
};

namespace HistoryColumns {
inline constexpr int date = 128;
inline constexpr int size = 130;
inline constexpr int result = 120;
inline constexpr int putBack = 155;
inline constexpr int minimumPath = 95;
} // namespace HistoryColumns

// At most this many rows get a Put back cell (the model keeps no more).
inline constexpr int historyButtonRows = 200;

std::vector<HistoryRow> historyRows(const std::vector<JournalEntry>& history,
                                    const std::map<std::string, std::string>& details);
// The reason under "Skipped" or "Failed": the skip reason's text, else the
// entry's detail, else "Reason unavailable"; nothing for other results.
std::optional<std::string> historyReason(const JournalEntry& entry, const std::map<std::string, std::string>& details);
// The Path column in a table `tableWidth` wide: max(W − 645, 95).
int historyPathWidth(int tableWidth);
std::string maintenanceTitle(const std::string& action);
// The result of each event, in the given order (newest first, as the model
// holds them): its recorded text, except that a request without a detail
// reads "Requested" when a later event of its run (the same id) is listed
// before it. "Result not recorded" is left for a run that ends with its
// request.
std::vector<std::string> maintenanceResults(const std::vector<MaintenanceEvent>& events);

} // namespace bw
