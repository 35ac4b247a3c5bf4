#pragma once
// What the item list of the three cleanup panels shows, from the plan alone
// (no widgets): each row's texts, and how tall the list is and whether it
// scrolls. The review lists up to 5 rows before scrolling, the result 4, the
// approval panel 10 in a list that grows with the panel.

#include "app/CleanupResult.hpp"
#include "model/Plan.hpp"
#include "model/SpotScan.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bw {

using SpotsByItem = std::map<std::string, SpotInfo>;

struct CleanupRow {
    std::string name;                      // Display::visible
    std::string path;                      // Display::path of the display path (a PathText shows it)
    std::string size;                      // Display::size, not partial
    std::vector<std::string> outcomeLines; // skip reason, "System error N" (with a result)
    std::optional<std::string> outcome;    // "Moved", …, or "Unknown" (with a result)
    std::optional<std::string> spotTitle;  // or "Location unavailable" (with spots)
    std::optional<SpotClass> badge;        // the class to show (with spots)
    bool classUnknown = false;             // "Class unknown" in place of a badge
    bool divider = false;                  // a hairline below this row

    // The row as a screen reader names it: "name, size".
    std::string accessibleName() const { return name + ", " + size; }
    friend bool operator==(const CleanupRow&, const CleanupRow&) = default;
};

CleanupRow presentCleanupRow(const Plan& plan, std::size_t index, const CleanupResult* result,
                             const SpotsByItem* spots);

struct CleanupListSizing {
    bool scrolls = false; // in a scroll view (more rows than the limit, or resizable)
    int minHeight = 0;    // of the scroll view
    int idealHeight = 0;
    std::optional<int> maxHeight;
    std::optional<std::string> hint; // "Scroll to review all N items"

    // The height the list takes when nothing stretches it.
    int shownHeight() const;
    friend bool operator==(const CleanupListSizing&, const CleanupListSizing&) = default;
};

inline constexpr int cleanupRowHeight = 62; // the ideal height of one row in a resizable list

CleanupListSizing cleanupListSizing(std::size_t itemCount, int rowLimit, bool resizable);

} // namespace bw
