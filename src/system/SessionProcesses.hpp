#pragma once
// The desktop session's own processes: compositor, window manager and shell,
// panels, session manager, message bus, audio server, portals, file system
// and accessibility helpers, the X servers and systemd, known by their
// names; and the processes this program runs within, known by their place:
// its ancestors (the script that started the session, the terminal's shell)
// and its session's leader. They are never applications of the user's: not
// listed as running applications, never asked to quit and never force-quit.

#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace bw::SessionProcesses {

// Whether a program name or desktop entry ID belongs to the session: an exact
// name of the table, or one beginning with a name the table ends in "*".
bool named(std::string_view name);

// Whether a program path's last component is such a name.
bool program(std::string_view path);

// The processes `pid` runs within: its ancestors up to the first process
// and the leader of its session, not `pid` itself. Quitting one of them
// ends the session `pid` belongs to, or `pid`.
std::unordered_set<int32_t> chainOf(int32_t pid);

} // namespace bw::SessionProcesses
