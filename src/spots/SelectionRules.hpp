#pragma once
// The two rules every cleanup choice follows: which kind of plan a spot's
// items go into, and whether one scanned item of a spot may be chosen at all.
// Pure functions over the built-in catalog; callable from any thread.

#include "model/Plan.hpp"
#include "model/SpotScan.hpp"

#include <string_view>

namespace bw::SelectionRules {

// The plan kind of the catalog row with this identifier: icloudShared for
// the spots whose items are shared between machines through the cloud,
// standard for every other identifier, an unknown one included.
PlanKind kind(std::string_view spotID);

// Whether `item` of `spot` may be chosen for cleanup. In a spot of kind
// icloudShared: selectable and without a veto. Otherwise also: the spot is
// not the Trash, the spot's class is regenerable or review, and so is the
// item's effective class (its override, else the spot's class).
bool eligible(const SpotInfo& spot, const ScanItem& item);

} // namespace bw::SelectionRules
