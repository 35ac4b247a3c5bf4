#pragma once
// The desktop session's own processes: compositor, window manager and shell,
// panels, session manager, message bus, audio server, portals, file system
// and accessibility helpers, the X servers and systemd. They are never
// applications of the user's: not listed as running applications, never
// asked to quit and never force-quit.

#include <string_view>

namespace bw::SessionProcesses {

// Whether a program name or desktop entry ID belongs to the session: an exact
// name of the table, or one beginning with a name the table ends in "*".
bool named(std::string_view name);

// Whether a program path's last component is such a name.
bool program(std::string_view path);

} // namespace bw::SessionProcesses
