/*
 * Turns a plan, and optionally a cleanup result and a map of spots, into plain display values for
 * one list row, and works out the list's height and scrolling from the item count. Results and
 * spots are both looked up by item id, and a null pointer leaves that part of the row unset. The
 * sizing function fills in numbers that shownHeight then reduces to one height.
 */
#include "ui/CleanupItemsPresenter.hpp"

#include "app/Display.hpp"

#include <algorithm>

namespace bw {

CleanupRow presentCleanupRow(const Plan& plan, std::size_t index, const CleanupResult* result,
                             const SpotsByItem* spots) {
    // The bounds-checked access throws std::out_of_range for a bad index, so an empty plan never
    // reaches the back() call below.
    const ScanItem& item = plan.items.at(index);
    CleanupRow row;
    row.name = Display::visible(item.name);
    row.path = Display::path(item.displayPath);
    row.size = Display::size(item.size, false);
    if (result) {
        const auto found = result->outcomes.find(item.id);
        // An item the result has no entry for still gets a text, so a missing outcome can't pass
        // for a row without a result.
        if (found == result->outcomes.end()) {
            row.outcome = "Unknown";
        } else {
            const ItemOutcome& outcome = found->second;
            row.outcome = Display::result(outcome.result);
            if (outcome.reason) row.outcomeLines.push_back(Display::reason(*outcome.reason));
            if (outcome.errorCode) row.outcomeLines.push_back("System error " + std::to_string(*outcome.errorCode));
        }
    }
    if (spots) {
        const auto found = spots->find(item.id);
        if (found != spots->end()) {
            row.spotTitle = Display::spotTitle(found->second);
            row.badge = Display::spotBadge(found->second, item.spotClassOverride);
        } else {
            row.spotTitle = "Location unavailable";
            row.badge = item.spotClassOverride;
            // The item's own override can still supply a badge without a spot; the class is
            // unknown only when both are missing.
            row.classUnknown = !item.spotClassOverride.has_value();
        }
    }
    // Every row but the one of the plan's last item has a hairline below.
    row.divider = item.id != plan.items.back().id;
    return row;
}

int CleanupListSizing::shownHeight() const {
    int height = std::max(minHeight, idealHeight);
    // The maximum is applied last, so it wins over a larger minimum.
    if (maxHeight) height = std::min(height, *maxHeight);
    return height;
}

CleanupListSizing cleanupListSizing(std::size_t itemCount, int rowLimit, bool resizable) {
    CleanupListSizing sizing;
    // A negative limit becomes 0 before the cast; cast directly it would turn into a huge unsigned
    // number and no list would count as over.
    const bool over = itemCount > static_cast<std::size_t>(std::max(rowLimit, 0));
    sizing.scrolls = over || resizable;
    if (over) sizing.hint = "Scroll to review all " + std::to_string(itemCount) + " items";
    if (!sizing.scrolls) return sizing;
    if (resizable) {
        sizing.minHeight = 200;
        // With a limit of 10, 12 items give 10 rows and 620, while 3 items give 186, which
        // shownHeight raises to the minimum of 200.
        const auto rows = std::min<std::size_t>(static_cast<std::size_t>(std::max(rowLimit, 0)), itemCount);
        sizing.idealHeight = cleanupRowHeight * static_cast<int>(rows);
    } else {
        sizing.minHeight = 260;
        sizing.idealHeight = 290;
        sizing.maxHeight = 320;
    }
    return sizing;
}

} // namespace bw
