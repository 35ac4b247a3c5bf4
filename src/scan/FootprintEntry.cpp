#include "scan/FootprintEntry.hpp"

#include "platform/BlockSharing.hpp"

#include <memory>
#include <unordered_map>

namespace bw {

FileSizeFacts readFileSize(const std::string& path, const FileMetadata& file) {
    FileSizeFacts facts;
    facts.allocated = file.blocks;
    // Absent when the file system can share blocks and did not say whether
    // this file does: its bytes then count as no one's own, so a clone's
    // bytes are never offered as space to gain.
    facts.mayShare = BlockSharing::sharesBlocks(path, file.identity.device, file.identity.inode);
    facts.purgeable = false;
    return facts;
}

FileSizeReader cachedFileSizeReader() {
    auto canShare = std::make_shared<std::unordered_map<std::uint64_t, bool>>();
    return [canShare](const std::string& path, const FileMetadata& file) {
        FileSizeFacts facts;
        facts.allocated = file.blocks;
        facts.purgeable = false;
        const std::uint64_t device = file.identity.device;
        auto known = canShare->find(device);
        if (known == canShare->end()) {
            // An unreadable answer is not kept: the next file of the device asks again.
            auto answer = BlockSharing::fileSystemCanShare(path);
            if (answer) known = canShare->emplace(device, *answer).first;
        }
        if (known != canShare->end() && !known->second) {
            facts.mayShare = false;
        } else {
            auto shared = known != canShare->end() ? BlockSharing::extentsShared(path, device, file.identity.inode)
                                                   : BlockSharing::sharesBlocks(path, device, file.identity.inode);
            facts.mayShare = shared;
        }
        return facts;
    };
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
