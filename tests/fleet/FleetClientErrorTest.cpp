/*
 * Pins the text form of client errors and the lookups built on it: raw text to enum value, error
 * to status code, error to peer issue, and issue to the sentence for an address.
 */
#include "fleet/FleetClientError.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(FleetClientErrorTest, RawValuesCodesAndSentences) {
    // Parsing goes by raw text, not by enumerator name: "clock-skew" is the value's text, so its
    // C++ spelling gives nullopt.
    EXPECT_EQ(enumFromText<FleetClientError>("clockSkew"), std::nullopt);
    EXPECT_EQ(enumFromText<FleetClientError>("clock-skew"), FleetClientError::clockSkew);
    EXPECT_EQ(enumFromText<FleetClientError>("unusableReply"), FleetClientError::unusableReply);
    EXPECT_EQ(fleetStatusCode(FleetClientError::unavailableKey), "auth");
    EXPECT_EQ(fleetStatusCode(FleetClientError::connectionRefused), "unreachable");
    EXPECT_EQ(fleetIssue(FleetClientError::unsupportedVersion), FleetPeerIssue::unreadableReply);
    EXPECT_EQ(fleetIssueMessage(FleetPeerIssue::noAnswer, "100.64.0.2"),
              "No answer from 100.64.0.2. Is that computer awake and on Tailscale?");
}

} // namespace
} // namespace bw
