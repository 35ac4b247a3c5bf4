// The stored scans: storing a batch, the marks of a cleanup, freshness, the
// per-spot views, the sizes per class and the sizes of a selection. Every file counts once: one set of counted
// identities and one link map per call, walked in spot priority order, so a
// file that two spots reach counts in the first of them. The Trash is
// measured apart and never decides freshness.

#include "engine/ScanStore.hpp"

#include "engine/PlanBook.hpp"
#include "platform/Saturating.hpp"
#include "spots/LiveSpots.hpp"
#include "spots/SpotCatalog.hpp"

#include <unordered_set>

namespace bw {

namespace {

// A stored scan older than this no longer counts as current.
constexpr double currentSeconds = 600;

// The per-class entries of one totals call, listed in class order.
struct ClassTotals {
    std::map<SpotClass, ClassTotal> entries;

    // Creates the class's entry on first use, so a class is listed even if it only received a
    // partial mark and no size. References stay valid while other classes are added, as map
    // insertion does not move entries.
    ClassTotal& at(SpotClass c) {
        auto [it, added] = entries.try_emplace(c);
        if (added) it->second.spotClass = c;
        return it->second;
    }
    std::vector<ClassTotal> list() const {
        std::vector<ClassTotal> out;
        for (const auto& [c, total] : entries) out.push_back(total); // SpotClass order is class order
        return out;
    }
};

} // namespace

ScanStore::ScanStore(std::shared_ptr<const EngineServices> services) : services_(std::move(services)) {}

Result<std::vector<SpotDefinition>, EngineError>
ScanStore::definitions(const std::optional<std::vector<std::string>>& spotIDs, const EnginePaths* offeredOn) {
    if (!spotIDs) return offeredOn ? LiveSpots::catalog(*offeredOn) : SpotCatalog::catalog();
    std::vector<SpotDefinition> out;
    std::unordered_set<std::string> taken;
    for (const std::string& id : *spotIDs) {
        // Repeats are dropped before the lookup: a, b, a gives a, b. An empty list gives an empty
        // result, not the whole catalog.
        if (!taken.insert(id).second) continue;
        const SpotDefinition* definition = offeredOn ? LiveSpots::find(id, *offeredOn) : SpotCatalog::find(id);
        if (!definition) return fail(EngineError::unknownSpot(id));
        out.push_back(*definition);
    }
    return out;
}

void ScanStore::cleanupChanged(const std::string& spotID) {
    // Added as unsigned because signed overflow is undefined in C++.
    cleanupGeneration_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(cleanupGeneration_) + 1);
    for (const auto& [id, spot] : scans_) dirtySpots_.insert(id);
    // The given spot and the Trash are marked even when they have no stored scan. A mark lasts
    // until storeScans receives a measurement of that spot.
    dirtySpots_.insert(spotID);
    dirtySpots_.insert(std::string(trashSpotID));
}

void ScanStore::storeScans(const ScanBatch& batch, const std::string& policy) {
    // The measurement, its fingerprint and the dirty mark change together; a measurement left with
    // an old fingerprint would be judged against the wrong settings.
    for (const MeasuredSpot& spot : batch.spots) {
        scans_[spot.id] = spot;
        scanVersions_[spot.id] = policy;
        dirtySpots_.erase(spot.id);
    }
    // All views are rebuilt, not just the batch's: a file shared between spots counts in one of
    // them, so a new measurement can change the sizes of a spot the batch lacks.
    rendered_ = views({});
}

void ScanStore::storeHome(const ScanBatch& batch) {
    // Without a map in the batch, the earlier map keeps its own coverage and date; the three are
    // replaced only together.
    if (!batch.home) return;
    home_ = *batch.home;
    homeCoverage_ = batch.homeCoverage;
    homeSampledAt_ = batch.homeSampledAt;
}

// Answers from the views, so a dirty or outdated spot still returns its last scan, and a stored
// spot the catalog lacks returns nothing.
std::optional<SpotScan> ScanStore::lastScanNow(const std::string& spotID) const {
    auto found = rendered_.find(spotID);
    if (found == rendered_.end()) return std::nullopt;
    return found->second;
}

bool ScanStore::isCurrent(const MeasuredSpot& spot, Date now, const std::string& policy) const {
    if (dirtySpots_.contains(spot.id)) return false;
    // A scan dated in the future, as after the clock was set back, does not count. At the other
    // end, an age of 599 seconds is current and 600 is not.
    if (now < spot.date) return false;
    if (now.secondsSince(spot.date) >= currentSeconds) return false;
    auto version = scanVersions_.find(spot.id);
    return version != scanVersions_.end() && version->second == policy;
}

bool ScanStore::stale(Date now) const {
    std::optional<std::string> policy;
    for (const auto& [id, spot] : scans_) {
        if (id == trashSpotID) continue;
        // Settings are read at most once per call, and not at all when nothing but the Trash is
        // stored. An empty store is not stale.
        if (!policy) policy = StoredPlan::version(services_->readSettings());
        if (!isCurrent(spot, now, *policy)) return true;
    }
    return false;
}

std::optional<Date> ScanStore::lastMeasuredScan() const {
    std::optional<Date> last;
    for (const auto& [id, spot] : scans_) {
        if (id == trashSpotID) continue;
        if (!last || *last < spot.date) last = spot.date;
    }
    return last;
}

std::map<std::string, SpotScan> ScanStore::views(const std::map<std::string, MeasuredSpot>& overriding) const {
    // The pointers only have to last for this call, since the views are returned as values.
    std::map<std::string, const MeasuredSpot*> pointers;
    for (const auto& [id, spot] : overriding) pointers.emplace(id, &spot);
    return viewsOver(pointers);
}

std::map<std::string, SpotScan>
ScanStore::viewsOver(const std::map<std::string, const MeasuredSpot*>& overriding) const {
    std::map<std::string, const MeasuredSpot*> merged;
    for (const auto& [id, spot] : scans_) merged[id] = &spot;
    for (const auto& [id, spot] : overriding) merged[id] = spot;

    // The links of all spots are gathered before the first view is made, so sizing an early spot
    // already takes account of paths that lie in a later one. The entry count is summed alongside
    // to size the seen set in advance.
    LinkMap links;
    std::size_t entries = 0;
    for (const auto& [id, spot] : merged) {
        if (id == trashSpotID) continue;
        for (const MeasuredItem& item : spot->items) {
            addLinkPaths(links, item.footprint);
            entries += item.footprint.size();
        }
    }
    SeenFiles seen;
    seen.reserve(entries);

    std::map<std::string, SpotScan> result;
    for (const SpotDefinition& d : SpotCatalog::byPriority()) {
        auto found = merged.find(d.info.id);
        if (found == merged.end()) continue;
        const MeasuredSpot& spot = *found->second;
        // With its own seen set and link map, the Trash neither takes a file away from another
        // spot nor loses one to it.
        if (d.info.id == trashSpotID) {
            SeenFiles trashSeen;
            result.emplace(d.info.id, spot.view(trashSeen, MeasuredItem::linkPaths(spot.items)));
        } else {
            result.emplace(d.info.id, spot.view(seen, links));
        }
    }
    return result;
}

// Works in two passes: the first finds which spots lack a current, complete scan and marks their
// classes partial, the second adds the sizes. The first pass also creates the entries, so a class
// with no scanned items is still listed with nothing added.
std::vector<ClassTotal> ScanStore::totals(bool reclaimable, const std::map<std::string, SpotScan>& views) const {
    const Date now = services_->now();
    const std::string policy = StoredPlan::version(services_->readSettings());
    ClassTotals classes;
    std::set<std::string> incomplete;

    for (const SpotDefinition& d : SpotCatalog::catalog()) {
        // A spot not offered on this machine cannot make its class partial.
        if (!LiveSpots::offered(d, services_->paths)) continue;
        const std::string& id = d.info.id;
        const SpotClass c = d.info.spotClass;
        if (reclaimable && (c == SpotClass::owner || c == SpotClass::report || id == trashSpotID)) continue;
        auto stored = scans_.find(id);
        const bool complete =
            stored != scans_.end() && isCurrent(stored->second, now, policy) && stored->second.coverage.complete;
        if (!complete) incomplete.insert(id);
        // The mark is only ever added, so one complete spot does not clear what an incomplete one
        // in the same class has set.
        classes.at(c).partial |= !complete;
        // Their items may be shown under review.
        if (id == "app.caches" || id == "xcode.devicesupport") classes.at(SpotClass::review).partial |= !complete;
    }

    const auto& byID = SpotCatalog::byID();
    if (reclaimable) {
        std::vector<const MeasuredItem*> items;
        for (const SpotDefinition& d : SpotCatalog::byPriority()) {
            // Dirty spots add no sizes. A scan that is merely too old or was made under other
            // settings still does, and its class is shown as partial.
            if (dirtySpots_.contains(d.info.id) || d.planKind() == PlanKind::icloudShared) continue;
            auto stored = scans_.find(d.info.id);
            if (stored == scans_.end()) continue;
            for (const MeasuredItem& item : stored->second.items) {
                if (item.item.selectable) items.push_back(&item);
            }
        }
        // Built from the collected items alone, so the tally knows only links between items that
        // could be selected.
        LinkMap links;
        std::size_t entries = 0;
        for (const MeasuredItem* item : items) {
            addLinkPaths(links, item->footprint);
            entries += item->footprint.size();
        }
        SeenFiles seen;
        seen.reserve(entries);
        for (const MeasuredItem* item : items) {
            if (!item->record) continue;
            auto spot = byID.find(item->record->spotID);
            if (spot == byID.end()) continue;
            const SpotClass c = item->item.spotClassOverride.value_or(spot->second.info.spotClass);
            ClassTotal& total = classes.at(c);
            total.tally.add(item->tally(seen, links, c == SpotClass::regenerable));
            // The mark follows the item into its overriding class: an item of an incomplete
            // regenerable spot shown under review makes review partial too.
            total.partial |= incomplete.contains(item->record->spotID);
        }
    } else {
        // The views have already counted shared files once, so their sizes are added as they
        // stand.
        for (const auto& [id, view] : views) {
            auto spot = byID.find(id);
            if (spot == byID.end()) continue;
            const bool partial = incomplete.contains(id);
            for (const ScanItem& item : view.items) {
                ClassTotal& total = classes.at(item.spotClassOverride.value_or(spot->second.info.spotClass));
                total.tally.add(item.size);
                total.partial |= partial;
            }
        }
    }
    return classes.list();
}

std::optional<std::map<std::string, std::int64_t>>
ScanStore::selectionSizes(const std::set<std::string>& ids, const std::vector<std::string>& spotIDs) const {
    const BWSettings settings = services_->readSettings();
    const std::string policy = StoredPlan::version(settings);
    // A listed spot that was never scanned has no stored fingerprint and ends the call here.
    for (const std::string& id : spotIDs) {
        if (dirtySpots_.contains(id)) return std::nullopt;
        auto version = scanVersions_.find(id);
        if (version == scanVersions_.end() || version->second != policy) return std::nullopt;
    }

    std::vector<MeasuredItem> found;
    for (const std::string& id : spotIDs) {
        auto stored = scans_.find(id);
        if (stored == scans_.end()) continue;
        for (const MeasuredItem& item : stored->second.items) {
            if (ids.contains(item.item.id)) found.push_back(item);
        }
    }
    // A missing id gives too few matches, a repeated one too many: two ids with three matches give
    // nothing. If one id is missing and another doubled, the counts agree, but selection then
    // fails on the unknown id.
    if (found.size() != ids.size()) return std::nullopt;

    // Uses the same selection as makePlanNow, so items that a plan would refuse, such as
    // overlapping ones, get no sizes here either.
    auto selected = PlanBook::selection(*services_, found, std::vector<std::string>(ids.begin(), ids.end()), settings);
    if (!selected) return std::nullopt;
    const std::vector<ScanItem> sized = MeasuredItem::sizedItems(*selected);

    std::map<std::string, std::int64_t> sizes;
    // Sizes are matched to the selected items by position. A spot without a selected item gets no
    // entry in the result.
    for (std::size_t i = 0; i < selected->size() && i < sized.size(); ++i) {
        const MeasuredItem& item = (*selected)[i];
        if (!item.record) continue;
        std::int64_t& size = sizes[item.record->spotID];
        size = saturatingAdd(size, sized[i].size.allocated);
    }
    return sizes;
}

std::vector<SpotInfo> ScanStore::spotInfo() const { return spotInfo(services_->readSettings()); }

// Taking the settings as an argument lets a caller that already holds them avoid a second read,
// which could return different values.
std::vector<SpotInfo> ScanStore::spotInfo(const BWSettings& settings) const {
    std::vector<SpotInfo> out;
    for (const SpotDefinition& d : LiveSpots::catalog(services_->paths))
        out.push_back(LiveSpots::info(d, services_->paths, settings));
    return out;
}

} // namespace bw
