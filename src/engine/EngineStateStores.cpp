// The engine state's small operations: scanners for inventories, the spot
// list as the settings make it now, the fix history from the journal index
// and the update results held in memory.

#include "engine/EngineState.hpp"

#include "spots/SpotCatalog.hpp"

namespace bw {

Scanner EngineState::appScanner() const { return makeScanner(readSettings(), {}); }

std::pair<Scanner, std::uint64_t> EngineState::appInventoryContext(bool refreshing) {
    if (refreshing) ++appInventoryGeneration_;   // unsigned: wraps
    return {appScanner(), appInventoryGeneration_};
}

std::vector<SpotInfo> EngineState::spotInfo() const { return spotInfo(readSettings()); }

std::vector<SpotInfo> EngineState::spotInfo(const BWSettings& settings) const {
    std::vector<SpotInfo> out;
    out.reserve(SpotCatalog::catalog().size());
    for (const SpotDefinition& d : SpotCatalog::catalog()) {
        SpotInfo info = d.info;
        if (d.layout == SpotLayout::build || d.layout == SpotLayout::worktrees || d.layout == SpotLayout::temporary) {
            info.rootsDisplay.clear();
            for (const std::string& root : d.allowedRoots(services_->paths, settings)) {
                info.rootsDisplay.push_back(services_->paths.display(root));
            }
        }
        out.push_back(std::move(info));
    }
    return out;
}

std::optional<std::map<Fix, MaintenanceEvent>> EngineState::latestFixes() const {
    if (!journalReadable_) return std::nullopt;
    return journalIndex_.latestFix;
}

} // namespace bw
