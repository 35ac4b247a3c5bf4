#include "scan/FootprintEntry.hpp"

#include "platform/BlockSharing.hpp"

namespace bw {

FileSizeFacts readFileSize(const std::string& path, const FileMetadata& file) {
    FileSizeFacts facts;
    facts.allocated = file.blocks;
    // An absent answer would leave the file's bytes out of every total, so a
    // sharing state that cannot be read counts as the file's own blocks.
    facts.mayShare = BlockSharing::sharesBlocks(path, file.identity.device, file.identity.inode).value_or(false);
    facts.purgeable = false;
    return facts;
}

FootprintEntry::FootprintEntry(std::string path_, FileMetadata file_, bool size, const FileSizeReader& reader)
    : path(std::move(path_)), file(std::move(file_)) {
    if (!size) {
        mayShare = false;
        return;
    }
    if (!file.isRegular()) {
        allocated = file.blocks;
        mayShare = false;
        return;
    }
    FileSizeFacts facts = reader ? reader(path, file) : readFileSize(path, file);
    allocated = facts.allocated.value_or(file.blocks);
    mayShare = facts.mayShare;
    purgeable = facts.purgeable.value_or(false);
}

} // namespace bw
