#pragma once
// One running application held through a pidfd of its process run. The
// descriptor stays bound to that run: a signal sent through it can never
// reach a later process that reuses the pid, and it polls readable once the
// run has ended. Copies share the descriptor.
//
// On this platform an application is an installed desktop entry (see
// system/RunningApps.hpp): its identifier is the entry's ID, its folder the
// application's own folder, and an entry kept out of menus (NoDisplay) is a
// background-only program.

#include "platform/Date.hpp"
#include "platform/LaunchUnit.hpp"
#include "platform/UniqueFd.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bw {

class WorkspaceApps;

// An application that is its launch unit, whole (see RunningApps.hpp): held
// by its unit and its entry, not by one process.
struct UnitApplication {
    LaunchUnit unit;
    // The unit is still the entry's application, with a process in it.
    std::function<bool()> stands;
    // No process of the application is left in the unit.
    std::function<bool()> ended;
    // Sends a signal to each of its processes; how many were signalled.
    std::function<size_t(int signal)> signal;

    // For the application `bundleID`, over the units `apps` sees (this
    // system's by default).
    static std::shared_ptr<const UnitApplication> of(LaunchUnit unit, std::string bundleID,
                                                     std::shared_ptr<const WorkspaceApps> apps = nullptr);
};

struct RunningApplication {
    int32_t pid = 0;
    std::optional<std::string> bundleID;      // the desktop entry's ID
    std::optional<std::string> localizedName; // the entry's Name for the user's language
    std::optional<std::string> bundlePath;    // the application's folder
    std::optional<Date> launchDate;
    bool backgroundOnly = false;
    std::shared_ptr<const UniqueFd> pidfd; // nothing: the run cannot be reached
    // Present for an application that is its launch unit: then no pidfd is
    // kept, and the unit decides whether it ended and receives the signals.
    std::shared_ptr<const UnitApplication> unit;

    // True once the run (or every process of the unit) has ended, or when it
    // cannot be reached.
    bool isTerminated() const;
    // The polite request to quit (SIGTERM); true when it was delivered (to
    // at least one process of the unit).
    bool terminate() const;
    // The forced end (SIGKILL); true when it was delivered.
    bool forceTerminate() const;
};

} // namespace bw
