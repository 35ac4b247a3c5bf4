/*
 * Decides by catalog lookup or by principal, and either edits a scan in place, filters a list it
 * was given by value, or returns an error.
 */
#include "agent/AgentEngineRules.hpp"

#include "spots/SpotCatalog.hpp"

namespace bw::AgentEngineRules {

void reportOnly(SpotScan& scan) {
    const auto& catalog = SpotCatalog::byID();
    const auto definition = catalog.find(scan.spotID);
    if (definition == catalog.end() || !definition->second.laneBReportOnlyForAgents()) return;
    for (ScanItem& item : scan.items) {
        // Items that are already unselectable keep the veto they carry, so their original reason
        // is not overwritten.
        if (!item.selectable) continue;
        item.selectable = false;
        item.veto = SkipReason::notSelectable;
    }
}

std::vector<JournalEntry> withoutSharedSpots(std::vector<JournalEntry> entries) {
    const auto& catalog = SpotCatalog::byID();
    std::erase_if(entries, [&](const JournalEntry& entry) {
        const auto definition = catalog.find(entry.spotID);
        // The end test must come first; an entry whose spot the catalog lacks is kept.
        return definition != catalog.end() && definition->second.planKind() == PlanKind::icloudShared;
    });
    return entries;
}

Result<void, EngineError> planPrincipal(Principal principal) {
    if (principal == Principal::localAgent) return {};
    return fail(EngineError::permissionLevel());
}

} // namespace bw::AgentEngineRules
