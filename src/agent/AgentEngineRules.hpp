#pragma once
// The rules that stand between the live engine and an agent or a paired
// machine, applied by the adapter on the caller's copies (the engine's own
// records are never changed):
// - reportOnly: scans of spots that agents may only read come back with every
//   selectable item unselectable (veto notSelectable); other items, and the
//   scans of other spots or of spots the catalog does not know, pass as they are;
// - withoutSharedSpots: history entries of iCloud-shared spots are left out,
//   in the engine's order and without topping the list up;
// - planPrincipal: only a local agent's plan reaches the engine.

#include "model/EngineError.hpp"
#include "model/Plan.hpp"
#include "model/ProcessSample.hpp"
#include "model/SpotScan.hpp"
#include "platform/Result.hpp"

#include <vector>

namespace bw::AgentEngineRules {

void reportOnly(SpotScan& scan);
std::vector<JournalEntry> withoutSharedSpots(std::vector<JournalEntry> entries);
Result<void, EngineError> planPrincipal(Principal principal);

} // namespace bw::AgentEngineRules
