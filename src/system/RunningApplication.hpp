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
#include "platform/UniqueFd.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace bw {

struct RunningApplication {
    int32_t pid = 0;
    std::optional<std::string> bundleID;      // the desktop entry's ID
    std::optional<std::string> localizedName; // the entry's Name for the user's language
    std::optional<std::string> bundlePath;    // the application's folder
    std::optional<Date> launchDate;
    bool backgroundOnly = false;
    std::shared_ptr<const UniqueFd> pidfd; // nothing: the run cannot be reached

    // True once the run has ended, or when it cannot be reached.
    bool isTerminated() const;
    // The polite request to quit (SIGTERM); true when it was delivered.
    bool terminate() const;
    // The forced end (SIGKILL); true when it was delivered.
    bool forceTerminate() const;
};

} // namespace bw
