#pragma once
// The user-facing errors of pairing and the fleet model's other operations.
// Each carries its own sentence (userDescription), which the display of
// errors shows as it stands.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace bw {

struct PairingError {
    enum class Kind { invalidCode, sharingOff };
    Kind kind = Kind::invalidCode;

    static constexpr PairingError invalidCode() { return {Kind::invalidCode}; }
    static constexpr PairingError sharingOff() { return {Kind::sharingOff}; }

    std::optional<std::string> userDescription() const;

    friend bool operator==(const PairingError&, const PairingError&) = default;
};

// One ready-made sentence.
struct FleetMessage {
    std::optional<std::string> description;

    const std::optional<std::string>& userDescription() const { return description; }

    friend bool operator==(const FleetMessage&, const FleetMessage&) = default;
};

// Every failure a fleet model reports is one of the two.
struct FleetError {
    std::variant<PairingError, FleetMessage> error;

    FleetError(PairingError e) : error(e) {}
    FleetError(FleetMessage e) : error(std::move(e)) {}

    std::optional<std::string> userDescription() const;

    friend bool operator==(const FleetError&, const FleetError&) = default;
};

} // namespace bw
