#include "app/FleetDisplay.hpp"

#include "app/Display.hpp"
#include "platform/Unicode.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace bw::FleetDisplay {

bool mayBeOffline(const FleetPeerStatus& status) {
    if (!status.error || *status.error != unreachable) return false;
    return !status.issue || *status.issue == FleetPeerIssue::noAnswer;
}

std::string displayLabel(const FleetPeerStatus& status) {
    if (status.summary && !status.summary->label.empty()) return status.summary->label;
    if (!status.peer.label.empty()) return status.peer.label;
    return status.peer.host;
}

std::string message(const FleetSharingStatus& status) {
    switch (status.kind) {
    case FleetSharingStatus::Kind::off: return "Sharing is off.";
    case FleetSharingStatus::Kind::waitingForTailnet:
        return "Waiting for Tailscale. Sharing starts when this computer has a Tailscale address.";
    case FleetSharingStatus::Kind::waitingForListener: return "Could not start sharing. Brimwell will try again.";
    case FleetSharingStatus::Kind::listening:
        return "Sharing on " + status.host + " port " + std::to_string(status.port);
    }
    return {};
}

std::string remoteText(std::string_view text, std::size_t characters) {
    std::string kept;
    kept.reserve(std::min(text.size(), characters * 4));
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    // Enough scalars for `characters` clusters is unknown in advance; a
    // bounded input keeps the work bounded (a cluster is rarely over 16).
    const std::size_t scalarBudget = characters * 16 + 16;
    std::size_t scalars = 0;
    for (std::int32_t offset = 0; offset < length && scalars < scalarBudget; ++scalars) {
        UChar32 c = 0;
        U8_NEXT(data, offset, length, c);
        if (c < 0) c = 0xFFFD; // not UTF-8
        // A control or format character that no mark stands for goes; the
        // marks come after the cut, so none is cut short.
        const auto scalar = static_cast<char32_t>(c);
        if (Unicode::isControlOrFormat(scalar) && !Display::shownAsMark(scalar)) continue;
        Unicode::appendUTF8(kept, scalar);
    }
    return Display::visible(Unicode::firstCharacters(kept, characters));
}

} // namespace bw::FleetDisplay
