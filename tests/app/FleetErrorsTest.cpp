/*
 * Checks the sentences users see when pairing fails. Failures from pairing, the key store, sockets
 * and decoding all pass through userError, which gives a FleetError whose userDescription is
 * compared with the exact text.
 */
#include "app/FleetErrors.hpp"

#include "app/PairingFailure.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

TEST(FleetErrors, SentencesAndEquality) {
    // Errors compare by which case they are, which the last check in this file relies on.
    EXPECT_NE(PairingError::invalidCode(), PairingError::sharingOff());
    EXPECT_EQ(PairingError::invalidCode().userDescription(),
              "Enter a pairing code from Brimwell on your other computer.");
    EXPECT_EQ(PairingError::sharingOff().userDescription(), "Turn on status sharing to create a pairing code.");
    // A FleetMessage carries a finished sentence, and FleetError hands it on as it is.
    EXPECT_EQ(FleetError(FleetMessage{"This computer is already paired."}).userDescription(),
              "This computer is already paired.");
}

TEST(FleetErrors, PairingFailuresBecomeOneUserSentence) {
    // Shared by several rows: different causes are meant to give the user one sentence, with
    // status numbers such as 5 or 13 left out.
    const std::string keychain = "Brimwell could not access its fleet keys in the keyring.";
    const std::string settings = "Brimwell could not read or save the fleet settings.";
    struct Row {
        FleetPairingFailure failure;
        std::string sentence;
    };
    // Each kind of failure converts to FleetPairingFailure on its own. Among key errors, the
    // unsigned build alone keeps a separate sentence.
    const std::vector<Row> rows = {
        {FleetPairingError::noTailnetAddress, "Connect to Tailscale on this computer to create a pairing code."},
        {FleetPairingError::invalidInvite, "Enter a pairing code from Brimwell on your other computer."},
        {FleetPairingError::invalidPort, "Enter a valid listener port in Fleet settings."},
        {FleetPairingError::duplicatePeer, "This computer is already paired."},
        {FleetPairingError::tooManyPeers, "Remove a paired computer before adding another."},
        {FleetKeyError::unsignedBuild(), "Fleet pairing requires a Developer ID signed build."},
        {FleetKeyError::keychain(-25300), keychain},
        {FleetKeyError::random(5), keychain},
        {FleetKeyError::duplicate(), keychain},
        {FleetKeyError::invalidRecord(), keychain},
        {SocketError("fleet-peers", 13), settings},
        {DecodeError{}, settings},
    };
    for (const auto& r : rows) EXPECT_EQ(userError(r.failure).userDescription(), r.sentence) << r.sentence;
    // An invalid invitation is the pairing error itself, so callers can tell it apart.
    EXPECT_EQ(userError(FleetPairingError::invalidInvite), FleetError(PairingError::invalidCode()));
}

} // namespace
} // namespace bw
