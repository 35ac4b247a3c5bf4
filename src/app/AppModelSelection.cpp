// Installed scans, the lookup maps derived from them, the selection and its
// measurement, and the readouts of the overview and the menu bar.

#include "app/AppModel.hpp"
#include "engine/LiveOperations.hpp"
#include "platform/Saturating.hpp"

#include <algorithm>

namespace bw {

namespace {

// Keeps the installed scans, the item maps built from them and the selection in step. installScans
// compares new scans with the old, rebuilds the maps of the spots that differ and hands the
// surviving ids to updateSelection, as the two toggles do with theirs. updateSelection filters ids
// against eligibleItems_, so the maps must be current before it runs; it then builds the selection
// and, with a live engine, starts measuring it. The readouts return no value where a number would
// mislead.
SpotClass effectiveClass(const SpotInfo& spot, const ScanItem& item) {
    return item.spotClassOverride.value_or(spot.spotClass);
}

// Returns a reference into the disk status, valid until that status is replaced. The static empty
// list gives the missing case something to refer to after the call.
const std::vector<ClassTotal>& classRows(const std::optional<DiskStatus>& disk) {
    static const std::vector<ClassTotal> none;
    if (!disk || !disk->overview) return none;
    return disk->overview->reclaimableByClass;
}

const ClassTotal* firstRow(const std::vector<ClassTotal>& rows, SpotClass spotClass) {
    auto found = std::find_if(rows.begin(), rows.end(), [&](const ClassTotal& r) { return r.spotClass == spotClass; });
    return found == rows.end() ? nullptr : &*found;
}

} // namespace

void AppModel::installScans(ScanMap scans) {
    if (scans == scans_) return;

    std::set<std::string> all;
    for (const auto& entry : scans_) all.insert(entry.first);
    for (const auto& entry : scans) all.insert(entry.first);
    std::set<std::string> changed;
    std::set<std::string> replaced;
    // Sorts the spots into two groups. One whose scan differs in any way is changed; it is also
    // replaced if its scan appeared, vanished or has another scanID. A scan with the same scanID
    // but one item fewer is changed only.
    for (const std::string& spotID : all) {
        auto before = scans_.find(spotID);
        auto after = scans.find(spotID);
        const SpotScan* old = before == scans_.end() ? nullptr : &before->second;
        const SpotScan* fresh = after == scans.end() ? nullptr : &after->second;
        if (old && fresh && *old == *fresh) continue;
        changed.insert(spotID);
        if (!old || !fresh || old->scanID != fresh->scanID) replaced.insert(spotID);
    }

    // A replaced scan loses its selected items, even if the new scan lists the same ids. Where the
    // scan merely changed, the ids stay and updateSelection drops those no longer eligible.
    TextSet retained = selectedIDs_;
    for (const std::string& spotID : replaced) {
        auto before = scans_.find(spotID);
        if (before == scans_.end()) continue;
        for (const ScanItem& item : before->second.items) retained.erase(item.id);
    }
    // All old entries go before any new one is added. In a single loop, an item id that moved from
    // one changed spot to another could be erased again after it was added.
    for (const std::string& spotID : changed) {
        auto before = scans_.find(spotID);
        if (before == scans_.end()) continue;
        for (const ScanItem& item : before->second.items) {
            itemSpotIDs_.erase(item.id);
            eligibleItems_.erase(item.id);
        }
    }
    // Walks spots_, so the spot list has to be set before the scans; a scan of an unlisted spot
    // gets no map entries. A listed spot whose scan vanished gets empty lists.
    for (const SpotInfo& spot : spots_) {
        if (!changed.contains(spot.id)) continue;
        std::vector<ScanItem> sorted;
        if (auto fresh = scans.find(spot.id); fresh != scans.end()) sorted = fresh->second.items;
        ListRules::sortForDisplay(sorted);
        TextSet regenerable;
        for (const ScanItem& item : sorted) {
            itemSpotIDs_[item.id] = spot.id;
            if (!CleanupSelection::eligible(spot, item)) continue;
            eligibleItems_[item.id] = item;
            // Both classes must agree. An item overridden to review inside a regenerable spot is
            // left out, and so is an item overridden to regenerable inside a review spot.
            if (spot.spotClass == SpotClass::regenerable && effectiveClass(spot, item) == SpotClass::regenerable) {
                regenerable.insert(item.id);
            }
        }
        sortedItems_[spot.id] = std::move(sorted);
        regenerableItemsBySpot_[spot.id] = std::move(regenerable);
    }

    // Asks for a refresh because the items behind unchanged ids may be new. scans_ is replaced
    // last, since the loops above read the old scans from it.
    updateSelection(std::move(retained), true);
    setScans(std::move(scans));
}

// Ids that are not eligible are dropped without a message. With refresh false an unchanged set
// ends here; with refresh true it is rebuilt and measured again, unless it is empty.
void AppModel::updateSelection(TextSet ids, bool refresh) {
    TextSet next;
    for (const std::string& id : ids) {
        if (eligibleItems_.contains(id)) next.insert(id);
    }
    if (next == selectedIDs_ && !(refresh && !next.empty())) return;
    selectedIDs_ = next;

    CleanupSelection::ItemsBySpot itemsBySpot;
    for (const std::string& id : next) { // ascending text order
        auto spot = itemSpotIDs_.find(id);
        auto item = eligibleItems_.find(id);
        if (spot == itemSpotIDs_.end() || item == eligibleItems_.end()) continue;
        itemsBySpot[spot->second].push_back(item->second);
    }
    setSelection(CleanupSelection(std::move(itemsBySpot)));
    // The old measurement belongs to the old selection. Until a new one arrives the live readouts
    // give no figure.
    setSelectionMeasuredBySpot(std::nullopt);

    if (selectionSizeTask_) selectionSizeTask_->cancel();
    selectionSizeTask_.reset();
    if (!live_ || next.empty()) return;

    auto task = std::make_shared<ModelTask>(events_);
    selectionSizeTask_ = task;
    std::vector<std::string> spotIDs = selection_.spotIDs;
    LiveOperations* live = live_;
    auto keep = engine_; // the engine outlives the call
    auto measure = [live, keep, next, spotIDs] { return live->selectionSizes(next, spotIDs); };
    task->call<std::optional<SpotBytes>>(this, std::move(measure),
                                         [this, task, next](Result<std::optional<SpotBytes>, TaskCancelled> answer) {
                                             // Comparing the ids is not enough: after a refresh
                                             // the same ids can stand for new items, and then it
                                             // is the cancelled task that marks the old answer as
                                             // outdated.
                                             if (!answer || task->cancelled() || selectedIDs_ != next) return;
                                             if (selectionSizeTask_ == task) selectionSizeTask_.reset();
                                             setSelectionMeasuredBySpot(std::move(*answer));
                                         });
}

// Adding needs an item known from a scan and a plan kind that fits the selection; removing needs
// neither.
void AppModel::setSelected(const std::string& itemID, bool selected) {
    TextSet ids = selectedIDs_;
    if (selected) {
        auto spot = itemSpotIDs_.find(itemID);
        if (spot == itemSpotIDs_.end()) return;
        if (!canAddSelection(CleanupSelection::kind(spot->second))) return;
        ids.insert(itemID);
    } else {
        ids.erase(itemID);
    }
    updateSelection(std::move(ids), false);
}

// A selection without a kind accepts either one. A refusal also sets the error message, so this is
// meant for an actual attempt to add and not as a plain query.
bool AppModel::canAddSelection(PlanKind kind) {
    std::optional<PlanKind> current = selection_.kind();
    if (current && *current != kind) {
        setErrorMessage(std::string(mixedKinds));
        return false;
    }
    return true;
}

// Selects what is missing, or clears the group if it is complete: with two of three selected the
// third is added, with all three selected all are removed. An empty group counts as complete, so
// nothing changes and no message appears.
void AppModel::toggleRegenerableItems(const std::string& spotID) {
    auto entry = regenerableItemsBySpot_.find(spotID);
    if (entry == regenerableItemsBySpot_.end()) return;
    const TextSet& regen = entry->second;
    bool allSelected =
        std::all_of(regen.begin(), regen.end(), [&](const std::string& id) { return selectedIDs_.contains(id); });
    if (!allSelected && !canAddSelection(PlanKind::standard)) return;
    TextSet ids = selectedIDs_;
    for (const std::string& id : regen) {
        if (allSelected) {
            ids.erase(id);
        } else {
            ids.insert(id);
        }
    }
    updateSelection(std::move(ids), false);
}

// Without a live engine this is the selection's own upper figure. With one it is the measured sum,
// held at the limit of the type instead of wrapping, and no value while the measurement is
// pending.
std::optional<std::int64_t> AppModel::displayedSelectionBytes() const {
    if (!live_) return selection_.upTo;
    if (!selectionMeasuredBySpot_) return std::nullopt;
    std::int64_t sum = 0;
    for (const auto& entry : *selectionMeasuredBySpot_) sum = saturatingAdd(sum, entry.second);
    return sum;
}

// No value means either that nothing is measured yet or that the spot is not in the map.
std::optional<std::int64_t> AppModel::displayedSelectionBytes(const std::string& spotID) const {
    const SpotBytes* bytes =
        live_ ? (selectionMeasuredBySpot_ ? &*selectionMeasuredBySpot_ : nullptr) : &selection_.bytesBySpot;
    if (!bytes) return std::nullopt;
    auto found = bytes->find(spotID);
    if (found == bytes->end()) return std::nullopt;
    return found->second;
}

bool AppModel::hasScan() const { return disk_ && disk_->lastScanAt.has_value(); }

std::optional<std::int64_t> AppModel::reclaimable() const {
    if (!hasScan()) return std::nullopt;
    // While cleanup is blocked (settings that cannot be read) the engine lets
    // no item be selected, so its totals of what could be cleaned count 0 B
    // however much the scan found that rebuilds itself: no figure then.
    if (!settings_.cleanupPolicyAvailable()) return std::nullopt;
    if (const ClassTotal* row = firstRow(classRows(disk_), SpotClass::regenerable)) {
        // A partial zero says only that nothing was found so far, so it gives no figure; a partial
        // 300 is returned as 300.
        if (row->partial && row->tally.allocated == 0) return std::nullopt;
        return row->tally.allocated;
    }
    // Without a row, zero is a real answer only if the scan was complete.
    if (partial()) return std::nullopt;
    return 0;
}

// Unlike reclaimable, a missing row gives no value rather than zero, and neither the cleanup
// policy nor partial totals are considered.
std::optional<std::int64_t> AppModel::reviewBytes() const {
    if (!hasScan()) return std::nullopt;
    if (const ClassTotal* row = firstRow(classRows(disk_), SpotClass::review)) return row->tally.allocated;
    return std::nullopt;
}

bool AppModel::partial() const {
    if (!hasScan()) return false;
    // A spot without a scan makes the whole picture partial: nine scans for ten spots are enough
    // for true.
    if (scans_.size() < spots_.size()) return true;
    for (const auto& entry : scans_) {
        if (!entry.second.coverage.complete) return true;
    }
    const auto& rows = classRows(disk_);
    return std::any_of(rows.begin(), rows.end(), [](const ClassTotal& r) { return r.partial; });
}

// Adds up the counts of one reason over all spots: 2 in one and 3 in another give a single row of
// 5.
std::vector<SkipCount> AppModel::skips() const {
    std::map<SkipReason, std::int64_t> sums; // ordered by the reasons' declaration
    for (const auto& entry : scans_) {
        for (const SkipCount& skipped : entry.second.coverage.skipped) {
            sums[skipped.reason] = saturatingAdd(sums[skipped.reason], skipped.count);
        }
    }
    std::vector<SkipCount> counts;
    for (const auto& [reason, count] : sums) counts.push_back(SkipCount{reason, count});
    return counts;
}

// Joins two separate ages: the volume sample's, kept by updateVolumeAge, and the scan's, as the
// engine reports it.
bool AppModel::stale() const {
    if (sampleStale_) return true;
    return disk_ && disk_->overview && disk_->overview->scanStale;
}

} // namespace bw
