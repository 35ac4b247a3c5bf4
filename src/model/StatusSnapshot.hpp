#pragma once
// What a status refresh shows beside the disk, read by the engine in one trip
// (Engine::statusSnapshot): the spots, the last scan of each, the newest
// history entries, and the statuses of the plans whose skipped or failed
// entries the history explains from them.

#include "model/Plan.hpp"
#include "model/ProcessSample.hpp"
#include "model/SpotScan.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// What the caller asks a snapshot for.
struct StatusRequest {
    int historyLimit = 0;
    // The history the caller shows now. When the engine's history equals it,
    // no plan status is read: what the caller made of them still holds.
    std::vector<JournalEntry> shownHistory{};
    // False: the caller reads the last scans itself, one spot at a time.
    bool lastScans = true;
};

struct StatusSnapshot {
    std::vector<SpotInfo> spots{};
    // By spot id; a spot without a last scan has no entry (nor has any spot
    // when the request left the last scans out).
    std::map<std::string, SpotScan> lastScans{};
    // Newest first, at most the requested number of entries.
    std::vector<JournalEntry> history{};
    // By plan id, the statuses the engine knows of the plans named by
    // `plansToExplain(history)`. Absent when `history` equals the history the
    // caller showed, so nothing was read.
    std::optional<std::map<std::string, PlanStatus>> planStatuses{};
};

// The plans whose statuses explain entries of `history`: those with a skipped
// or failed entry, each once, in id order.
std::vector<std::string> plansToExplain(const std::vector<JournalEntry>& history);

// An engine's plain reads, made where its state may be read (on its strand,
// under its lock), that a snapshot is put together from.
struct StatusReads {
    std::function<std::vector<SpotInfo>()> spots;
    std::function<std::optional<SpotScan>(const std::string& spotID)> lastScan;
    std::function<std::vector<JournalEntry>(int limit)> history;
    std::function<std::optional<PlanStatus>(const std::string& planID)> planStatus;
};

// The snapshot that `request` asks for, from `reads`.
StatusSnapshot readStatusSnapshot(const StatusRequest& request, const StatusReads& reads);

} // namespace bw
