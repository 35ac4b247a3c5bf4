/*
 * Condenses a walk's entries into a comparable summary. The newest change time is taken over any
 * number of entries, and a second pass fills the other fields only for items within the limit.
 */
#include "scan/ReviewFingerprint.hpp"

#include <algorithm>
#include <tuple>

namespace bw {
namespace {

bool identityLess(const FileIdentity& a, const FileIdentity& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
}

void takeNewest(std::optional<FileMetadata::Timestamp>& newest, const std::optional<FileMetadata::Timestamp>& time) {
    // An absent time never replaces a known one, so the result stays empty only when no entry has
    // a time.
    if (time && (!newest || *time > *newest)) newest = time;
}

} // namespace

FileIdentitySet::FileIdentitySet(std::vector<FileIdentity> identities) : sorted_(std::move(identities)) {
    std::sort(sorted_.begin(), sorted_.end(), identityLess);
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
}

bool FileIdentitySet::contains(const FileIdentity& identity) const {
    // Works only because the constructor sorted with this same order.
    return std::binary_search(sorted_.begin(), sorted_.end(), identity, identityLess);
}

ReviewFingerprint::ReviewFingerprint(std::span<const FootprintEntry> entries)
    : count(static_cast<std::int64_t>(entries.size())) {
    for (const auto& entry : entries) takeNewest(newestCTime, entry.file.ctime);
    // 10,001 entries still get every field; with 10,002 the modification time, bytes and
    // identities stay absent.
    if (count > largeItem) return;

    std::int64_t bytes = 0;
    std::vector<FileIdentity> ids;
    ids.reserve(entries.size());
    for (const auto& entry : entries) {
        takeNewest(newestMTime, entry.file.mtime);
        // Wraps like the signed 64-bit sum it stands for, without undefined behaviour.
        bytes =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(bytes) + static_cast<std::uint64_t>(entry.allocated));
        ids.push_back(entry.file.identity);
    }
    allocated = bytes;
    identities = FileIdentitySet(std::move(ids));
}

} // namespace bw
