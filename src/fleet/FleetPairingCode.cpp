/*
 * Joins the parts of a pairing code into one line and takes such a line apart again, without state
 * or I/O. make checks nothing and relies on its caller for valid parts. parse works from left to
 * right through size, scheme, host and three colon-separated pieces, and gives the same empty
 * result whichever test fails.
 */
#include "fleet/FleetPairingCode.hpp"

#include "fleet/Base32.hpp"
#include "fleet/FleetCrypto.hpp"
#include "fleet/FleetKeyStore.hpp"
#include "fleet/TailnetInterfaces.hpp"
#include "platform/AsciiCase.hpp"
#include "platform/WhiteSpaceTrim.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <vector>

namespace bw {
namespace {

// Only digits pass, so signs and spaces are refused. "00443" gives 443, while "0" keeps its one
// digit and fails the range test.
std::optional<int> portNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1); // leading zeros are allowed
    // Five digits are at most 99999, which fits an int, so the conversion below can't overflow.
    if (text.size() > 5) return std::nullopt;
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < 1 || value > 65535) return std::nullopt;
    return value;
}

} // namespace

std::string FleetPairingCode::make(std::string_view host, int port, std::string_view id, std::string_view key) {
    std::string out(scheme);
    out.append(host);
    out += ":" + std::to_string(port) + ":";
    out.append(id);
    out += ":" + Base32::encode(key);
    return out;
}

std::optional<FleetPairingCode> FleetPairingCode::parse(std::string_view text, bool allowLoopback) {
    // Measured before trimming, so surrounding white space counts towards the limit.
    if (text.size() > maxBytes) return std::nullopt;
    text = trimWhiteSpace(text);
    if (!text.starts_with(scheme)) return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    if (rest.empty()) return std::nullopt;

    std::string_view host, tail;
    if (rest.front() == '[') {
        // Colons inside the brackets belong to the address, so the host ends at "]" and a colon
        // must follow directly.
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        if (!TailnetInterfaces::isIPv6(host)) return std::nullopt;
        if (close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
        tail = rest.substr(close + 2);
    } else {
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = rest.substr(0, colon);
        tail = rest.substr(colon + 1);
    }

    // Empty pieces are kept: "443:a:b:" splits into four, the last one empty, and is refused
    // rather than read as three.
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto colon = tail.find(':');
        pieces.push_back(tail.substr(0, colon));
        if (colon == std::string_view::npos) break;
        tail.remove_prefix(colon + 1);
    }
    if (pieces.size() != 3) return std::nullopt;

    const bool loopback = allowLoopback && host == "127.0.0.1";
    if (!loopback && !TailnetInterfaces::validPeerHost(host)) return std::nullopt;
    auto port = portNumber(pieces[0]);
    if (!port) return std::nullopt;
    if (!FleetCrypto::isKeyID(pieces[1])) return std::nullopt;
    auto key = Base32::decode(pieces[2]);
    if (!key || key->size() != fleetKeySize) return std::nullopt;
    // Lower-casing gives one spelling to a host written in different letter cases.
    return FleetPairingCode{asciiLowered(host), *port, std::string(pieces[1]), std::move(*key)};
}

} // namespace bw
