#pragma once
// The fleet's strict subset of HTTP/1.1 on the server side: the request the
// client writes, and FleetHTTPParser, which judges everything received so far
// on one connection. Limits: a head of at most 16384 bytes, a body of at most
// 65536 bytes; header names are stored lower-cased and may not repeat.

#include "fleet/FleetHTTPResponse.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace bw {

struct FleetHTTPRequest {
    std::string method;
    std::string path;                           // the target exactly as sent
    std::map<std::string, std::string> headers; // lower-cased names, trimmed values
    std::string body;

    // The value of a header by its lower-cased name, or nothing.
    const std::string* header(std::string_view lowerName) const;

    friend bool operator==(const FleetHTTPRequest&, const FleetHTTPRequest&) = default;
};

// The bodiless signed summary request of the client. A host that is an IPv6
// address goes between brackets in the Host line.
std::string fleetSummaryRequest(std::string_view host, bool hostIsIPv6, std::uint16_t port, std::string_view keyID,
                                std::string_view time, std::string_view nonce, std::string_view signature);

struct FleetHTTPParser {
    static constexpr std::size_t maxHeader = 16384;
    static constexpr std::size_t maxBody = 65536;
    static constexpr std::string_view separator = "\r\n\r\n";

    // The reply to send before closing: the request is refused.
    struct Failure {
        FleetHTTPResponse response;
    };
    // The bytes so far are a valid beginning: read more.
    struct More {};
    using Parsed = std::variant<Failure, FleetHTTPRequest, More>;

    // Parses the whole buffer received so far on one connection.
    static Parsed parse(std::string_view buffer);

    // Whether a buffer without a complete separator may still become a head
    // within the limit (its last bytes may be the start of the separator).
    static bool headerCanContinue(std::string_view buffer);

    // A Content-Length value: its number, or why it fails (false for a value
    // that is empty or has any character but a digit, true for a number
    // beyond a signed 64-bit integer or maxBody).
    static std::variant<std::size_t, bool> contentLength(std::string_view value);
};

} // namespace bw
