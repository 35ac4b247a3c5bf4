/*
 * Flattens the chosen items into one list while adding up bytes per spot and in total, and passes
 * questions about plan kind and eligibility on to SelectionRules.
 */
#include "app/CleanupSelection.hpp"

#include "platform/Saturating.hpp"
#include "spots/SelectionRules.hpp"

namespace bw {

CleanupSelection::CleanupSelection(ItemsBySpot chosen) : itemsBySpot(std::move(chosen)) {
    // std::map keeps its keys in ascending byte order, the ordinary text order.
    for (const auto& [spotID, spotItems] : itemsBySpot) {
        // A spot without items is still listed, with 0 bytes, and can be the one that decides
        // kind().
        spotIDs.push_back(spotID);
        std::int64_t bytes = 0;
        for (const auto& item : spotItems) {
            items.push_back(item);
            bytes = saturatingAdd(bytes, item.size.allocated);
        }
        bytesBySpot.emplace(spotID, bytes);
        upTo = saturatingAdd(upTo, bytes);
    }
}

std::optional<PlanKind> CleanupSelection::kind() const {
    if (spotIDs.empty()) return std::nullopt;
    // The first spot answers for the whole selection, so callers must not mix kinds.
    return kind(spotIDs.front());
}

PlanKind CleanupSelection::kind(std::string_view spotID) { return SelectionRules::kind(spotID); }

bool CleanupSelection::eligible(const SpotInfo& spot, const ScanItem& item) {
    return SelectionRules::eligible(spot, item);
}

} // namespace bw
