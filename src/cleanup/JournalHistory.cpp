// The history of past moves, paged newest first by intent ordinals: the
// newest intents come from the index's ring, older ones from fresh replays of
// the journal, one window of at most historyCapacity intents per replay.

#include "cleanup/JournalHistoryItem.hpp"
#include "cleanup/JournalIndex.hpp"
#include "cleanup/RestoreChecks.hpp"
#include "cleanup/TrashLookup.hpp"
#include "spots/SpotCatalog.hpp"

#include <algorithm>

namespace bw {

// The Trash is asked only about an item that is not restored and whose result names a Trash
// location. Only a definite yes sets inTrash; an answer of "cannot tell" leaves both flags as they
// would be for an item that is gone.
JournalEntry JournalHistoryItem::entry(const EnginePaths& paths) const {
    bool inTrash = false;
    if (!restored && result.trash) {
        inTrash =
            TrashLookup::presence(result.trash->file, result.trash->path, std::nullopt) == std::optional<bool>(true);
    }
    JournalEntry e;
    e.id = intent.id;
    e.at = intent.at;
    e.planID = intent.planID;
    e.principal = intent.principal;
    e.action = intent.action;
    e.spotID = intent.record.spotID;
    e.displayPath = paths.display(intent.record.path);
    e.bytes = result.outcome.bytes;
    e.result = result.outcome.result;
    e.reason = result.outcome.reason;
    e.sizeAtScan = intent.sizeAtScan;
    e.canChooseDestination = inTrash;
    if (inTrash) {
        const SpotDefinition* spot = SpotCatalog::find(intent.record.spotID);
        // An item of an icloudShared spot cannot be put back even while it lies in the Trash,
        // though canChooseDestination stays true for it. A spot id the catalog does not know falls
        // through to canRestore.
        if (spot && spot->planKind() == PlanKind::icloudShared) {
            e.canPutBack = false;
        } else {
            e.canPutBack = canRestore(intent.record);
        }
    }
    return e;
}

std::optional<JournalHistoryItem> JournalIndex::cached(const std::string& id) const {
    auto intent = intents.find(id);
    auto result = results.find(id);
    if (intent == intents.end() || result == results.end()) return std::nullopt;
    return JournalHistoryItem{intent->second, result->second, restored.contains(id)};
}

namespace {

// Records the events a history replay keeps: the intents `keep` accepts (by
// their ordinal in the file and id), and every result, verdict and restored
// mark (the index keeps those of recorded intents only).
Result<JournalIndex, JournalFailure> replayInto(const EventJournal& journal,
                                                const std::function<bool(std::int64_t, const std::string&)>& keep) {
    JournalIndex index;
    std::int64_t count = 0;
    auto r = journal.replay([&](const JournalEvent& event) -> Result<void, JournalFailure> {
        switch (event.kind()) {
        case JournalEvent::Kind::intent: {
            const auto& intent = std::get<JournalEvent::Cases::IntentCase>(event).intent;
            if (keep(count, intent.id)) index.record(event);
            // Counts rejected intents too, so that the number given to `keep` stays the intent's
            // ordinal in the whole file.
            ++count;
            break;
        }
        case JournalEvent::Kind::result:
        case JournalEvent::Kind::recovery:
        case JournalEvent::Kind::restored: index.record(event); break;
        default: break;
        }
        return {};
    });
    if (!r) return fail(r.error());
    return index;
}

} // namespace

Result<std::vector<JournalEntry>, JournalFailure> JournalIndex::history(std::int64_t limit, std::int64_t offset,
                                                                        const EnginePaths& paths,
                                                                        const EventJournal& journal) const {
    std::vector<JournalEntry> out;
    if (limit <= 0 || offset < 0 || offset >= intentCount) return out;
    const std::int64_t capacity = static_cast<std::int64_t>(historyCapacity);
    const std::int64_t upper = intentCount - offset;
    // The page covers ordinals from lower up to but not including upper. With 12,000 intents,
    // offset 4,000 and limit 6,000, upper is 8,000, lower is 2,000 and ringBottom is 7,000: the
    // ring gives 7,999 down to 7,000, and one replay gives 6,999 down to 2,000. Taking the smaller
    // of upper and limit keeps lower from going below zero.
    const std::int64_t lower = upper - std::min(upper, limit);
    const std::int64_t ringBottom = intentCount - static_cast<std::int64_t>(slots.size());

    // When the page lies wholly below the ring, this starts at ringBottom - 1 and ends at once.
    for (std::int64_t ordinal = std::max(upper, ringBottom) - 1; ordinal >= std::max(lower, ringBottom); --ordinal) {
        const std::string& id = slots[static_cast<std::size_t>(ordinal % capacity)];
        if (auto item = cached(id)) out.push_back(item->entry(paths));
    }

    std::int64_t top = std::min(ringBottom, upper);
    while (lower < top) {
        // A window wider than the capacity would make the temporary index evict its own oldest
        // intents, and they would be lost from the page.
        const std::int64_t bottom = std::max(lower, top - capacity);
        auto window = replayInto(journal, [&](std::int64_t n, const std::string&) { return n >= bottom && n < top; });
        if (!window) return fail(window.error());
        // The temporary ring never wraps, so its slots are in file order and walking them
        // backwards gives newest first.
        for (auto it = window->slots.rbegin(); it != window->slots.rend(); ++it) {
            if (auto item = window->cached(*it)) out.push_back(item->entry(paths));
        }
        top = bottom;
    }
    return out;
}

Result<std::optional<JournalHistoryItem>, JournalFailure> JournalIndex::lookup(const std::string& id,
                                                                               const EventJournal& journal) const {
    // A held intent without a result gives nullopt here, with no replay.
    if (intents.contains(id)) return cached(id);
    auto index = replayInto(journal, [&](std::int64_t, const std::string& intentID) { return intentID == id; });
    if (!index) return fail(index.error());
    return index->cached(id);
}

} // namespace bw
