// What the approval panel and its notification need of an agent's plan: the
// spot of every item and the heading sentence.

#include "app/AlertCenter.hpp"
#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/InTurn.hpp"

#include <unordered_map>

namespace bw {

// Turns an agent's plan into what the user sees before approving it: a heading, and a map from
// item id to the spot the item belongs to. Spots are taken first from what the model already
// holds. Only when that leaves an item without one is the engine asked, for its list of spots and
// then for the last scan of the plan's spots, one at a time. The notification uses the heading
// alone and needs no lookup.
std::string approvalHeading(const Plan& plan) {
    return "An agent asks to move " + Display::itemCount(static_cast<std::int64_t>(plan.items.size())) + " (up to " +
           Display::bytes(plan.upTo) + ") to the Trash.";
}

// An item's own entry in itemSpotIDs_ wins over the fallback, which exists only when the plan
// names exactly one spot. Items whose spot id is unknown or not in spots_ are left out, so a
// result smaller than the plan tells the caller to look further.
AppModel::SpotsByItem AppModel::approvalSpots(const Plan& plan) const {
    std::unordered_map<std::string, const SpotInfo*> byID;
    for (const SpotInfo& spot : spots_) byID.emplace(spot.id, &spot);
    std::optional<std::string> fallback;
    if (plan.spotIDs.size() == 1) fallback = plan.spotIDs.front();
    SpotsByItem result;
    for (const ScanItem& item : plan.items) {
        std::optional<std::string> spotID = fallback;
        if (auto known = itemSpotIDs_.find(item.id); known != itemSpotIDs_.end()) spotID = known->second;
        if (!spotID) continue;
        if (auto spot = byID.find(*spotID); spot != byID.end()) result.emplace(item.id, *spot->second);
    }
    return result;
}

void AppModel::loadApprovalSpots(Plan plan, Answer<SpotsByItem> answer) {
    SpotsByItem known = approvalSpots(plan);
    // The map holds one entry per item id, so a plan that repeats an id stays below its item count
    // and takes the engine path too.
    if (known.size() >= plan.items.size()) {
        finish(std::move(answer), std::move(known));
        return;
    }
    onEngine<std::vector<SpotInfo>>(
        [keep = engine_] { return keep->spots(); },
        [this, plan = std::move(plan), known = std::move(known), answer](std::vector<SpotInfo> list) mutable {
            std::map<std::string, SpotInfo> byID;
            for (SpotInfo& spot : list) byID.emplace(spot.id, std::move(spot));
            // With one listed spot no scan has to be read: every item gets that spot, replacing
            // whatever was known before.
            if (plan.spotIDs.size() == 1) {
                if (auto only = byID.find(plan.spotIDs.front()); only != byID.end()) {
                    SpotsByItem all;
                    for (const ScanItem& item : plan.items) all.emplace(item.id, only->second);
                    if (answer) answer(std::move(all));
                    return;
                }
            }
            // The plan's spots that the engine lists, asked one after another.
            struct Lookup {
                SpotsByItem result;
                TextSet missing;
                std::vector<SpotInfo> spots;
            };
            // Shared, because the visits and the final answer run after this callback has
            // returned.
            auto lookup = std::make_shared<Lookup>();
            lookup->result = std::move(known);
            for (const ScanItem& item : plan.items) {
                if (!lookup->result.contains(item.id)) lookup->missing.insert(item.id);
            }
            for (const std::string& spotID : plan.spotIDs) {
                if (auto spot = byID.find(spotID); spot != byID.end()) lookup->spots.push_back(spot->second);
            }
            const auto visit = [this, lookup](std::size_t index, std::function<void()> next) {
                std::string spotID = lookup->spots[index].id;
                onEngine<std::optional<SpotScan>>(
                    [keep = engine_, spotID] { return keep->lastScan(spotID); },
                    [lookup, index, next = std::move(next)](std::optional<SpotScan> scan) {
                        if (scan) {
                            const SpotInfo& spot = lookup->spots[index];
                            for (const ScanItem& item : scan->items) {
                                // An item is not taken out of missing once found, so when two
                                // scans hold it the later spot in plan order wins. Items known
                                // beforehand are never in missing and keep their spot.
                                if (lookup->missing.contains(item.id)) lookup->result.insert_or_assign(item.id, spot);
                            }
                        }
                        // Also called when there is no scan, or the walk would stop here and the
                        // answer would never come.
                        next();
                    });
            };
            inTurn(lookup->spots.size(), visit, [lookup, answer = std::move(answer)] {
                if (answer) answer(std::move(lookup->result));
            });
        });
}

void AppModel::notifyApproval(const Plan& plan) {
    if (!notifications_) return;
    notifications_->send("approval." + plan.id, "Agent request", approvalHeading(plan), false);
}

} // namespace bw
