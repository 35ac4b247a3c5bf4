#pragma once
// FleetClientError: every way reading a paired machine's summary can fail.
// Its text is the raw value; statusCode is the short code agents see in a
// peer status, issue the FleetPeerIssue whose sentence the user sees.

#include "model/EnumText.hpp"
#include "model/FleetSummary.hpp"

#include <string>
#include <string_view>

namespace bw {

enum class FleetClientError {
    unreachable,
    auth,
    decode,
    clockSkew,
    badSignature,
    noTailnetAddress,
    incompleteTailnet,
    connectionRefused,
    unavailableKey,
    unavailablePeerList,
    unusableReply,
    unsupportedVersion,
};
BW_ENUM_TEXTS(FleetClientError, {unreachable, "unreachable"}, {auth, "auth"}, {decode, "decode"},
              {clockSkew, "clock-skew"}, {badSignature, "bad-signature"}, {noTailnetAddress, "noTailnetAddress"},
              {incompleteTailnet, "incompleteTailnet"}, {connectionRefused, "connectionRefused"},
              {unavailableKey, "unavailableKey"}, {unavailablePeerList, "unavailablePeerList"},
              {unusableReply, "unusableReply"}, {unsupportedVersion, "unsupportedVersion"})

// One of "unreachable", "auth", "decode", "clock-skew", "bad-signature".
std::string_view fleetStatusCode(FleetClientError error);
FleetPeerIssue fleetIssue(FleetClientError error);

// The user's sentence for an issue with the peer at `host`.
std::string fleetIssueMessage(FleetPeerIssue issue, std::string_view host);

} // namespace bw
