// Making a plan: every check in order, the selection of items from the
// current scans, and the stored plan that keeps the records and the settings
// fingerprint. One synchronous step, so a plan is tested, built and stored
// at once.

#include "engine/PlanBook.hpp"
#include "model/EngineIDs.hpp"
#include "model/FSPath.hpp"
#include "spots/SpotCatalog.hpp"
#include "spots/SpotDefinition.hpp"

#include <algorithm>
#include <unordered_set>

namespace bw {

namespace {

// An item without a record gets an empty key and sorts ahead of the others in selection, which
// refuses or skips it before the key is used for the overlap test.
std::string pathKey(const MeasuredItem& item) {
    return item.record ? FSPath::policy(item.record->path) : std::string();
}

} // namespace

// With ids, an item that fails a test makes the whole call fail; without them, unsuitable items
// are passed over and the rest form the default selection. A class that is no longer current fails
// both ways. The result holds copies of the candidates, none inside another.
Result<std::vector<MeasuredItem>, EngineError> PlanBook::selection(const EngineServices& services,
                                                                   const std::vector<MeasuredItem>& candidates,
                                                                   const std::optional<std::vector<std::string>>& ids,
                                                                   const BWSettings& settings) {
    std::unordered_set<std::string> wanted;
    if (ids) {
        wanted.insert(ids->begin(), ids->end());
        std::unordered_set<std::string> known;
        for (const MeasuredItem& c : candidates) known.insert(c.item.id);
        std::optional<std::string> firstMissing;
        // The whole list is walked to keep the smallest missing id, so the error does not depend
        // on request order: with "z" and "b" both unknown, "b" is reported.
        for (const std::string& id : *ids) {
            if (!known.contains(id) && (!firstMissing || id < *firstMissing)) firstMissing = id;
        }
        if (firstMissing) return fail(EngineError::unknownItem(*firstMissing));
    }

    // Holds the key so that sorting does not compute it again at each comparison. The pointer
    // refers into candidates, which stays unchanged during the call.
    struct Keyed {
        std::string key;
        const MeasuredItem* item;
    };
    std::vector<Keyed> ordered;
    ordered.reserve(candidates.size());
    for (const MeasuredItem& c : candidates) ordered.push_back({pathKey(c), &c});
    // A folder's key is a prefix of the keys below it and so sorts first, "/a" before "/a/b". The
    // overlap walk looks only upward and depends on this. Equal keys fall back to the id, so the
    // candidates' order does not decide which one is kept.
    std::sort(ordered.begin(), ordered.end(), [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.item->item.id < b.item->item.id;
    });

    // The class test: the engine's, else a scanner's for these settings
    // with no running applications, made once.
    std::optional<Scanner> classScanner;
    const auto classCurrent = [&](const ScanRecord& record) {
        if (services.classIsCurrent) return services.classIsCurrent(settings, record);
        if (!classScanner) classScanner.emplace(services.makeScanner(services.now(), settings, {}));
        return classScanner->cacheClassIsCurrent(record);
    };

    std::unordered_set<std::string> accepted;
    std::vector<MeasuredItem> out;
    for (const Keyed& k : ordered) {
        const MeasuredItem& c = *k.item;
        if (ids && !wanted.contains(c.item.id)) continue;
        const SpotDefinition* spot = c.record ? SpotCatalog::find(c.record->spotID) : nullptr;
        // The spot is null when the record is missing, so testing it first keeps the volume test
        // from reading a missing record.
        if (!spot || !c.item.selectable || !c.record->volumeUUID) {
            if (ids) return fail(EngineError::actionNotAllowed("This item cannot be selected."));
            continue;
        }
        // This runs before the default filter, so an item the filter would drop can still
        // invalidate the call.
        if (!classCurrent(*c.record)) return fail(EngineError::planInvalidated());
        // An item's own class wins over its spot's: in a regenerable spot, an item overridden to
        // review is left out of the default selection but can still be named by id.
        if (!ids && c.item.spotClassOverride.value_or(spot->info.spotClass) != SpotClass::regenerable) continue;

        bool overlaps = false;
        // Tests the key itself, then each parent up to the root. With "/a" accepted, "/a/b" misses
        // at first and matches one step later. Starting at the key itself also catches two items
        // with the same path.
        for (std::string key = k.key;;) {
            if (accepted.contains(key)) {
                overlaps = true;
                break;
            }
            if (key == "/") break;
            key = FSPath::parent(key);
            if (key.empty()) break;
        }
        if (overlaps) {
            if (ids) return fail(EngineError::actionNotAllowed("The selection contains overlapping items."));
            continue;
        }
        accepted.insert(k.key);
        out.push_back(c);
    }
    // Stable, so items of equal priority keep their path order. Each item here has a record, since
    // the loop lets none through without one.
    std::stable_sort(out.begin(), out.end(), [](const MeasuredItem& a, const MeasuredItem& b) {
        return SpotCatalog::priority(a.record->spotID) < SpotCatalog::priority(b.record->spotID);
    });
    return out;
}

// The settings are read once, or taken from the caller, and used for the permission check, the
// fingerprint and the selection, so all three judge by the same values.
Result<Plan, EngineError> PlanBook::makePlanNow(Principal principal, const std::vector<std::string>& spotIDs,
                                                const std::optional<std::vector<std::string>>& itemIDs,
                                                CleanAction action, const std::optional<std::string>& requestedBy,
                                                bool pinForReview, const std::optional<BWSettings>& given) {
    const auto refuse = [](const char* text) { return fail(EngineError::actionNotAllowed(text)); };
    if (action != CleanAction::trash) return fail(EngineError::deleteDisabled());
    const BWSettings settings = given ? *given : services_->readSettings();
    if (!settings.cleanupPolicyAvailable()) return fail(EngineError::settingsUnavailable());
    if (auto allowed = checkPlanning(principal, settings); !allowed) return fail(allowed.error());

    auto defs = ScanStore::definitions(spotIDs);
    if (!defs) return fail(defs.error());
    // An empty request yields an empty list without an error, so it has to be turned away before
    // the first element is read below.
    if (defs->empty()) return refuse("Select a spot.");
    const PlanKind kind = defs->front().planKind();
    if (principal != Principal::gui && kind == PlanKind::icloudShared)
        return refuse("iCloud Drive cleanup is available only in Brimwell.");
    for (const SpotDefinition& d : *defs) {
        if (d.planKind() != kind) return refuse("Review iCloud Drive items in a separate plan.");
    }
    if (principal != Principal::gui && kind == PlanKind::standard) {
        for (const SpotDefinition& d : *defs) {
            if (d.laneBReportOnlyForAgents()) return refuse("This spot is read-only for agents.");
        }
    }
    // Only the gui principal gets this far with an icloudShared plan, and it has no default
    // selection to fall back on.
    if (kind == PlanKind::icloudShared && !itemIDs) return refuse("Select each iCloud Drive item to review.");
    for (const SpotDefinition& d : *defs) {
        const SpotClass cls = d.info.spotClass;
        // A report spot is refused in a standard plan only; in an icloudShared plan it goes on to
        // selection, where its items must still be selectable.
        if (cls == SpotClass::owner || (cls == SpotClass::report && kind == PlanKind::standard) ||
            d.info.id == trashSpotID)
            return refuse("This spot cannot be cleaned by Brimwell.");
    }

    const std::string policy = StoredPlan::version(settings);
    std::vector<MeasuredItem> candidates;
    std::vector<std::string> scanIDs;
    for (const SpotDefinition& d : *defs) {
        auto scan = scans_.scans().find(d.info.id);
        if (scan == scans_.scans().end()) return refuse("Scan this spot first.");
        // A cleanup or put back marks every scanned spot dirty, so a further plan needs those
        // spots scanned again.
        if (scans_.scanIsDirty(d.info.id)) return fail(EngineError::planInvalidated());
        auto version = scans_.scanVersions().find(d.info.id);
        if (version == scans_.scanVersions().end() || version->second != policy)
            return fail(EngineError::planInvalidated());
        candidates.insert(candidates.end(), scan->second.items.begin(), scan->second.items.end());
        scanIDs.push_back(scan->second.scanID);
    }

    auto selected = selection(*services_, candidates, itemIDs, settings);
    if (!selected) return fail(selected.error());
    // Reached with an empty id list, or when no candidate passes the default filter.
    if (selected->empty()) return refuse("Select at least one item.");

    Plan plan;
    plan.id = EngineIDs::random();
    plan.principal = principal;
    plan.scanIDs = std::move(scanIDs);
    // Filled in the same order as the scan ids, so entry i of both lists belongs to the same spot.
    for (const SpotDefinition& d : *defs) plan.spotIDs.push_back(d.info.id);
    plan.action = CleanAction::trash;
    plan.items = MeasuredItem::sizedItems(*selected);
    for (const ScanItem& item : plan.items) plan.upTo += item.size.allocated;
    plan.createdAt = services_->now();
    plan.expiresAt = plan.createdAt.adding(planLifetime);
    plan.state = PlanState::draft;
    plan.requestedBy = requestedBy;
    plan.storedKind = kind;

    StoredPlan stored;
    stored.plan = plan;
    for (const MeasuredItem& item : *selected) stored.records.push_back(*item.record);
    stored.policy = policy;
    stored.createdUptime = services_->currentUptime();

    if (auto kept = storePreview(stored); !kept) return fail(kept.error());
    // Pinned only after storing succeeded, so a refused plan leaves no id behind in guiReviews_.
    if (pinForReview) guiReviews_.insert(plan.id);
    return plan;
}

} // namespace bw
