/*
 * Turns each fleet error into its sentence for the user, a variant by asking whichever alternative
 * it holds.
 */
#include "app/FleetErrors.hpp"

namespace bw {

std::optional<std::string> PairingError::userDescription() const {
    switch (kind) {
    case Kind::invalidCode: return "Enter a pairing code from Brimwell on your other computer.";
    case Kind::sharingOff: return "Turn on status sharing to create a pairing code.";
    }
    // Reached only by a value outside the enumerators.
    return std::nullopt;
}

std::optional<std::string> FleetError::userDescription() const {
    return std::visit([](const auto& e) -> std::optional<std::string> { return e.userDescription(); }, error);
}

} // namespace bw
