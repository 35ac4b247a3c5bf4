#pragma once
// A journal entry as the history screen lists it.

#include "model/ProcessSample.hpp"

#include <optional>
#include <string>

namespace bw::test {

inline JournalEntry entry(const std::string& id, CleanAction action, ItemResult result,
                          std::optional<SkipReason> reason = {}, bool canPutBack = false) {
    JournalEntry e;
    e.id = id;
    e.action = action;
    e.result = result;
    e.reason = reason;
    e.canPutBack = canPutBack;
    e.displayPath = "/tmp/" + id;
    return e;
}

} // namespace bw::test
