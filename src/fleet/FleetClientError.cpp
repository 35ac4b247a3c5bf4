#include "fleet/FleetClientError.hpp"

namespace bw {

std::string_view fleetStatusCode(FleetClientError error) {
    switch (error) {
    case FleetClientError::auth:
    case FleetClientError::unavailableKey: return "auth";
    case FleetClientError::decode: return "decode";
    case FleetClientError::clockSkew: return "clock-skew";
    case FleetClientError::badSignature: return "bad-signature";
    default: return "unreachable";
    }
}

FleetPeerIssue fleetIssue(FleetClientError error) {
    switch (error) {
    case FleetClientError::unreachable: return FleetPeerIssue::noAnswer;
    case FleetClientError::auth:
    case FleetClientError::badSignature: return FleetPeerIssue::pairingRejected;
    case FleetClientError::decode:
    case FleetClientError::unsupportedVersion: return FleetPeerIssue::unreadableReply;
    case FleetClientError::clockSkew: return FleetPeerIssue::clockSkew;
    case FleetClientError::noTailnetAddress: return FleetPeerIssue::noTailnetAddress;
    case FleetClientError::incompleteTailnet: return FleetPeerIssue::incompleteTailnet;
    case FleetClientError::connectionRefused: return FleetPeerIssue::connectionRefused;
    case FleetClientError::unavailableKey: return FleetPeerIssue::unavailableKey;
    case FleetClientError::unavailablePeerList: return FleetPeerIssue::unavailablePeerList;
    case FleetClientError::unusableReply: return FleetPeerIssue::unusableReply;
    }
    return FleetPeerIssue::noAnswer;
}

} // namespace bw
