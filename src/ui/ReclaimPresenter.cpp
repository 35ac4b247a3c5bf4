/*
 * Turns scan results and the current selection into the wording and switch states of a cleanup
 * list: group headings, size texts, checkboxes, item rows and the bar below. The functions keep no
 * state between calls and work from their arguments, so the caller has to ask again after a scan
 * or a tick changes something. An optional left empty in a result means there is nothing to show
 * in that place. Missing or partial measurements get wording of their own, so that they do not
 * read as zero.
 */
#include "ui/ReclaimPresenter.hpp"

#include "app/CleanupSelection.hpp"
#include "app/Display.hpp"

#include <algorithm>

namespace bw::Reclaim {

const std::vector<SpotGroup>& groupOrder() {
    static const std::vector<SpotGroup> order{SpotGroup::files, SpotGroup::apps, SpotGroup::system,
                                              SpotGroup::developer, SpotGroup::devAndICloud};
    return order;
}

// Only the last group varies: one spot with an "icloud." id is enough for the iCloud caption. With
// none, or with an empty list, the heading becomes "Coding tools".
GroupHead groupHead(SpotGroup group, const std::vector<const SpotInfo*>& spots) {
    GroupHead out{Display::spotGroup(group), std::nullopt};
    if (group != SpotGroup::devAndICloud) return out;
    const bool cloud =
        std::any_of(spots.begin(), spots.end(), [](const SpotInfo* spot) { return spot->id.starts_with("icloud."); });
    if (cloud) {
        out.caption = icloudCaption;
    } else {
        out.heading = "Coding tools";
    }
    return out;
}

// The order of the checks matters: local snapshots get their fixed text even without a scan, and
// the null check has to precede every use of `scan`.
std::string spotSizeText(const SpotInfo& spot, const SpotScan* scan) {
    if (spot.id == "snapshots.local") return "Size not reported";
    if (!scan) return "Not scanned";
    // Counted in items, not bytes. Zero items means "None found" only after a complete scan; after
    // a partial one the number is unknown.
    if (spot.id == "icloud.gitevicted") {
        const auto n = static_cast<std::int64_t>(scan->items.size());
        if (scan->coverage.complete) return n == 0 ? "None found" : Display::itemCount(n);
        return n == 0 ? "Unknown (partial)" : Display::itemCount(n) + " (partial)";
    }
    // For these two classes, a complete scan that counted nothing is worded as an unavailable size
    // instead of a size of zero.
    if (scan->tally.items == 0 && scan->coverage.complete && scan->tally.allocated == 0 &&
        (spot.spotClass == SpotClass::owner || spot.spotClass == SpotClass::report))
        return "Size unavailable";
    return Display::size(scan->tally, !scan->coverage.complete);
}

// Only absolute paths count as project folders, so an empty list or one holding just "~/code"
// still gives true for these two spots.
bool needsProjectFolders(const std::string& spotID, const std::vector<std::string>& projectRoots) {
    if (spotID != "dev.buildfolders" && spotID != "dev.worktrees") return false;
    return std::none_of(projectRoots.begin(), projectRoots.end(),
                        [](const std::string& root) { return root.starts_with('/'); });
}

// Of three regenerable ids, three selected give {true, false}, two give {false, true} and none
// gives {false, false}. Selected ids outside the set are not counted, and an empty set gets no
// checkbox.
std::optional<CheckboxState> spotCheckbox(const std::set<std::string>& regenerable,
                                          const std::set<std::string>& selected) {
    if (regenerable.empty()) return std::nullopt;
    const auto chosen = static_cast<std::size_t>(std::count_if(
        regenerable.begin(), regenerable.end(), [&](const std::string& id) { return selected.count(id); }));
    if (chosen == regenerable.size()) return CheckboxState{true, false};
    return CheckboxState{false, chosen > 0};
}

std::optional<std::string> spotSelectionLine(std::size_t n, std::optional<std::int64_t> bytes) {
    if (n == 0) return std::nullopt;
    if (bytes) return "Up to " + Display::bytes(*bytes) + " selected";
    return Display::itemCount(static_cast<std::int64_t>(n)) + " selected";
}

// Returns indexes into `scans`, so the order is kept. A spot without a scan is not taken as empty
// and stays listed. Empties are counted even while shown, which keeps the "Hide" button: five
// scans with two empty list three and offer "Show 2 empty locations".
GroupListing listGroup(const std::vector<const SpotScan*>& scans, bool showingEmpty) {
    GroupListing out;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const bool empty = scans[i] && scans[i]->isMeasuredEmpty();
        if (empty) ++out.empty;
        if (!empty || showingEmpty) out.listed.push_back(i);
    }
    if (out.empty > 0)
        out.button = std::string(showingEmpty ? "Hide" : "Show") + " " + std::to_string(out.empty) + " empty " +
                     (out.empty == 1 ? "location" : "locations");
    return out;
}

BottomBar bottomBar(std::size_t items, std::optional<std::int64_t> bytes, std::optional<PlanKind> kind, bool busy,
                    bool scanning) {
    BottomBar out;
    // Work in progress disables the button but leaves it prominent, since prominence depends on
    // the selection alone.
    out.moveEnabled = items > 0 && !busy && !scanning;
    out.moveProminent = items > 0;
    if (items == 0) {
        out.headline = "Tick items above to move them to the Trash.";
        return out;
    }
    const std::string count = Display::itemCount(static_cast<std::int64_t>(items));
    // Without a byte total the headline falls back to the count, which the line below then
    // repeats.
    out.headline = bytes ? "Up to " + Display::bytes(*bytes) + " selected" : count + " selected";
    out.countLine = count + (kind == PlanKind::icloudShared ? " in iCloud Drive" : "");
    return out;
}

ItemListing listItems(std::size_t count, bool fullList) {
    const std::size_t limit = fullList ? count : previewLimit;
    ItemListing out;
    out.listed = std::min(limit, count);
    // A count equal to the limit is already listed in full and gets no button.
    if (limit < count) out.showAll = "Show all " + std::to_string(count);
    return out;
}

ItemRow itemRow(const SpotInfo& spot, const ScanItem& item) {
    const bool eligible = CleanupSelection::eligible(spot, item);
    const bool classWithBox = spot.spotClass == SpotClass::review || spot.spotClass == SpotClass::regenerable;
    ItemRow row;
    // Items of these two classes keep a visible but disabled box when they are not eligible; in
    // other classes the box is left out.
    row.checkbox = eligible || classWithBox;
    row.checkboxEnabled = eligible;
    row.dimmed = item.veto.has_value();
    row.conflictCopy = item.conflict.has_value();
    // An absent incomplete flag is treated like false: the comparison with true holds only for a
    // flag that is set.
    if (item.notDownloadedBytes)
        row.notDownloaded = "and " + Display::bytes(*item.notDownloadedBytes) + " not downloaded" +
                            (item.notDownloadedSizeIncomplete == true ? " (partial)" : "");
    else if (item.notDownloadedSizeIncomplete == true)
        row.notDownloaded = "Some items are not downloaded. Size unknown.";
    row.showInFolder = spot.id.starts_with("icloud.") && spot.group == SpotGroup::devAndICloud && !row.conflictCopy;
    // A command equal to the spot's own is not repeated on the row.
    if (item.ownerCommand && item.ownerCommand != spot.ownerCommand) row.command = item.ownerCommand;
    // A conflict copy vetoed as notSelectable skips that reason, but can still get the general
    // wording below if its class has a box.
    if (item.veto && !(row.conflictCopy && *item.veto == SkipReason::notSelectable))
        row.explanation = Display::reason(*item.veto);
    else if (!eligible && classWithBox) row.explanation = "Cannot be selected";
    if (item.spotClassOverride) row.badge = Display::spotBadge(spot, item.spotClassOverride);
    if (!row.conflictCopy && spot.id != "icloud.gitevicted") {
        // Missing coverage alone does not make a size partial; incomplete coverage or an access
        // veto does, because part of the item may then be unmeasured.
        const bool partial = (item.coverage && !item.coverage->complete) || item.veto == SkipReason::accessDenied ||
                             item.veto == SkipReason::needsFullDiskAccess;
        row.size = Display::size(item.size, partial);
    }
    if (item.size.mayShare > 0)
        row.sizeHelp = "Up to " + Display::bytes(item.size.mayShare) + " is shared with copies of the same files.";
    return row;
}

std::string skipLine(const SkipCount& skip) {
    return Display::reason(skip.reason) + " (" + std::to_string(skip.count) + ")";
}

} // namespace bw::Reclaim
