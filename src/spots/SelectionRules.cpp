/*
 * Looks up a spot's plan kind in the catalog, then lets that kind decide which tests an item must
 * pass.
 */
#include "spots/SelectionRules.hpp"

#include "spots/SpotCatalog.hpp"
#include "spots/SpotDefinition.hpp"

namespace bw::SelectionRules {

namespace {

bool cleanable(SpotClass c) { return c == SpotClass::regenerable || c == SpotClass::review; }

} // namespace

PlanKind kind(std::string_view spotID) {
    const SpotDefinition* spot = SpotCatalog::find(spotID);
    return spot ? spot->planKind() : PlanKind::standard;
}

bool eligible(const SpotInfo& spot, const ScanItem& item) {
    if (!item.selectable || item.veto) return false;
    // Comes before the class tests, so a spot of this kind passes whatever its class.
    if (kind(spot.id) == PlanKind::icloudShared) return true;
    return spot.id != trashSpotID && cleanable(spot.spotClass) &&
           cleanable(item.spotClassOverride.value_or(spot.spotClass));
}

} // namespace bw::SelectionRules
