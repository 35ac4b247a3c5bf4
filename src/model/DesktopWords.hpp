#pragma once
// The words for this machine and its parts that texts of more than one layer
// share, so that the command-line tool, the agent, the engine and the screens
// name them alike.

#include <string_view>

namespace bw::DesktopWords {

// The machine itself, and the default label it shares with paired computers.
inline constexpr std::string_view thisComputer = "This computer";
// The operating system, where it reports, manages or refuses something; also
// the source of the system's own update rows.
inline constexpr std::string_view system = "Linux";
// The desktop's settings panel for programs started at login.
inline constexpr std::string_view startupApplications = "Startup Applications";
// The recorded detail of the login-items fix once the panel was opened.
inline constexpr std::string_view openedStartupApplications = "Opened Startup Applications settings";
// The store that holds the fleet keys.
inline constexpr std::string_view keyring = "keyring";

} // namespace bw::DesktopWords
