#pragma once
// The pairing code: one line "bw1:" host ":" port ":" reader id ":" key in
// Base32, at most 384 bytes. It holds the key, so it is a secret: nothing
// here logs, stores or echoes it, and a refusal says nothing about where the
// text went wrong. Pure functions over text; the pairing store uses them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

struct FleetPairingCode {
    static constexpr std::size_t maxBytes = 384;
    static constexpr std::string_view scheme = "bw1:";

    std::string host; // lower-cased; an IPv6 address without its brackets
    int port = 0;
    std::string id;
    std::string key; // 32 bytes

    // The code of a sharing machine at a numeric IPv4 host.
    static std::string make(std::string_view host, int port, std::string_view id, std::string_view key);
    // Nothing unless every rule holds. With `allowLoopback` (tests only) the
    // host "127.0.0.1" is taken as well.
    static std::optional<FleetPairingCode> parse(std::string_view text, bool allowLoopback = false);
};

} // namespace bw
