#pragma once
// Size measurement: the walked entries of measured items become the size
// tallies shown to the user and to agents, under three rules:
//   - a file counts once, by its identity, however many items, paths or spots
//     reach it (`SeenFiles`);
//   - a file with several hard links counts its bytes only when every one of
//     its links lies among the measured entries (`LinkMap`);
//   - a file whose blocks may be shared with clones counts its bytes only as
//     may-share bytes, and only when it is itself the item; a file whose
//     sharing state is unknown counts in the file count alone.
// Nothing here touches the disk.

#include "model/FileIdentity.hpp"
#include "model/SpotScan.hpp"
#include "scan/FootprintEntry.hpp"
#include "scan/ScanRecord.hpp"

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bw {

// The files already counted in one view or sizing.
using SeenFiles = std::unordered_set<FileIdentity>;
// For every regular file met with more than one link: the normal forms of the
// paths at which the measurement met it.
using LinkMap = std::unordered_map<FileIdentity, std::unordered_set<std::string>>;

// The tally step for one entry: counts it unless `seen` already holds its
// identity. `exclusive`: its bytes are freed by the move (hard-link rule);
// `showShared`: it is the item itself, so shared bytes show as may-share.
// Answers whether the entry was counted.
bool addToTally(const FootprintEntry& entry, SizeTally& tally, SeenFiles& seen, bool exclusive, bool showShared);

// Adds the multi-link regular files of `entries` to `links`.
void addLinkPaths(LinkMap& links, std::span<const FootprintEntry> entries);

// False for a regular file with 2 or more links of which fewer paths are in
// `links` than its link count.
bool isExclusive(const FootprintEntry& entry, const LinkMap& links);

struct MeasuredItem {
    ScanItem item;                    // its size is replaced by the views
    std::optional<ScanRecord> record; // when the measurement made one
    std::vector<FootprintEntry> footprint;

    // The link map over the footprints of all items.
    static LinkMap linkPaths(std::span<const MeasuredItem> items);
    static LinkMap linkPaths(std::span<const FootprintEntry> entries);

    // The record's path when the item is a single regular file, else nothing.
    std::optional<std::string> sharedItemPath() const;

    // This item's footprint tallied against `seen` (changed in place).
    SizeTally tally(SeenFiles& seen, const LinkMap& links, bool excludingPurgeable) const;
    static SizeTally tally(std::span<const FootprintEntry> entries, SeenFiles& seen, const LinkMap& links,
                           const std::optional<std::string>& sharedItemPath, bool excludingPurgeable);

    // The items' ScanItems sized as one set: a file counted by an earlier item
    // adds nothing to a later one (purgeable files counted).
    static std::vector<ScanItem> sizedItems(std::span<const MeasuredItem> items);

    friend bool operator==(const MeasuredItem&, const MeasuredItem&) = default;
};

} // namespace bw
