// Put back: a history entry's item moved from the Trash to its scan-time
// place or a chosen path, with the restore intent journaled before the move
// and the restored line after it. The mutator is made ahead (its open-files
// probe blocks: the engine state makes it on the worker pool); the checks
// and the move then run in one step, so no plan can start applying in
// between.

#include "engine/PlanBook.hpp"

namespace bw {

Result<PlanBook::PutBack, EngineError> PlanBook::putBackNow(const std::string& entryID,
                                                            const std::optional<std::string>& destination,
                                                            const std::optional<PreparedMutator>& prepared) {
    if (busy()) return fail(EngineError::busy());
    if (!services_->journal) return fail(EngineError::journalUnavailable());
    const auto lookup = [&]() -> Result<std::optional<JournalHistoryItem>, EngineError> {
        auto found = journalIndex_.lookup(entryID, *services_->journal);
        if (!found) return fail(engineError(found.error()));
        return std::move(*found);
    };
    auto found = lookup();
    if (!found) return fail(found.error());
    if (!*found || !(*found)->result.trash || (*found)->restored)
        return fail(EngineError::actionNotAllowed("This item cannot be put back."));
    const JournalHistoryItem& entry = **found;

    const BWSettings settings = services_->readSettings();
    const std::string policy = StoredPlan::version(settings);
    // The mutator made ahead serves while the settings and the record are
    // still those it was made for; else one is made here.
    std::optional<Mutator> made;
    if (!prepared || prepared->policy != policy || !(prepared->record == entry.intent.record))
        made.emplace(services_->makeMutator(services_->now(), settings, entry.intent.record));
    const Mutator& mutator = made ? *made : prepared->mutator;
    const auto policyIsCurrent = [&] { return StoredPlan::version(services_->readSettings()) == policy; };
    const auto writeIntent = [&](const RestoreIntent& restore) { return append(JournalEvent::restoreIntent(restore)); };
    if (auto restored = mutator.restore(entry.intent, *entry.result.trash, destination, policyIsCurrent, writeIntent);
        !restored)
        return fail(restored.error());

    // The item is back in place from here on: a line that cannot be written
    // now is a gap in the history, not a failed put back.
    scans_.cleanupChanged(entry.intent.record.spotID);
    PutBack done;
    JournalHistoryItem known = entry;
    known.restored = true;
    if (!append(JournalEvent::restored(entryID))) {
        journalIndex_.record(JournalEvent::restored(entryID));
        done.historyGap = "The item is back in place, but the history could not record it.";
        done.entry = known.entry(services_->paths);
        return done;
    }
    auto again = lookup();
    if (!again || !*again) {
        // Only a failed replay of an older window can lose the entry just
        // found; the item is back all the same.
        done.historyGap = "The item is back in place, but the history could not be read.";
        done.entry = known.entry(services_->paths);
        return done;
    }
    done.entry = (*again)->entry(services_->paths);
    return done;
}

std::optional<std::pair<BWSettings, ScanRecord>> PlanBook::putBackSubject(const std::string& entryID) {
    if (busy() || !services_->journal) return std::nullopt;
    auto found = journalIndex_.lookup(entryID, *services_->journal);
    if (!found || !*found) return std::nullopt;
    return std::pair(services_->readSettings(), (*found)->intent.record);
}

} // namespace bw
