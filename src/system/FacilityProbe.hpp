#pragma once
// Whether each facility exists on this machine: one table, each row naming
// what must be found for it (a tool or service, not merely a failed call).
// The probes block for at most about a second each: call from a worker.

#include "model/Facilities.hpp"
#include "platform/DesktopLaunch.hpp"
#include "system/Fix.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::FacilityProbe {

// What a facility needs to be present.
enum class Need {
    nothing,      // no counterpart here: always absent
    backupSchema, // the backup tool's settings schema is installed
    backupEntry,  // the backup tool's desktop entry can be started
    packageKit,   // PackageKit on the system bus
    resolver,     // systemd-resolved on the system bus
    startupPanel, // a Startup Applications panel among the desktop entries
};

struct Row {
    Facility facility;
    Need need;
};
// Every facility, in declaration order.
const std::vector<Row>& table();

inline constexpr const char* resolverName = "org.freedesktop.resolve1";

// The desktop's updater: its desktop entry ID and the arguments that open
// its updates page, in the order tried.
struct Updater {
    std::string_view desktopID;
    std::vector<std::string> arguments;
};
const std::vector<Updater>& updaters();
// The Startup Applications panels' desktop entry IDs, in the order tried.
const std::vector<std::string_view>& startupPanels();
// The backup tool's desktop entry ID.
inline constexpr std::string_view backupToolID = "org.gnome.DejaDup";

// Starts the application of a desktop entry file; false when it could not be
// started. Tests replace it.
using LaunchEntry = std::function<bool(const std::string& desktopFile)>;

// The looks at the system; tests replace them.
struct Probes {
    std::function<bool()> backupSchema;
    std::function<bool(const std::string& busName)> onSystemBus;
    // The desktop entry file of an installed application with that ID that
    // the desktop can start: its TryExec program, else its program, is found.
    std::function<std::optional<std::string>(std::string_view desktopID)> desktopEntry;

    static Probes system();
};

bool present(Need need, const Probes& probes = Probes::system());
Facilities probe(const Probes& probes = Probes::system());
// The facility of a fix.
Facility facility(Fix fix);

// The entry file of the first installed Startup Applications panel.
std::optional<std::string> startupPanel(const Probes& probes = Probes::system());
// Opens it; false when there is none or it could not be started.
bool openStartupPanel(const Probes& probes = Probes::system(), const LaunchEntry& launch = DesktopLaunch::entry);
// The backup tool's entry file, and its start (its window); false when it is
// not installed or could not be started.
std::optional<std::string> backupTool(const Probes& probes = Probes::system());
bool openBackupTool(const Probes& probes = Probes::system(), const LaunchEntry& launch = DesktopLaunch::entry);
// Starts the first installed updater on its updates page; false when none is
// installed or it could not be started.
bool openSoftwareUpdates(const Probes& probes = Probes::system());

} // namespace bw::FacilityProbe
