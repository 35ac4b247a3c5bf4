#pragma once
// One history entry as the journal index holds it: an intent, its result (or
// recovery verdict) and whether the item was put back. Its identifier is the
// intent's id. entry() turns it into the shared JournalEntry with what the
// disk says now: whether the item is still in the Trash and may be put back.

#include "cleanup/JournalEvent.hpp"
#include "model/EnginePaths.hpp"
#include "model/ProcessSample.hpp"

namespace bw {

struct JournalHistoryItem {
    JournalIntent intent;
    JournalResult result;
    bool restored = false;

    // Never fails: a question the disk cannot answer makes the entry neither
    // restorable nor movable to another destination.
    JournalEntry entry(const EnginePaths& paths) const;

    friend bool operator==(const JournalHistoryItem&, const JournalHistoryItem&) = default;
};

} // namespace bw
