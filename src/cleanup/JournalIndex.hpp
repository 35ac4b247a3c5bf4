#pragma once
// The in-memory view of the journal that the engine holds: the plans and
// statuses of this process, the newest 5,000 intents with their results and
// put-back marks (a ring), and, built once at start by replaying the file,
// the crash recovery that closes what the file shows unfinished.
//
// After opening, events reach the file and the index together through
// append(); plans and statuses that never reach the file (drafts, approval
// requests, denials) are put in with record() or set in `statuses` directly.
//
// Maintenance events are kept newest first (at most 100), with the last
// recorded event of each fix; a login-items run recorded as done shows as
// requested ("Opened Login Items settings"): opening the settings is all
// that fix does.
//
// Ring invariant: the intent with ordinal n (0 for the first ever recorded)
// lives in slots[n % historyCapacity] while it is among the newest
// historyCapacity; intents, results and restored hold only ids in `slots`.

#include "cleanup/FileJournal.hpp"
#include "cleanup/JournalEvent.hpp"
#include "cleanup/JournalHistoryItem.hpp"
#include "cleanup/TrashLookup.hpp"
#include "model/EngineError.hpp"
#include "model/EnginePaths.hpp"
#include "platform/Date.hpp"
#include "platform/Result.hpp"
#include "system/Fix.hpp"
#include "system/MaintenanceEvent.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bw {

using EventJournal = JournalIO<JournalEvent>;
extern template class FileJournal<JournalEvent>;

// What recovery asks of the disk; tests replace them. Empty: TrashLookup,
// and Trash::removeStrayInfo for the info files of moves that never reached
// their rename (with the text the move wrote) or of put backs that died
// before removing them (without).
struct RecoveryProbes {
    std::function<std::optional<bool>(const FileMetadata& file, const std::string& path,
                                      const std::optional<FileIdentity>& parent)>
        presence;
    std::function<TrashSearch(const JournalIntent& intent, const EnginePaths& paths)> findInTrash;
    std::function<Result<bool, int>(const std::string& infoPath, const std::string& originalPath,
                                    const std::optional<std::string>& expectedText)>
        removeStrayInfo;

    std::optional<bool> isPresent(const FileMetadata& file, const std::string& path,
                                  const std::optional<FileIdentity>& parent) const;
    TrashSearch find(const JournalIntent& intent, const EnginePaths& paths) const;
    Result<bool, int> dropStrayInfo(const std::string& infoPath, const std::string& originalPath,
                                    const std::optional<std::string>& expectedText) const;
};

// One plan as the journal file tells it.
struct PlanSnapshot {
    std::optional<Plan> plan;                    // from the last plan line of that plan
    std::optional<PlanStatus> status;            // its latest status
    std::map<std::string, ItemOutcome> outcomes; // item id to its last outcome (when collected)
};

struct JournalIndex {
    static constexpr std::size_t historyCapacity = 5'000;
    static constexpr std::size_t maintenanceCapacity = 100;
    static constexpr std::size_t trashSweepCapacity = 32;

    std::unordered_map<std::string, StoredPlan> plans;      // recorded by this process only
    std::unordered_map<std::string, PlanStatus> statuses;   // recorded by this process only
    std::unordered_map<std::string, JournalIntent> intents; // the intents in the ring
    std::unordered_map<std::string, JournalResult> results; // latest result or verdict per held intent
    std::unordered_set<std::string> restored;               // held intents that were put back
    std::vector<std::string> slots;                         // the ring, at most historyCapacity ids
    std::int64_t intentCount = 0;                           // intents recorded since the index was made
    std::vector<MaintenanceEvent> maintenance;              // newest first, at most maintenanceCapacity
    std::map<Fix, MaintenanceEvent> latestFix;              // the last recorded event of each fix
    // Trash folders whose leftover temporary info files could not be removed
    // while opening, with the errno.
    std::vector<std::pair<std::string, int>> trashLeftoverErrors;

    // Applies one event to the index only. Never fails; results, verdicts and
    // restored marks of intents the index does not hold change nothing.
    void record(const JournalEvent& event);

    // Appends the event to the journal and, only when that worked, records it.
    // Every failure is journalUnavailable and leaves the index unchanged.
    Result<void, EngineError> append(const JournalEvent& event, const EventJournal& journal);

    // Replays the journal into a new index and recovers from a crash: every
    // intent without a final result is settled from what the disk shows (or
    // marked pending once when the disk cannot tell), every unfinished put
    // back that the disk decides is closed, and every plan left running gets
    // a closing status. A Trash info file that our own move or put back left
    // without its item (the intent names it and its text, or the put back's
    // Trash entry does) is removed before the line that settles it; until it
    // can be, the case counts as undecided. A file named by an intent without
    // its text (an older line) stays: it may be another program's. Fails with the replay's error, or journalUnavailable
    // when a recovery line cannot be written (lines written before stay).
    // First the temporary info files that moves killed before their info
    // file got its name left are removed (Trash::removeLeftovers, those
    // changed before `now`) from the home Trash and the Trash folders the
    // intents name, at most trashSweepCapacity folders.
    static Result<JournalIndex, JournalFailure> open(const EventJournal& journal, const EnginePaths& paths, Date now,
                                                     const RecoveryProbes& probes = {});

    // One replay of the journal: the plan's last plan line, its latest
    // status and, with `collectOutcomes`, the last outcome of each item.
    static Result<PlanSnapshot, JournalFailure> planSnapshot(const std::string& planID, const EventJournal& journal,
                                                             bool collectOutcomes);

    // The line that closes an unfinished put back of the item whose Trash
    // location is `trash`: restored when it is at the destination and gone
    // from the Trash, restoreClosed when it is not at the destination (or is
    // in both places), nothing while the disk cannot tell.
    static std::optional<JournalEvent> reconcileRestore(const RestoreIntent& restore, const JournalLocation& trash,
                                                        const RecoveryProbes& probes = {});

    // History (JournalHistory.cpp): entries newest first, counting `limit`
    // intents after passing over the newest `offset`; intents without a
    // result count but give no entry. The ring serves the newest intents,
    // one replay per older window of historyCapacity intents.
    Result<std::vector<JournalEntry>, JournalFailure>
    history(std::int64_t limit, std::int64_t offset, const EnginePaths& paths, const EventJournal& journal) const;
    // One entry by its id: from the ring, else from one replay.
    Result<std::optional<JournalHistoryItem>, JournalFailure> lookup(const std::string& id,
                                                                     const EventJournal& journal) const;
    // The item of an id from the index alone.
    std::optional<JournalHistoryItem> cached(const std::string& id) const;

private:
    void recordIntent(const JournalIntent& intent);
    void recordMaintenance(const MaintenanceEvent& event);
};

} // namespace bw
