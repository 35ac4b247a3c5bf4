// Put back: a history entry's item moved from the Trash to its scan-time
// place or a chosen path, with the restore intent journaled before the move
// and the restored line after it. Runs on the strand without suspending, so
// no plan can start applying in between.

#include "engine/EngineState.hpp"

#include "engine/OnStrand.hpp"

namespace bw {

Result<EngineState::PutBack, EngineError> EngineState::putBackNow(const std::string& entryID,
                                                                   const std::optional<std::string>& destination) {
    if (activePlan_) return fail(EngineError::busy());
    if (!services_.journal) return fail(EngineError::journalUnavailable());
    const auto lookup = [&]() -> Result<std::optional<JournalHistoryItem>, EngineError> {
        auto found = journalIndex_.lookup(entryID, *services_.journal);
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
    const Mutator mutator = makeMutator(settings, entry.intent.record);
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
        done.entry = known.entry(services_.paths);
        return done;
    }
    auto again = lookup();
    if (!again || !*again) {
        // Only a failed replay of an older window can lose the entry just
        // found; the item is back all the same.
        done.historyGap = "The item is back in place, but the history could not be read.";
        done.entry = known.entry(services_.paths);
        return done;
    }
    done.entry = (*again)->entry(services_.paths);
    return done;
}

asio::awaitable<EngineResult<EngineState::PutBack>> EngineState::putBack(std::string entryID,
                                                                         std::optional<std::string> destination) {
    auto step = [this, &entryID, &destination] { return putBackNow(entryID, destination); };
    co_return co_await onStrand(strand_, std::move(step));
}

} // namespace bw
