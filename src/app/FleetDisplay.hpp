#pragma once
// How the interface reads a paired machine's status and this machine's
// sharing state: whether a failure looks like the machine is simply off or
// asleep, the name it is shown under, and the one-line sharing message.

#include "fleet/FleetSharingStatus.hpp"
#include "model/FleetSummary.hpp"

#include <string>
#include <string_view>

namespace bw::FleetDisplay {

// The poller's error text for a peer it could not reach.
inline constexpr std::string_view unreachable = "unreachable";

// Error exactly "unreachable" and no issue or noAnswer.
bool mayBeOffline(const FleetPeerStatus& status);
// The summary's label, else the peer's label, else its host; not trimmed.
std::string displayLabel(const FleetPeerStatus& status);
std::string message(const FleetSharingStatus& status);

} // namespace bw::FleetDisplay
