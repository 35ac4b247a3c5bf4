#pragma once
// Which of the facilities that this desktop may lack the screens show. On a
// live machine a facility without a Linux counterpart is left out (no card,
// line or button that can only answer "unavailable"): local snapshots, the
// space the system frees on demand, the Full Disk Access permission and the
// simulator tool's notice. The backup card shows where the engine found a
// backup tool, and then in the backup tool's form (it cannot tell whether its
// destination is connected), offering "Open Backups" only where the tool's
// desktop entry can be started. The preview's sample machine shows them all
// in their first form.
//
// The one place that decides; the Overview, the backup card and the Clean up
// screen ask it.

#include "model/Facilities.hpp"

namespace bw {

struct ShownFacilities {
    bool backupCard = true;
    bool backupToolForm = false; // the live backup tool's form of the card
    bool backupWindow = true;    // "Open Backups": the backup tool can be opened
    bool snapshots = true;       // the snapshot card and line
    bool otherAvailableSpace = true;
    bool fullDiskAccess = true;    // its button
    bool toolMissingNotice = true; // "Not checked: open Simulator or Xcode, then scan again"

    friend bool operator==(const ShownFacilities&, const ShownFacilities&) = default;
};

// `facilities` is what the engine found on this machine.
ShownFacilities shownFacilities(bool preview, const Facilities& facilities);

} // namespace bw
