/*
 * Covers how a paired computer's state turns into what the fleet screen says: whether it may just
 * be offline, which name it gets, and the sentence for each sharing state. The inputs are plain
 * values built here, so no network or stored pairing is involved.
 */
#include "app/FleetDisplay.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace bw {
namespace {

FleetPeerStatus peerStatus(std::optional<std::string> error, std::optional<FleetPeerIssue> issue) {
    FleetPeerStatus s;
    s.error = std::move(error);
    s.issue = issue;
    return s;
}

TEST(FleetDisplay, MayBeOffline) {
    struct Row {
        std::optional<std::string> error;
        std::optional<FleetPeerIssue> issue;
        bool offline;
    };
    // Offline needs the exact, case-sensitive error "unreachable" and either no issue or noAnswer.
    // A refused connection or a skewed clock is a more specific finding, so it rules offline out.
    const std::vector<Row> rows = {
        {"unreachable", std::nullopt, true},
        {"unreachable", FleetPeerIssue::noAnswer, true},
        {"unreachable", FleetPeerIssue::connectionRefused, false},
        {"unreachable", FleetPeerIssue::clockSkew, false},
        {"Unreachable", std::nullopt, false},
        {"auth", std::nullopt, false},
        {"auth", FleetPeerIssue::noAnswer, false},
        {std::nullopt, FleetPeerIssue::noAnswer, false},
    };
    for (const auto& r : rows) {
        // The fallback issue only gives the failure message a number to print. It plays no part in
        // the check.
        EXPECT_EQ(FleetDisplay::mayBeOffline(peerStatus(r.error, r.issue)), r.offline)
            << r.error.value_or("-") << " " << static_cast<int>(r.issue.value_or(FleetPeerIssue::unusableReply));
    }
}

TEST(FleetDisplay, LabelAndSharingMessage) {
    FleetPeerStatus s;
    s.peer = FleetPeer{"id", "", "mac.tailnet.example", 47610};
    // The summary is present but its label is empty, as is the peer's, so the host is the last
    // resort.
    s.summary = FleetSummary{};
    EXPECT_EQ(FleetDisplay::displayLabel(s), "mac.tailnet.example");
    s.peer.label = " ";
    EXPECT_EQ(FleetDisplay::displayLabel(s), " "); // blanks are a label
    // A label from the summary goes ahead of the one stored with the peer, which returns once the
    // summary is gone.
    s.summary->label = "Studio";
    EXPECT_EQ(FleetDisplay::displayLabel(s), "Studio");
    s.summary.reset();
    s.peer.label = "Desk";
    EXPECT_EQ(FleetDisplay::displayLabel(s), "Desk");

    EXPECT_EQ(FleetDisplay::message(FleetSharingStatus::listening("100.64.0.8", 47610)),
              "Sharing on 100.64.0.8 port 47610");
    EXPECT_EQ(FleetDisplay::message(FleetSharingStatus::off()), "Sharing is off.");
    EXPECT_EQ(FleetDisplay::message(FleetSharingStatus::waitingForTailnet()),
              "Waiting for Tailscale. Sharing starts when this computer has a Tailscale address.");
    EXPECT_EQ(FleetDisplay::message(FleetSharingStatus::waitingForListener()),
              "Could not start sharing. Brimwell will try again.");
}

} // namespace
} // namespace bw
