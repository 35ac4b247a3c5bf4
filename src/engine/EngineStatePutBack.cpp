// Put back: a history entry's item moved from the Trash to its scan-time
// place or a chosen path, with the restore intent journaled before the move
// and the restored line after it. The mutator is made on the worker pool
// (its open-files probe blocks); the checks and the move then run on the
// strand without suspending, so no plan can start applying in between.

#include "engine/EngineState.hpp"

#include "engine/OnStrand.hpp"

namespace bw {

Result<EngineState::PutBack, EngineError> EngineState::putBackNow(const std::string& entryID,
                                                                   const std::optional<std::string>& destination,
                                                                   const std::optional<PreparedMutator>& prepared) {
    if (activePlan_) return fail(EngineError::busy());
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

    const BWSettings settings = readSettings();
    const std::string policy = StoredPlan::version(settings);
    // The mutator made ahead serves while the settings and the record are
    // still those it was made for; else one is made here.
    std::optional<Mutator> made;
    if (!prepared || prepared->policy != policy || !(prepared->record == entry.intent.record))
        made.emplace(makeMutator(settings, entry.intent.record));
    const Mutator& mutator = made ? *made : prepared->mutator;
    const auto policyIsCurrent = [&] { return StoredPlan::version(readSettings()) == policy; };
    const auto writeIntent = [&](const RestoreIntent& restore) { return append(JournalEvent::restoreIntent(restore)); };
    if (auto restored = mutator.restore(entry.intent, *entry.result.trash, destination, policyIsCurrent, writeIntent);
        !restored)
        return fail(restored.error());

    // The item is back in place from here on: a line that cannot be written
    // now is a gap in the history, not a failed put back.
    cleanupChanged(entry.intent.record.spotID);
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

asio::awaitable<EngineResult<EngineState::PutBack>> EngineState::putBack(std::string entryID,
                                                                         std::optional<std::string> destination) {
    auto find = [this, &entryID]() -> std::optional<std::pair<BWSettings, ScanRecord>> {
        if (activePlan_ || !services_->journal) return std::nullopt;
        auto found = journalIndex_.lookup(entryID, *services_->journal);
        if (!found || !*found) return std::nullopt;
        return std::pair(readSettings(), (*found)->intent.record);
    };
    std::optional<PreparedMutator> prepared;
    if (auto found = co_await onStrand(strand_, std::move(find))) {
        std::string policy = StoredPlan::version(found->first);
        Mutator mutator = co_await mutatorOffStrand(found->first, found->second);
        prepared.emplace(PreparedMutator{std::move(policy), std::move(found->second), std::move(mutator)});
    }
    auto step = [this, &entryID, &destination, &prepared] { return putBackNow(entryID, destination, prepared); };
    co_return co_await onStrand(strand_, std::move(step));
}

} // namespace bw
