/*
 * Turns one client failure into the two forms it is reported in: a short status code, and an issue
 * that is then worded as a sentence for the user. The two mappings group the errors differently,
 * so a new error has to be considered in both. The sentence is built from the issue and a host
 * name, so errors that share an issue also share their wording.
 */
#include "fleet/FleetClientError.hpp"

namespace bw {

std::string_view fleetStatusCode(FleetClientError error) {
    switch (error) {
    case FleetClientError::auth:
    // A key that cannot be read on this computer shares the code of a rejected one; only
    // fleetIssue keeps the two apart.
    case FleetClientError::unavailableKey: return "auth";
    case FleetClientError::decode: return "decode";
    case FleetClientError::clockSkew: return "clock-skew";
    case FleetClientError::badSignature: return "bad-signature";
    // Missing local addresses, an unreadable peer list, a refused connection, an unusable reply
    // and an unsupported version all end here, as would an error added without a case.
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
    // No default label above, so compilers can warn about an enumerator left out; this covers a
    // value outside the enum.
    return FleetPeerIssue::noAnswer;
}

std::string fleetIssueMessage(FleetPeerIssue issue, std::string_view host) {
    switch (issue) {
    case FleetPeerIssue::noTailnetAddress: return "This computer is not connected to Tailscale.";
    case FleetPeerIssue::incompleteTailnet: return "Waiting for a usable Tailscale address on this computer.";
    case FleetPeerIssue::noAnswer:
        // The only sentence that uses the host.
        return "No answer from " + std::string(host) + ". Is that computer awake and on Tailscale?";
    case FleetPeerIssue::connectionRefused: return "That computer is not sharing. Turn on Share this computer there.";
    case FleetPeerIssue::pairingRejected: return "That computer did not accept this pairing. Pair again.";
    case FleetPeerIssue::unreadableReply:
        return "That computer sent an answer Brimwell cannot read. Update Brimwell there.";
    case FleetPeerIssue::clockSkew: return "Check the clocks on both computers.";
    case FleetPeerIssue::unavailableKey: return "Brimwell could not read the pairing key on this computer.";
    case FleetPeerIssue::unavailablePeerList: return "Brimwell could not read the paired computers on this computer.";
    case FleetPeerIssue::unusableReply: return "That computer replied without a status update.";
    }
    return {};
}

} // namespace bw
