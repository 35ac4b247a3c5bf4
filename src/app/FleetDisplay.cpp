#include "app/FleetDisplay.hpp"

namespace bw::FleetDisplay {

bool mayBeOffline(const FleetPeerStatus& status) {
    if (!status.error || *status.error != unreachable) return false;
    return !status.issue || *status.issue == FleetPeerIssue::noAnswer;
}

std::string displayLabel(const FleetPeerStatus& status) {
    if (status.summary && !status.summary->label.empty()) return status.summary->label;
    if (!status.peer.label.empty()) return status.peer.label;
    return status.peer.host;
}

std::string message(const FleetSharingStatus& status) {
    switch (status.kind) {
    case FleetSharingStatus::Kind::off: return "Sharing is off.";
    case FleetSharingStatus::Kind::waitingForTailnet:
        return "Waiting for Tailscale. Sharing starts when this computer has a Tailscale address.";
    case FleetSharingStatus::Kind::waitingForListener: return "Could not start sharing. Brimwell will try again.";
    case FleetSharingStatus::Kind::listening:
        return "Sharing on " + status.host + " port " + std::to_string(status.port);
    }
    return {};
}

} // namespace bw::FleetDisplay
