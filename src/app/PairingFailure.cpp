/*
 * Maps each kind of pairing failure to the error shown to the user. userError visits the variant
 * and picks a branch by the type it holds, and fromPairing then sorts the pairing errors by case.
 */
#include "app/PairingFailure.hpp"

#include <type_traits>

namespace bw {
namespace {

FleetError message(const char* sentence) { return FleetMessage{std::string(sentence)}; }

FleetError fromPairing(FleetPairingError error) {
    switch (error) {
    case FleetPairingError::noTailnetAddress:
        return message("Connect to Tailscale on this computer to create a pairing code.");
    case FleetPairingError::invalidInvite: return PairingError::invalidCode();
    case FleetPairingError::invalidPort: return message("Enter a valid listener port in Fleet settings.");
    case FleetPairingError::duplicatePeer: return message("This computer is already paired.");
    case FleetPairingError::tooManyPeers: return message("Remove a paired computer before adding another.");
    }
    // The switch has no default, so a pairing case that is not listed ends here with the general
    // sentence.
    return message("Brimwell could not read or save the fleet settings.");
}

} // namespace

FleetError userError(const FleetPairingFailure& failure) {
    return std::visit(
        [](const auto& error) -> FleetError {
            using E = std::decay_t<decltype(error)>;
            // The branch is chosen at compile time for each alternative, so a new alternative
            // added to the variant compiles without a change here and gets the last sentence.
            if constexpr (std::is_same_v<E, FleetPairingError>) {
                return fromPairing(error);
            } else if constexpr (std::is_same_v<E, FleetKeyError>) {
                if (error.kind == FleetKeyError::Kind::unsignedBuild) {
                    return message("Fleet pairing requires a Developer ID signed build.");
                }
                return message("Brimwell could not access its fleet keys in the keyring.");
            } else {
                return message("Brimwell could not read or save the fleet settings.");
            }
        },
        failure);
}

} // namespace bw
