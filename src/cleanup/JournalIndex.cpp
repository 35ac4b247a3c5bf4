/*
 * Keeps an in-memory view of the journal up to date and repairs, at start, what a crash left
 * unfinished. Opening replays the file once into a fresh index while gathering open intents, put
 * backs and plans, then settles them in that order by asking the disk and appending closing lines.
 * The later steps depend on the earlier ones: put backs read the verdicts held in the index, and
 * plans are closed from a new replay that includes those verdicts. Afterwards each appended event
 * goes to the file first and then to the index, whose maps are trimmed together with the ring of
 * intent ids.
 */
#include "cleanup/JournalIndex.hpp"

#include "model/DesktopWords.hpp"
#include "model/FSPath.hpp"
#include "platform/Trash.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

namespace bw {

// The header declares this instantiation extern, so the other sources that include it rely on the
// definitions made here.
template class FileJournal<JournalEvent>;

namespace {

using Cases = JournalEventCases;

// Ids in the order they were first added, with their values; removing keeps
// the order of the rest. Recovery visits its working sets in file order.
template <class T>
class OrderedSet {
public:
    void put(const std::string& id, T value) {
        auto [it, added] = values_.insert_or_assign(id, std::move(value));
        (void)it;
        // Putting an id that is still present replaces its value and keeps its place in the order.
        if (added) order_.push_back(id);
    }
    // The id stays behind in order_; forEach passes over ids that no longer have a value.
    void remove(const std::string& id) { values_.erase(id); }
    bool contains(const std::string& id) const { return values_.count(id) != 0; }

    // The entries still present, in order of first addition.
    template <class F>
    Result<void, JournalFailure> forEach(F&& f) const {
        for (const auto& id : order_) {
            auto it = values_.find(id);
            if (it == values_.end()) continue;
            auto r = f(it->first, it->second);
            // The first failure ends the walk and becomes its result, so the entries after it are
            // not visited.
            if (!r) return r;
        }
        return {};
    }

private:
    std::unordered_map<std::string, T> values_;
    std::vector<std::string> order_;
};

Failure<JournalFailure> journalUnavailable() { return fail(JournalFailure(EngineError::journalUnavailable())); }

// The intent with `entryID`, its latest result and its put-back mark, from
// the index when it holds it, else from one replay of the journal.
struct HistoryItem {
    JournalIntent intent;
    // Empty while the intent has neither a result nor a verdict. JournalIndex::cached gives
    // nothing at all in that case, whereas here the caller can tell the two apart.
    std::optional<JournalResult> result;
    bool restored = false;
};

Result<std::optional<HistoryItem>, JournalFailure> historyItem(const std::string& entryID, const JournalIndex& index,
                                                               const EventJournal& journal) {
    auto held = index.intents.find(entryID);
    if (held != index.intents.end()) {
        HistoryItem item{held->second, std::nullopt, index.restored.count(entryID) != 0};
        if (auto r = index.results.find(entryID); r != index.results.end()) item.result = r->second;
        return std::optional<HistoryItem>(std::move(item));
    }
    // Only the wanted intent is recorded, and record() drops results and marks of intents it does
    // not hold, so this index stays at one intent however long the journal is.
    JournalIndex temp;
    auto replayed = journal.replay([&](const JournalEvent& event) -> Result<void, JournalFailure> {
        switch (event.kind()) {
        case JournalEvent::Kind::intent:
            if (std::get<Cases::IntentCase>(event).intent.id == entryID) temp.record(event);
            break;
        case JournalEvent::Kind::result:
        case JournalEvent::Kind::recovery:
        case JournalEvent::Kind::restored: temp.record(event); break;
        default: break;
        }
        return {};
    });
    if (!replayed) return fail(replayed.error());
    auto found = temp.intents.find(entryID);
    if (found == temp.intents.end()) return std::optional<HistoryItem>();
    HistoryItem item{found->second, std::nullopt, temp.restored.count(entryID) != 0};
    if (auto r = temp.results.find(entryID); r != temp.results.end()) item.result = r->second;
    return std::optional<HistoryItem>(std::move(item));
}

// The Trash folder an intent's info file lies in (<trash>/info/NAME.trashinfo).
std::optional<std::string> trashOfInfo(const std::optional<std::string>& infoPath) {
    // Relative paths and files outside a folder named info give nothing. For example,
    // /mnt/d/Trash/info/a.trashinfo gives /mnt/d/Trash, while /mnt/d/Trash/a.trashinfo gives
    // nullopt.
    if (!infoPath || infoPath->empty() || (*infoPath)[0] != '/') return std::nullopt;
    const std::string info = FSPath::parent(*infoPath);
    if (FSPath::name(info) != "info") return std::nullopt;
    return FSPath::parent(info);
}

struct timespec timespecOf(Date date) {
    // Rounding down first keeps the nanoseconds from being negative: 12.25 becomes 12 seconds and
    // 250,000,000 nanoseconds. Times before the epoch and values that are not finite become zero,
    // because converting them to time_t could be out of range.
    const double seconds = std::floor(date.sinceEpoch);
    if (!std::isfinite(seconds) || seconds < 0) return {};
    struct timespec out {};
    out.tv_sec = static_cast<std::time_t>(seconds);
    out.tv_nsec = static_cast<long>((date.sinceEpoch - seconds) * 1e9);
    return out;
}

} // namespace

std::optional<bool> RecoveryProbes::isPresent(const FileMetadata& file, const std::string& path,
                                              const std::optional<FileIdentity>& parent) const {
    return presence ? presence(file, path, parent) : TrashLookup::presence(file, path, parent);
}

TrashSearch RecoveryProbes::find(const JournalIntent& intent, const EnginePaths& paths) const {
    if (findInTrash) return findInTrash(intent, paths);
    return TrashLookup::findInTrash(TrashLookupItem::of(intent.record), intent.preexistingTrashLinks, paths);
}

// The recovery code looks only at whether this succeeded, not at the bool inside: an error keeps
// the case undecided, and either bool lets it go on.
Result<bool, int> RecoveryProbes::dropStrayInfo(const std::string& infoPath, const std::string& originalPath,
                                                const std::optional<std::string>& expectedText) const {
    if (removeStrayInfo) return removeStrayInfo(infoPath, originalPath, expectedText);
    return Trash::removeStrayInfo(infoPath, originalPath, expectedText);
}

void JournalIndex::recordIntent(const JournalIntent& intent) {
    const std::string& id = intent.id;
    if (slots.size() >= historyCapacity) {
        // Before the increment below, intentCount is the ordinal of the new intent. With a full
        // ring and intentCount 5,000 the slot is 0, so ordinal 5,000 takes the place of ordinal 0,
        // the oldest one held.
        auto slot = static_cast<std::size_t>(intentCount % static_cast<std::int64_t>(historyCapacity));
        std::string old = std::exchange(slots[slot], id);
        // The evicted id must leave all three maps, or they would grow past the ring. When the
        // same id is written over itself, its result and put-back mark are kept.
        if (old != id) {
            intents.erase(old);
            results.erase(old);
            restored.erase(old);
        }
    } else {
        slots.push_back(id);
    }
    ++intentCount;
    intents.insert_or_assign(id, intent);
}

void JournalIndex::recordMaintenance(const MaintenanceEvent& event) {
    MaintenanceEvent held = event;
    if (event.action == Fixes::rawValue(Fix::loginItems) && event.result.outcome == MaintenanceResult::Outcome::done)
        held.result = MaintenanceResult::requested(std::string(DesktopWords::openedStartupApplications));
    // An action that matches no known fix is still listed in maintenance but has no entry here.
    // This copy has to be made before `held` is moved into the list.
    if (auto fix = Fixes::fromRawValue(held.action)) latestFix.insert_or_assign(*fix, held);
    maintenance.insert(maintenance.begin(), std::move(held));
    // Each call adds one event, so dropping one from the old end is enough to keep the limit.
    if (maintenance.size() > maintenanceCapacity) maintenance.pop_back();
}

void JournalIndex::record(const JournalEvent& event) {
    std::visit(
        [&](const auto& e) {
            using Case = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<Case, Cases::PlanCase>) {
                plans.insert_or_assign(e.plan.plan.id, e.plan);
            } else if constexpr (std::is_same_v<Case, Cases::StatusCase>) {
                statuses.insert_or_assign(e.status.planID, e.status);
            } else if constexpr (std::is_same_v<Case, Cases::IntentCase>) {
                recordIntent(e.intent);
            } else if constexpr (std::is_same_v<Case, Cases::ResultCase>) {
                // Results and verdicts share one map, so the later line wins whichever kind it is.
                // The test for a held intent keeps the map within the ring: a result for an
                // evicted intent would otherwise never be erased.
                if (intents.count(e.result.intentID)) results.insert_or_assign(e.result.intentID, e.result);
            } else if constexpr (std::is_same_v<Case, Cases::RecoveryCase>) {
                if (intents.count(e.verdict.intentID)) results.insert_or_assign(e.verdict.intentID, e.verdict);
            } else if constexpr (std::is_same_v<Case, Cases::RestoredCase>) {
                if (intents.count(e.entryID)) restored.insert(e.entryID);
            } else if constexpr (std::is_same_v<Case, Cases::MaintenanceCase>) {
                recordMaintenance(e.event);
            }
            // outcome, restoreIntent and restoreClosed change nothing here.
        },
        static_cast<const JournalEvent::Cases::Variant&>(event));
}

Result<void, EngineError> JournalIndex::append(const JournalEvent& event, const EventJournal& journal) {
    // The file comes first, so that the index does not show an event a later replay would be
    // unable to find.
    if (!journal.append(event)) return fail(EngineError::journalUnavailable());
    record(event);
    return {};
}

Result<PlanSnapshot, JournalFailure> JournalIndex::planSnapshot(const std::string& planID, const EventJournal& journal,
                                                                bool collectOutcomes) {
    PlanSnapshot out;
    // Result and recovery lines name only the intent, so this map leads from there to the item. It
    // is filled as intent lines go by, which means a result counts only when its intent stands
    // earlier in the file.
    std::unordered_map<std::string, std::string> itemOfIntent; // intents of this plan
    auto replayed = journal.replay([&](const JournalEvent& event) -> Result<void, JournalFailure> {
        std::visit(
            [&](const auto& e) {
                using Case = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<Case, Cases::PlanCase>) {
                    if (e.plan.plan.id == planID) out.plan = e.plan.plan;
                } else if constexpr (std::is_same_v<Case, Cases::StatusCase>) {
                    if (e.status.planID == planID) out.status = e.status;
                } else if constexpr (std::is_same_v<Case, Cases::RecoveryCase>) {
                    // A recovery line can carry a corrected status of its plan, which replaces the
                    // one read so far just as a status line would.
                    if (e.status && e.status->planID == planID) out.status = e.status;
                    if (collectOutcomes) {
                        auto it = itemOfIntent.find(e.verdict.intentID);
                        if (it != itemOfIntent.end()) out.outcomes.insert_or_assign(it->second, e.verdict.outcome);
                    }
                } else if constexpr (std::is_same_v<Case, Cases::IntentCase>) {
                    if (collectOutcomes && e.intent.planID == planID)
                        itemOfIntent.insert_or_assign(e.intent.id, e.intent.itemID);
                } else if constexpr (std::is_same_v<Case, Cases::ResultCase>) {
                    if (collectOutcomes) {
                        auto it = itemOfIntent.find(e.result.intentID);
                        if (it != itemOfIntent.end()) out.outcomes.insert_or_assign(it->second, e.result.outcome);
                    }
                } else if constexpr (std::is_same_v<Case, Cases::OutcomeCase>) {
                    // Outcome lines name their plan and item themselves and need no intent. They
                    // share the map with results and verdicts, so the last line about an item
                    // decides.
                    if (collectOutcomes && e.planID == planID)
                        out.outcomes.insert_or_assign(e.outcome.itemID, e.outcome);
                }
            },
            static_cast<const JournalEvent::Cases::Variant&>(event));
        return {};
    });
    if (!replayed) return fail(replayed.error());
    return out;
}

std::optional<JournalEvent> JournalIndex::reconcileRestore(const RestoreIntent& restore, const JournalLocation& trash,
                                                           const RecoveryProbes& probes) {
    // The destination is checked together with its recorded parent folder, the Trash location
    // without one. If either answer is unknown, nothing is written and the put back stays open for
    // a later start.
    auto atDestination = probes.isPresent(trash.file, restore.destination, restore.destinationParent);
    if (!atDestination) return std::nullopt;
    auto inTrash = probes.isPresent(trash.file, trash.path, std::nullopt);
    if (!inTrash) return std::nullopt;
    if (*atDestination && !*inTrash) return JournalEvent::restored(restore.entryID);
    // Also reached when the item is in neither place: a put back is closed as restored only when
    // the disk shows it at the destination alone.
    return JournalEvent::restoreClosed(restore.entryID);
}

Result<JournalIndex, JournalFailure> JournalIndex::open(const EventJournal& journal, const EnginePaths& paths, Date now,
                                                        const RecoveryProbes& probes) {
    JournalIndex index;
    // Holds every unsettled intent of the file, including those the ring has already evicted, so
    // old ones are settled as well.
    OrderedSet<JournalIntent> pendingIntents;
    std::unordered_set<std::string> pendingRecovery; // intents whose latest verdict was "cannot tell"
    OrderedSet<RestoreIntent> pendingRestores;
    OrderedSet<bool> runningPlans;

    // 1. One replay into a fresh index, collecting what is unfinished.
    auto replayed = journal.replay([&](const JournalEvent& event) -> Result<void, JournalFailure> {
        std::visit(
            [&](const auto& e) {
                using Case = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<Case, Cases::StatusCase>) {
                    // The latest status decides: a plan that went from running to done is no
                    // longer in the set when the replay ends.
                    if (e.status.state == PlanState::running) runningPlans.put(e.status.planID, true);
                    else runningPlans.remove(e.status.planID);
                } else if constexpr (std::is_same_v<Case, Cases::IntentCase>) {
                    pendingIntents.put(e.intent.id, e.intent);
                    index.record(event);
                } else if constexpr (std::is_same_v<Case, Cases::ResultCase> ||
                                     std::is_same_v<Case, Cases::RecoveryCase>) {
                    const JournalResult* r;
                    if constexpr (std::is_same_v<Case, Cases::ResultCase>) r = &e.result;
                    else r = &e.verdict;
                    // A pending verdict leaves the intent in the working set, so each start tries
                    // it again, and marks it so that the same verdict is not written twice. A
                    // final one clears both.
                    if (r->pending()) {
                        pendingRecovery.insert(r->intentID);
                    } else {
                        pendingIntents.remove(r->intentID);
                        pendingRecovery.erase(r->intentID);
                    }
                    index.record(event);
                } else if constexpr (std::is_same_v<Case, Cases::RestoreIntentCase>) {
                    // A newer put back of the same entry replaces the older one, so only its
                    // destination is checked.
                    pendingRestores.put(e.restore.entryID, e.restore);
                } else if constexpr (std::is_same_v<Case, Cases::RestoredCase> ||
                                     std::is_same_v<Case, Cases::RestoreClosedCase>) {
                    pendingRestores.remove(e.entryID);
                    index.record(event);
                } else if constexpr (std::is_same_v<Case, Cases::MaintenanceCase>) {
                    index.record(event);
                }
                // plan and outcome lines are not recorded while opening.
            },
            static_cast<const JournalEvent::Cases::Variant&>(event));
        return {};
    });
    if (!replayed) return fail(replayed.error());

    // Moves killed while writing their info file left it under a temporary
    // name: the home Trash's, and those of the Trash folders the intents
    // name (the unsettled ones first), are removed.
    std::vector<std::string> trashes;
    auto sweep = [&](const std::optional<std::string>& trash) {
        // Folders past the limit are left out without an error. The list stays at 32 or fewer, so
        // a linear search for duplicates is cheap.
        if (!trash || trash->empty() || trashes.size() >= trashSweepCapacity) return;
        if (std::find(trashes.begin(), trashes.end(), *trash) == trashes.end()) trashes.push_back(*trash);
    };
    // Goes first so that the home Trash has its place before the intents' folders use up the
    // limit.
    if (!paths.folders.trash.empty()) sweep(FSPath::parent(paths.folders.trash));
    (void)pendingIntents.forEach([&](const std::string&, const JournalIntent& intent) -> Result<void, JournalFailure> {
        sweep(trashOfInfo(intent.trashInfo));
        return {};
    });
    // at() relies on the ring invariant that every id in slots has its intent in the map.
    for (const std::string& id : index.slots) sweep(trashOfInfo(index.intents.at(id).trashInfo));
    for (const std::string& trash : trashes) {
        auto removed = Trash::removeLeftovers(trash, timespecOf(now));
        // A folder that cannot be swept is only noted; opening goes on, since leftovers do not
        // affect what the index holds.
        if (!removed) index.trashLeftoverErrors.emplace_back(trash, removed.error());
    }

    // 2. Settle the intents that have no final result. Each plan is read from
    // the journal once: a verdict written below changes only the plan's
    // status, which the kept snapshot takes over.
    std::unordered_map<std::string, PlanSnapshot> snapshots;
    auto settled =
        pendingIntents.forEach([&](const std::string& id, const JournalIntent& intent) -> Result<void, JournalFailure> {
            const ScanRecord& record = intent.record;
            bool undecided = false;
            std::optional<JournalLocation> location;
            // An item still at its original path was not moved, so it gets no location and ends as
            // failed below. Only when it is gone and the action was trash is the Trash searched
            // for it.
            auto present = probes.isPresent(record.file, record.path, record.parent);
            if (!present) {
                undecided = true;
            } else if (!*present && intent.action == CleanAction::trash) {
                TrashSearch search = probes.find(intent, paths);
                // A search that asks for a retry has not shown that the item is missing, so it
                // must not lead to a final failed verdict.
                if (search.retry) undecided = true;
                else location = std::move(search.location);
            }
            // A move that died between its info file and its rename left an
            // entry in the desktop's Trash that names an item not there. Only
            // a file holding exactly the text the intent recorded is ours:
            // another program may have made that name for the same item.
            if (!undecided && intent.trashInfo && intent.trashInfoText &&
                !probes.dropStrayInfo(*intent.trashInfo, record.path, intent.trashInfoText))
                undecided = true;
            // Still undecided after its one pending verdict: nothing more is written.
            if (undecided && pendingRecovery.count(id)) return {};

            auto kept = snapshots.find(intent.planID);
            if (kept == snapshots.end()) {
                // Outcomes are not collected, because only the plan's items and its latest status
                // are used here.
                auto read = planSnapshot(intent.planID, journal, false);
                if (!read) return fail(read.error());
                kept = snapshots.emplace(intent.planID, std::move(*read)).first;
            }
            PlanSnapshot& snapshot = kept->second;

            std::int64_t bytes = 0;
            // The size stored with the intent comes first, then the allocated size of the item in
            // the plan. With neither, a move that was found counts as 0 bytes.
            if (intent.sizeAtScan) {
                bytes = *intent.sizeAtScan;
            } else if (snapshot.plan) {
                const auto& items = snapshot.plan->items;
                auto item =
                    std::find_if(items.begin(), items.end(), [&](const ScanItem& i) { return i.id == intent.itemID; });
                if (item != items.end()) bytes = item->size.allocated;
            }

            ItemOutcome outcome;
            outcome.itemID = intent.itemID;
            // An undecided intent without a location is also written as failed, but its verdict is
            // marked pending and can be replaced later. A location found before the info file
            // could not be removed gives a moved outcome that is pending too.
            if (location) {
                outcome.result = ItemResult::moved;
                outcome.bytes = bytes;
            } else {
                outcome.result = ItemResult::failed;
                outcome.reason = SkipReason::changed;
                outcome.bytes = 0;
            }

            JournalResult verdict{id, outcome, location, undecided ? std::optional<bool>(true) : std::nullopt};

            std::optional<PlanStatus> status;
            // Only a plan already done has its stored outcomes corrected here. One still running
            // has its outcomes rebuilt in step 4, where the verdict is picked up from the journal.
            if (snapshot.status && snapshot.status->state == PlanState::done) {
                status = *snapshot.status;
                auto& outcomes = status->outcomes;
                auto same = std::find_if(outcomes.begin(), outcomes.end(),
                                         [&](const ItemOutcome& o) { return o.itemID == intent.itemID; });
                if (same != outcomes.end()) {
                    *same = outcome;
                    // The totals must follow the replaced outcome, for instance when an item
                    // listed as failed turns out to be in the Trash.
                    updateTotals(*status);
                }
            }

            // The next intent of the same plan starts from this status. If two items of one plan
            // are corrected, the second recovery line then carries both corrections; from the old
            // status it would undo the first. The copy is taken before the status is moved into
            // the event.
            if (status) snapshot.status = status;
            if (!index.append(JournalEvent::recovery(std::move(verdict), std::move(status)), journal))
                return journalUnavailable();
            return {};
        });
    if (!settled) return fail(settled.error());

    // 3. Close the put backs the disk can decide.
    auto restores = pendingRestores.forEach(
        [&](const std::string& entryID, const RestoreIntent& restore) -> Result<void, JournalFailure> {
            // Verdicts from step 2 are already in the index, so a Trash location found there can
            // be used here. An intent evicted from the ring costs one replay.
            auto item = historyItem(entryID, index, journal);
            if (!item) return fail(item.error());
            // Without a recorded Trash location there is nothing to compare with the destination,
            // so the put back stays open.
            if (!*item || !(*item)->result || !(*item)->result->trash) return {};
            const JournalLocation& trash = *(*item)->result->trash;
            auto event = reconcileRestore(restore, trash, probes);
            if (!event) return {};
            // A put back that died between its rename and the removal of the
            // item's info file: the file goes before the put back is closed.
            const std::string info = Trash::infoPathFor(trash.path);
            // If the info file cannot be removed, no line is written, so the put back is still
            // unfinished at the next start and the removal is tried again.
            if (event->kind() == JournalEvent::Kind::restored && !info.empty() &&
                !probes.dropStrayInfo(info, (*item)->intent.record.path, std::nullopt))
                return {};
            if (!index.append(*event, journal)) return journalUnavailable();
            return {};
        });
    if (!restores) return fail(restores.error());

    // 4. Close the plans left running; they already see the verdicts above.
    auto closed = runningPlans.forEach([&](const std::string& planID, bool) -> Result<void, JournalFailure> {
        // Reads the file anew instead of using the snapshots of step 2, since those hold no
        // outcomes.
        auto snapshot = planSnapshot(planID, journal, true);
        if (!snapshot) return fail(snapshot.error());
        // Without its plan line the items are unknown and no closing status can be built, so the
        // plan is left as it is.
        if (!snapshot->plan || !snapshot->status || snapshot->status->state != PlanState::running) return {};
        PlanStatus status = *snapshot->status;
        // The list is rebuilt in the order of the plan's items, with one outcome for each. For
        // items A, B and C with outcomes recorded for A and C only, the result is A's outcome, a
        // skipped B with reason changed, then C's outcome.
        status.outcomes.clear();
        for (const auto& item : snapshot->plan->items) {
            auto found = snapshot->outcomes.find(item.id);
            if (found != snapshot->outcomes.end()) {
                status.outcomes.push_back(found->second);
            } else {
                ItemOutcome skipped;
                skipped.itemID = item.id;
                skipped.result = ItemResult::skipped;
                skipped.reason = SkipReason::changed;
                status.outcomes.push_back(std::move(skipped));
            }
        }
        finish(status, now, std::nullopt);
        // Not recorded: the index holds only this process's statuses.
        auto written = journal.append(JournalEvent::status(std::move(status)));
        if (!written) return fail(written.error());
        return {};
    });
    if (!closed) return fail(closed.error());

    return index;
}

} // namespace bw
