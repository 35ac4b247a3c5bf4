#include "ui/ShownFacilities.hpp"

#include "ui/CleanupPanelsPresenter.hpp"

namespace bw {

ShownFacilities shownFacilities(bool preview, const BackupStatus& backup) {
    if (preview) return ShownFacilities{};
    ShownFacilities live;
    live.backupCard = backupReported(backup);
    live.backupToolForm = true;
    live.snapshots = false;
    live.otherAvailableSpace = false;
    live.fullDiskAccess = false;
    live.toolMissingNotice = false;
    return live;
}

} // namespace bw
