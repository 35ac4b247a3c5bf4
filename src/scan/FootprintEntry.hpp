#pragma once
// One walked file or folder with the bytes it occupies. Walks produce lists
// of them; size measurement adds them up (scan/MeasuredItem.hpp). In memory
// only: it has no JSON form.

#include "model/FileMetadata.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace bw {

// What the file system says of a regular file's space; a missing value means
// it did not say.
struct FileSizeFacts {
    std::optional<std::int64_t> allocated;
    std::optional<bool> mayShare;
    std::optional<bool> purgeable;
};

// Reads the size facts of the regular file at a path whose snapshot is given.
using FileSizeReader = std::function<FileSizeFacts(const std::string& path, const FileMetadata& file)>;

// The system reader: the snapshot's allocated blocks, whether any block is
// shared with another file (false on a file system that cannot share blocks;
// absent where one that can did not say, so those bytes count as no one's
// own), never purgeable (Linux has no such state).
FileSizeFacts readFileSize(const std::string& path, const FileMetadata& file);

// readFileSize that asks each device's file system once whether it can share
// blocks at all, so that files on the common file systems that cannot (ext4,
// tmpfs and the like) cost no system call. Make one per walk or scan: the
// answers are kept for the reader's life. Not for concurrent use.
FileSizeReader cachedFileSizeReader();

struct FootprintEntry {
    std::string path;             // as the walk reached it
    FileMetadata file;            // links not followed
    std::int64_t allocated = 0;   // bytes on disk
    std::optional<bool> mayShare; // blocks may be shared with clones; absent: not said
    bool purgeable = false;       // the system may delete it by itself

    FootprintEntry() = default;
    // With `size` false nothing is read: 0 bytes, not shared, not purgeable.
    // With `size` true a regular file is asked with `reader` (readFileSize
    // when empty), falling back on the snapshot's blocks; any other entry
    // takes its snapshot's blocks and is not shared.
    FootprintEntry(std::string path, FileMetadata file, bool size, const FileSizeReader& reader = {});
    // Every field as given.
    FootprintEntry(std::string path, FileMetadata file, std::int64_t allocated, std::optional<bool> mayShare,
                   bool purgeable)
        : path(std::move(path)), file(std::move(file)), allocated(allocated), mayShare(mayShare), purgeable(purgeable) {
    }

    friend bool operator==(const FootprintEntry&, const FootprintEntry&) = default;
};

} // namespace bw
