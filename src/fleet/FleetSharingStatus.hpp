#pragma once
// FleetSharingStatus: what the summary server is doing, as the interface
// shows it: listening on a host and port, off, waiting for a tailnet address,
// or waiting for a listener (addresses exist, or the port is unusable, but no
// socket could be opened).

#include <cstdint>
#include <string>

namespace bw {

struct FleetSharingStatus {
    enum class Kind { listening, off, waitingForTailnet, waitingForListener };

    Kind kind = Kind::off;
    std::string host{};     // listening only
    std::uint16_t port = 0; // listening only

    static FleetSharingStatus listening(std::string host, std::uint16_t port) {
        return {Kind::listening, std::move(host), port};
    }
    static FleetSharingStatus off() { return {}; }
    static FleetSharingStatus waitingForTailnet() { return {Kind::waitingForTailnet, {}, 0}; }
    static FleetSharingStatus waitingForListener() { return {Kind::waitingForListener, {}, 0}; }

    friend bool operator==(const FleetSharingStatus&, const FleetSharingStatus&) = default;
};

} // namespace bw
