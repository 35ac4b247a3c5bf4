#pragma once
// Finding an item again after it was moved to the Trash, and deciding whether
// an entry is still at a path. These only read: folders are opened without
// following a symbolic link at any level, names are examined relative to the
// open folder without following a final link, and entries are compared with
// FileMetadata::sameEntry. No call throws or reports an error; failures become
// answers (undecided, absent, retry).
//
// The Trash folders are the freedesktop.org Trash's files/ folders: the home
// Trash first, then the Trash folders of the item's volume.

#include "cleanup/JournalLocation.hpp"
#include "model/EnginePaths.hpp"
#include "model/FSPath.hpp"
#include "model/FileIdentity.hpp"
#include "model/FileMetadata.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// What the lookup reads of a scanned item (a scan record's fields).
struct TrashLookupItem {
    std::string path;                      // absolute path at scan time
    FileMetadata file;                     // its snapshot at scan time
    FileIdentity parent;                   // the folder that held it
    std::optional<std::string> volumeUUID; // the identifier of its volume

    // From any record with those four fields (ScanRecord).
    template <class Record>
    static TrashLookupItem of(const Record& r) {
        return TrashLookupItem{r.path, r.file, r.parent, r.volumeUUID};
    }
};

// Where the item of an intent went in the Trash; `retry` means the lookup
// could not decide and should be tried again later.
struct TrashSearch {
    std::optional<JournalLocation> location;
    bool retry = false;

    friend bool operator==(const TrashSearch&, const TrashSearch&) = default;
};

// The system calls the lookup makes about volumes; tests replace them.
struct TrashVolumes {
    std::function<Result<std::string, int>(int fd)> mountPointOf;            // empty: MountInfo
    std::function<std::vector<MountedVolume>()> mounted;                     // empty: FSPath::mountedVolumes
    std::function<std::optional<std::string>(const std::string& path)> uuid; // empty: FSPath::volumeUUID
};

struct TrashLookup {
    // The Trash folders in which the item may lie after a move to the Trash:
    // the home Trash first, then the Trash folders of the volume of the
    // folder that held it (found by its mount while that folder is still the
    // same folder, else by the volume identifier among the local mounts).
    static std::vector<std::string> trashDirectories(const TrashLookupItem& item, const EnginePaths& paths,
                                                     const TrashVolumes& volumes = {});

    // Whether the entry `file` is at `path` (true, false, or nothing when the
    // file system did not answer well enough). With `parent`, the folder at
    // the parent path must also be that folder, else the answer is false.
    static std::optional<bool> presence(const FileMetadata& file, const std::string& path,
                                        const std::optional<FileIdentity>& parent);

    // Every entry directly inside the item's Trash folders that is the same
    // entry as the item, with its current snapshot; nothing when a Trash
    // folder could not be read. Missing Trash folders hold nothing, and
    // entries whose names are not UTF-8 (never a move of ours) are passed
    // over.
    static std::optional<std::vector<JournalLocation>>
    trashMatches(const TrashLookupItem& item, const EnginePaths& paths, const TrashVolumes& volumes = {});

    // Where the item of an intent went, for crash recovery. Only a directory
    // or an item whose intent carries its list of preexisting Trash links is
    // searched: without the list a hard link of the same file that was
    // already in the Trash could be taken for the moved item.
    static TrashSearch findInTrash(const TrashLookupItem& item,
                                   const std::optional<std::vector<std::string>>& preexistingTrashLinks,
                                   const EnginePaths& paths, const TrashVolumes& volumes = {});
};

} // namespace bw
