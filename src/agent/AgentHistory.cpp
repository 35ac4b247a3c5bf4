/*
 * Folds journal entries into one total per distinct result, then sorts, so the order of the
 * entries does not affect the outcome.
 */
#include "agent/AgentHistory.hpp"

#include "platform/Saturating.hpp"

#include <algorithm>

namespace bw {

AgentHistory::AgentHistory(const std::vector<JournalEntry>& entries)
    : itemCount(static_cast<std::int64_t>(entries.size())) {
    for (const JournalEntry& entry : entries) {
        auto total =
            std::find_if(totals.begin(), totals.end(), [&](const Total& t) { return t.result == entry.result; });
        if (total == totals.end()) total = totals.insert(totals.end(), Total{entry.result, 0, 0});
        ++total->count;
        // The count rises even when the size is skipped: sizes 500, -1 and 100 give count 3 and
        // bytes 600.
        if (entry.bytes > 0) total->bytes = saturatingAdd(total->bytes, entry.bytes);
    }
    std::sort(totals.begin(), totals.end(),
              [](const Total& a, const Total& b) { return enumText(a.result) < enumText(b.result); });
}

} // namespace bw
