/*
 * Answers two questions about putting an item back by comparing what is on disk now with
 * identities saved earlier. The second check builds on TrashLookup::presence and adds a
 * change-time test.
 */
#include "cleanup/RestoreChecks.hpp"

#include "cleanup/TrashLookup.hpp"
#include "model/FSPath.hpp"

#include <cerrno>

namespace bw {

bool canRestore(const ScanRecord& record) {
    auto folder = FSPath::openDirectory(FSPath::parent(record.path));
    if (!folder) return false;
    auto meta = FileMetadata::of(folder->get());
    if (!meta || meta->identity != record.parent) return false;
    const std::string name = FSPath::name(record.path);
    if (name.empty()) return false;
    auto entry = FileMetadata::at(name, folder->get());
    // Only ENOENT proves the name is free; another error, such as EACCES, leaves it unknown and
    // counts as no.
    return !entry && entry.error() == ENOENT;
}

Result<void, EngineError> requireRestoreIdentity(const FileMetadata& file, const std::string& path,
                                                 const FileIdentity& parent,
                                                 const std::optional<FileMetadata::Timestamp>& ctime) {
    const auto changed = [] { return fail(EngineError::actionNotAllowed("The Trash item changed.")); };
    if (TrashLookup::presence(file, path, parent) != std::optional<bool>(true)) return changed();
    auto fresh = FileMetadata::at(path);
    // A failed stat leaves this empty, so the item is refused whenever ctime holds a value.
    const std::optional<FileMetadata::Timestamp> now = fresh ? fresh->ctime : std::nullopt;
    if (now != ctime) return changed();
    return {};
}

} // namespace bw
