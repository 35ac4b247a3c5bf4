// Put back: the one way an item leaves the Trash. Every check of the move in
// is mirrored here, the folders involved are held open from the first check
// to the rename, and the rename is made relative to those held folders with
// RENAME_NOREPLACE, so neither a folder swapped in above them nor an entry
// that took the destination name meanwhile can redirect or overwrite anything.

#include "cleanup/Mutator.hpp"
#include "cleanup/RestoreChecks.hpp"
#include "platform/MountInfo.hpp"
#include "platform/Trash.hpp"
#include "platform/TrashDirs.hpp"
#include "scan/ScanBudget.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace bw {
namespace {

constexpr const char* invalidDestination = "Invalid destination.";
constexpr const char* trashItemChanged = "The Trash item changed.";
constexpr const char* destinationFolderChanged = "The destination folder changed.";
constexpr const char* itemOrDestinationChanged = "The Trash item or destination changed.";
constexpr const char* protectedOrInUse = "The destination is protected or the name is in use.";
constexpr const char* protectedInside = "The Trash folder contains a protected item.";
constexpr const char* notVerified = "The restored item could not be verified.";

Failure<EngineError> refuse(const char* text) { return fail(EngineError::actionNotAllowed(text)); }

// The Trash folders an item on the file system of the open folder `fd` may
// lie in: the home Trash's files/ folder and both per-user Trash folders of
// that file system's mount point.
std::vector<std::string> allowedTrashFolders(int fd, const EnginePaths& paths) {
    std::vector<std::string> folders{FSPath::normalize(paths.expand("~/.Trash"))};
    auto mount = MountInfo::mountPointOf(fd);
    if (mount) {
        std::string top = FSPath::normalize(*mount);
        std::string uid = std::to_string(::getuid());
        folders.push_back(TrashDirs::filesDir(TrashDirs::join(TrashDirs::join(top, ".Trash"), uid)));
        folders.push_back(TrashDirs::filesDir(TrashDirs::join(top, ".Trash-" + uid)));
    }
    return folders;
}

} // namespace

Result<void, EngineError>
Mutator::restore(const JournalIntent& intent, const JournalLocation& trash,
                 const std::optional<std::string>& destination, const std::function<bool()>& policyIsCurrent,
                 const std::function<Result<void, EngineError>(const RestoreIntent&)>& writeIntent) const {
    const ScanRecord& record = intent.record;

    // 1.
    if (!scanner.materializationDisabled || !scanner.settings.cleanupPolicyAvailable())
        return fail(EngineError::settingsUnavailable());

    // 2-3. The destination: an absolute path below "/" whose last component
    // is a plain name.
    const std::string dest = destination ? FSPath::normalize(*destination) : record.path;
    if (dest.empty() || dest.front() != '/' || dest == "/") return refuse(invalidDestination);
    const std::string destName = FSPath::name(dest);
    // A relative rename with anything but a plain name would leave the held folder.
    if (!FSPath::isPlainName(destName)) return refuse(invalidDestination);
    const std::string destParent = FSPath::parent(dest);
    const std::string trashParent = FSPath::parent(trash.path);
    const std::string trashName = FSPath::name(trash.path);

    // 4-5. The Trash folder T and the destination folder D, held open until
    // the end; neither is opened through a symbolic link.
    auto trashFolder = FSPath::openDirectory(trashParent);
    if (!trashFolder) return refuse(trashItemChanged);
    auto destFolder = FSPath::openDirectory(destParent);
    if (!destFolder) return refuse(destinationFolderChanged);

    // 6. The item in T is still the entry that arrived there.
    if (!FSPath::isPlainName(trashName)) return refuse(itemOrDestinationChanged);
    auto found = FileMetadata::at(trashName, trashFolder->get());
    if (!found || !trash.file.sameEntry(*found)) return refuse(itemOrDestinationChanged);
    const FileMetadata current = *found;

    // 7. Both folders, and the volume: a rename never leaves it.
    auto trashMeta = FileMetadata::of(trashFolder->get());
    auto destMeta = FileMetadata::of(destFolder->get());
    if (!trashMeta || !destMeta) return refuse(itemOrDestinationChanged);
    const FileIdentity trashID = trashMeta->identity;
    const FileIdentity destID = destMeta->identity;
    if (destID.device != current.identity.device) return refuse(itemOrDestinationChanged);
    if (!destination && destID != record.parent) return refuse(itemOrDestinationChanged);

    // 8. The item lies directly in a Trash folder of its own volume.
    auto allowed = allowedTrashFolders(trashFolder->get(), scanner.paths);
    if (std::find(allowed.begin(), allowed.end(), trashParent) == allowed.end())
        return refuse(itemOrDestinationChanged);

    // 9. No mount on the way, and the gate allows the item at its destination.
    const FSPath::MountSet mounts = FSPath::mountPaths();
    if (gate.crossesMount(trash.path, mounts) || gate.crossesMount(destParent, mounts) ||
        !gate.checkRestore(record, current, dest, trash.path))
        return refuse(protectedOrInUse);

    // 10. The name is free: any entry, a dangling link included, or a name
    // that cannot be examined keeps it taken.
    auto taken = FileMetadata::at(destName, destFolder->get());
    if (taken || taken.error() != ENOENT) return refuse(protectedOrInUse);

    // 11. The restore intent, before anything moves.
    if (writeIntent) {
        if (auto written = writeIntent(RestoreIntent{intent.id, dest, destID}); !written) return fail(written.error());
    }

    // 12. Still there, unchanged since step 6.
    if (auto same = requireRestoreIdentity(current, trash.path, trashID, current.ctime); !same)
        return fail(same.error());

    // 13-15. Every entry inside the item, judged at the path it would have.
    ScanBudget budget(scanner.limits);
    WalkOptions options;
    options.report = true;
    options.allocate = false;
    options.recheck = WalkRecheck::directories;
    WalkResult walk = scanner.walk(trash.path, current, budget, gate, mounts, record.spotID, options);
    for (std::size_t i = 1; i < walk.entries.size(); ++i) {
        const FootprintEntry& entry = walk.entries[i];
        // The entry's path begins with the item's path, byte for byte.
        if (entry.path.compare(0, trash.path.size(), trash.path) != 0) return refuse(protectedInside);
        const std::string future = dest + entry.path.substr(trash.path.size());
        bool refused;
        if (entry.file.isSymlink()) {
            refused = gate.isPinned(entry.path, entry.file, false) || gate.denied(future, true, record.spotID);
            for (const std::string& pin : gate.policy().pins()) {
                if (refused) break;
                refused = FSPath::contains(pin, future);
            }
        } else {
            refused = !gate.checkRestore(record, entry.file, future, entry.path);
        }
        if (refused) return refuse(protectedInside);
    }
    if (walk.vetoedChild || walk.changed) return refuse(protectedInside);

    // 16. The checks before the walk, again, with the mounts of now.
    const FSPath::MountSet again = FSPath::mountPaths();
    if (gate.crossesMount(trash.path, again) || gate.crossesMount(destParent, again) ||
        !gate.checkRestore(record, current, dest, trash.path))
        return refuse(itemOrDestinationChanged);
    auto destNow = FileMetadata::at(destParent);
    if (!destNow || destNow->identity != destID) return refuse(itemOrDestinationChanged);

    // 17. Unchanged since it was walked.
    std::optional<FileMetadata::Timestamp> walkedCTime;
    if (!walk.entries.empty()) walkedCTime = walk.entries.front().file.ctime;
    if (auto same = requireRestoreIdentity(current, trash.path, trashID, walkedCTime); !same) return fail(same.error());

    // 18.
    if (policyIsCurrent && !policyIsCurrent()) return fail(EngineError::planInvalidated());

    // 19. The rename between the held folders; an entry that took the name
    // meanwhile makes it fail, never replaced.
    if (renameExclusive(trashFolder->get(), trashName, destFolder->get(), destName) != 0)
        return refuse(itemOrDestinationChanged);

    // 20. Arrived.
    if (presence(current, dest, destID) != std::optional<bool>(true)) return refuse(notVerified);

    // The item is back; its info file would only make the desktop's Trash
    // list an entry that is no longer there. A failure to remove it does not
    // undo the put back; should the process die right here, crash recovery
    // removes the file when it closes the put back.
    (void)Trash::removeInfo(trash.path);
    return {};
}

} // namespace bw
