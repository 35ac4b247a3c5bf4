/*
 * Turns the facilities found on the machine into display flags, or returns the defaults for the
 * preview.
 */
#include "ui/ShownFacilities.hpp"

namespace bw {

ShownFacilities shownFacilities(bool preview, const Facilities& facilities) {
    if (preview) return ShownFacilities{};
    // Starts from the preview's defaults, so a new field must be set below too.
    ShownFacilities live;
    live.backupCard = facilities.has(Facility::backupTool);
    live.backupToolForm = true;
    live.backupWindow = facilities.has(Facility::backupWindow);
    live.snapshots = facilities.has(Facility::snapshots);
    live.otherAvailableSpace = facilities.has(Facility::purgeableSpace);
    live.fullDiskAccess = facilities.has(Facility::fullDiskAccess);
    live.toolMissingNotice = false;
    return live;
}

} // namespace bw
