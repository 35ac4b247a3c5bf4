#pragma once
// Whether an application may be force-quit. On this desktop an application is
// a process of this user that runs the program of a desktop entry (see
// system/RunningApps.hpp). Never force-quit: this application itself, a
// program kept out of menus (NoDisplay, a background program), a process
// without a desktop entry, a process whose run changed since its handle was
// taken (which also keeps out another user's process), and the desktop
// session's own processes: compositor and shell, session manager, message
// bus, audio server, portals, file system and accessibility helpers, the
// X servers and systemd (one table, system/SessionProcesses.hpp).

#include "system/ForceQuitTarget.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// The reads the gate makes; tests replace single parts.
struct ForceQuitChecks {
    int32_t ownPID = 0;
    // This application's own program; nothing when it cannot be read.
    std::optional<std::string> ownExecutable;
    std::function<std::optional<ProcessInstance>(const ProcessSample&)> verify;
    std::function<std::optional<std::string>(int32_t pid)> executable;
    // The application the run is a running instance of now, decided as the
    // process list decides it (WorkspaceApps); nothing when it is none.
    std::function<std::optional<std::string>(const ProcessInstance&)> application;

    static ForceQuitChecks system();
};

namespace MacActions {

// The light test of whether Force Quit may be offered for an application:
// not ended (for an application that is its launch unit, whose processes are
// not read here: as the last pass listed it), not this application, not
// background-only, with a desktop entry, and neither its entry nor its
// program named like a part of the session.
bool mayOfferForceQuit(const RunningApplication& app, int32_t ownPID);

// The full gate, run when the user confirms: also the process is, asked
// again now, a running instance of the application its handle names (for an
// application that is its launch unit: the unit still is that application).
bool mayForceQuit(const ForceQuitTarget& target, const ForceQuitChecks& checks = ForceQuitChecks::system());

} // namespace MacActions
} // namespace bw
