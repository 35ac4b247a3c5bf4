#pragma once
// Which of the system facilities that the screens, the command-line tool and
// the agent offer exist on this machine. A facility that is absent is left
// out (its row, card, button or fix is not shown); one that is present and
// fails still reports its error.

#include "model/EnumText.hpp"

#include <set>

namespace bw {

enum class Facility {
    backupTool,     // the backup tool's status and "Back up now"
    backupWindow,   // the backup tool's own window ("Open Backups")
    snapshots,      // local snapshots
    purgeableSpace, // "Other available space"
    systemUpdates,  // the system's own update row
    dnsFix,
    quickLookFix,
    finderFix,
    dockFix,
    loginItemsFix,
    appBundles,     // application folders and their removal
    fullDiskAccess, // the permission and its onboarding step
};
BW_ENUM_CASES(Facility, backupTool, backupWindow, snapshots, purgeableSpace, systemUpdates, dnsFix, quickLookFix,
              finderFix, dockFix, loginItemsFix, appBundles, fullDiskAccess)

struct Facilities {
    std::set<Facility> present;

    bool has(Facility facility) const { return present.count(facility) > 0; }
    // Every facility: the preview's sample machine.
    static Facilities all();

    friend bool operator==(const Facilities&, const Facilities&) = default;
};

inline Facilities Facilities::all() {
    Facilities out;
    for (Facility f : enumAllCases<Facility>()) out.present.insert(f);
    return out;
}

} // namespace bw
