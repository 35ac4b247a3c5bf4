#pragma once
// The items chosen on the Clean up screen, grouped by spot, and the two rules
// every part of the interface applies to a choice: which scanned item may be
// chosen at all, and which kind of plan a spot's items go into. One selection
// never mixes iCloud-shared items with the rest. Fixed at construction.

#include "model/Plan.hpp"
#include "model/SpotScan.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct CleanupSelection {
    using ItemsBySpot = std::map<std::string, std::vector<ScanItem>>;

    ItemsBySpot itemsBySpot{};                         // as given
    std::vector<ScanItem> items{};                     // spot by spot in spotIDs order
    std::int64_t upTo = 0;                             // sum of bytesBySpot, saturated
    std::vector<std::string> spotIDs{};                // ascending
    std::map<std::string, std::int64_t> bytesBySpot{}; // allocated bytes, saturated

    CleanupSelection() = default;
    explicit CleanupSelection(ItemsBySpot chosen);

    // The kind of the first spot; nothing for an empty selection.
    std::optional<PlanKind> kind() const;

    // The catalog's plan kind of a spot; standard for an unknown identifier.
    static PlanKind kind(std::string_view spotID);
    // Whether an item of this spot may be chosen.
    static bool eligible(const SpotInfo& spot, const ScanItem& item);
};

} // namespace bw
