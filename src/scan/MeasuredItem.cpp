/*
 * Adds up item sizes so that each file counts once and hard-linked data counts only when all its
 * links are known. Link paths are gathered over all entries first, then the tally walks each
 * footprint, using the link map to judge exclusivity and a shared SeenFiles set to drop repeats.
 */
#include "scan/MeasuredItem.hpp"

#include "model/FSPath.hpp"
#include "platform/Saturating.hpp"

#include <algorithm>

namespace bw {

// Marks the file as seen even when its bytes are not added. With mayShare unset, the entry raises
// the item count but neither byte sum.
bool addToTally(const FootprintEntry& entry, SizeTally& tally, SeenFiles& seen, bool exclusive, bool showShared) {
    if (!seen.insert(entry.file.identity).second) return false;
    tally.items = saturatingAdd(tally.items, 1);
    if (showShared && entry.mayShare == true) tally.mayShare = saturatingAdd(tally.mayShare, entry.allocated);
    if (exclusive && entry.mayShare == false) tally.allocated = saturatingAdd(tally.allocated, entry.allocated);
    return true;
}

void addLinkPaths(LinkMap& links, std::span<const FootprintEntry> entries) {
    for (const auto& entry : entries) {
        if (entry.file.isRegular() && entry.file.links > 1) {
            links[entry.file.identity].insert(FSPath::normalize(entry.path));
        }
    }
}

// A file with 3 links of which 2 are known is not exclusive, as removing those two would free
// nothing.
bool isExclusive(const FootprintEntry& entry, const LinkMap& links) {
    if (!entry.file.isRegular() || entry.file.links < 2) return true;
    auto found = links.find(entry.file.identity);
    const std::size_t paths = found == links.end() ? 0 : found->second.size();
    return static_cast<std::int64_t>(paths) >= entry.file.links;
}

LinkMap MeasuredItem::linkPaths(std::span<const MeasuredItem> items) {
    LinkMap links;
    for (const auto& item : items) addLinkPaths(links, item.footprint);
    return links;
}

LinkMap MeasuredItem::linkPaths(std::span<const FootprintEntry> entries) {
    LinkMap links;
    addLinkPaths(links, entries);
    return links;
}

std::optional<std::string> MeasuredItem::sharedItemPath() const {
    if (record && record->file.isRegular()) return record->path;
    return std::nullopt;
}

SizeTally MeasuredItem::tally(std::span<const FootprintEntry> entries, SeenFiles& seen, const LinkMap& links,
                              const std::optional<std::string>& sharedItemPath, bool excludingPurgeable) {
    SizeTally result;
    for (const auto& entry : entries) {
        // Skipped before the file is marked as seen, so it does not use up the identity.
        if (excludingPurgeable && entry.purgeable) continue;
        const bool showShared = sharedItemPath && entry.path == *sharedItemPath;
        addToTally(entry, result, seen, isExclusive(entry, links), showShared);
    }
    return result;
}

SizeTally MeasuredItem::tally(SeenFiles& seen, const LinkMap& links, bool excludingPurgeable) const {
    return tally(footprint, seen, links, sharedItemPath(), excludingPurgeable);
}

std::vector<ScanItem> MeasuredItem::sizedItems(std::span<const MeasuredItem> items) {
    // The map must cover all items before any tally: a file linked once in A and once in B is
    // exclusive only across both. A, coming first, then gets the bytes and B none.
    const LinkMap links = linkPaths(items);
    SeenFiles seen;
    std::vector<ScanItem> result;
    result.reserve(items.size());
    for (const auto& measured : items) {
        ScanItem item = measured.item;
        item.size = measured.tally(seen, links, false);
        result.push_back(std::move(item));
    }
    return result;
}

} // namespace bw
