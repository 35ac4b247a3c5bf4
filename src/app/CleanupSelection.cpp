#include "app/CleanupSelection.hpp"

#include "platform/Saturating.hpp"
#include "spots/SpotCatalog.hpp"

namespace bw {

CleanupSelection::CleanupSelection(ItemsBySpot chosen) : itemsBySpot(std::move(chosen)) {
    // std::map keeps its keys in ascending byte order, the ordinary text order.
    for (const auto& [spotID, spotItems] : itemsBySpot) {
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
    return kind(spotIDs.front());
}

PlanKind CleanupSelection::kind(std::string_view spotID) {
    const SpotDefinition* definition = SpotCatalog::find(spotID);
    return definition ? definition->planKind() : PlanKind::standard;
}

bool CleanupSelection::eligible(const SpotInfo& spot, const ScanItem& item) {
    if (!item.selectable || item.veto) return false;
    if (kind(spot.id) == PlanKind::icloudShared) return true;
    const auto cleanable = [](SpotClass c) { return c == SpotClass::regenerable || c == SpotClass::review; };
    return spot.id != "trash" && cleanable(spot.spotClass) && cleanable(item.spotClassOverride.value_or(spot.spotClass));
}

} // namespace bw
