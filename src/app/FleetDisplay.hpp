#pragma once
// How the interface reads a paired machine's status and this machine's
// sharing state: whether a failure looks like the machine is simply off or
// asleep, the name it is shown under, the one-line sharing message, and how
// a text that came from another machine is made safe to show.

#include "fleet/FleetSharingStatus.hpp"
#include "model/FleetSummary.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace bw::FleetDisplay {

// The poller's error text for a peer it could not reach.
inline constexpr std::string_view unreachable = "unreachable";

// Error exactly "unreachable" and no issue or noAnswer.
bool mayBeOffline(const FleetPeerStatus& status);
// The summary's label, else the peer's label, else its host; not trimmed.
std::string displayLabel(const FleetPeerStatus& status);
std::string message(const FleetSharingStatus& status);

// Texts from other machines (labels, hosts, process names, issue, error and
// reader texts) are shown as they arrive, never as markup, on one line and in
// their own order: ill-formed UTF-8 becomes U+FFFD, the text is cut after
// `characters` user-perceived characters, and line breaks, tabs, other
// controls and format characters (bidirectional controls, zero-width spaces)
// then read as marks (Display::visible). Screens still show the result as
// plain text.
inline constexpr std::size_t labelCharacters = 80;
inline constexpr std::size_t textCharacters = 160;
std::string remoteText(std::string_view text, std::size_t characters = textCharacters);
inline std::string remoteLabel(std::string_view text) { return remoteText(text, labelCharacters); }

} // namespace bw::FleetDisplay
