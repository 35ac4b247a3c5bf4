#pragma once
// The two disk checks of a put back that need nothing but a scan record or a
// Trash snapshot: whether an item's scan-time place is free (what the history
// offers), and whether the item in the Trash is still the very entry that was
// moved, unchanged since it was last looked at. Folders are opened without
// following a symbolic link at any level; names are examined relative to the
// open folder without following a final link.

#include "model/EngineError.hpp"
#include "model/FileIdentity.hpp"
#include "model/FileMetadata.hpp"
#include "platform/Result.hpp"
#include "scan/ScanRecord.hpp"

#include <optional>
#include <string>

namespace bw {

// True when the folder that held the item at scan time is still that folder
// and nothing there has the item's name. Any answer the disk cannot give
// (the folder gone or unreadable, the name unexaminable) is false.
bool canRestore(const ScanRecord& record);

// Passes when `file` is still at `path` inside the folder `parent` and a
// fresh no-follow stat of `path` has the change time `ctime` (absent equals
// only absent); otherwise actionNotAllowed "The Trash item changed.".
Result<void, EngineError> requireRestoreIdentity(const FileMetadata& file, const std::string& path,
                                                 const FileIdentity& parent,
                                                 const std::optional<FileMetadata::Timestamp>& ctime);

} // namespace bw
