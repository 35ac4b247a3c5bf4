/*
 * Puts a status snapshot together from the reads the caller supplies. Spots come first because
 * their ids drive the scan reads, and history comes before the plan statuses because its entries
 * name the plans.
 */
#include "model/StatusSnapshot.hpp"

#include <set>

namespace bw {

std::vector<std::string> plansToExplain(const std::vector<JournalEntry>& history) {
    std::set<std::string> plans;
    for (const JournalEntry& entry : history) {
        if (entry.result == ItemResult::skipped || entry.result == ItemResult::failed) plans.insert(entry.planID);
    }
    // The set has already sorted the ids and dropped repeats.
    return {plans.begin(), plans.end()};
}

StatusSnapshot readStatusSnapshot(const StatusRequest& request, const StatusReads& reads) {
    StatusSnapshot snapshot;
    snapshot.spots = reads.spots();
    if (request.lastScans) {
        for (const SpotInfo& spot : snapshot.spots) {
            if (auto scan = reads.lastScan(spot.id)) snapshot.lastScans.emplace(spot.id, std::move(*scan));
        }
    }
    snapshot.history = reads.history(request.historyLimit);
    if (snapshot.history != request.shownHistory) {
        // The map is engaged before any lookup, so an empty map means no status was found, while
        // an absent one means history was unchanged.
        auto& statuses = snapshot.planStatuses.emplace();
        for (std::string& planID : plansToExplain(snapshot.history)) {
            if (auto status = reads.planStatus(planID)) statuses.emplace(std::move(planID), std::move(*status));
        }
    }
    return snapshot;
}

} // namespace bw
