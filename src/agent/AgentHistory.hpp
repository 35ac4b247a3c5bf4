#pragma once
// AgentHistory: what recent cleanups achieved, for a coding agent, without
// what they touched: how many history entries it summarises and, per item
// result, how many entries had it and how many bytes they account for. No
// paths, names, spots, plans or dates.
//
// JSON form: {"itemCount":4,"totals":[{"bytes":600,"count":3,"result":"moved"},...]};
// every member is required on reading.

#include "model/Codable.hpp"
#include "model/Plan.hpp"
#include "model/ProcessSample.hpp"

#include <cstdint>
#include <vector>

namespace bw {

struct AgentHistory {
    struct Total {
        ItemResult result = ItemResult::moved;
        std::int64_t count = 0;
        std::int64_t bytes = 0; // negative entry sizes add nothing; held at the largest int64

        template <class C>
        static void coding(C& c) {
            c.field("result", &Total::result);
            c.field("count", &Total::count);
            c.field("bytes", &Total::bytes);
        }
        friend bool operator==(const Total&, const Total&) = default;
    };

    std::int64_t itemCount = 0;
    std::vector<Total> totals; // one per result that occurs, ordered by the result's text

    AgentHistory() = default;
    explicit AgentHistory(const std::vector<JournalEntry>& entries);

    template <class C>
    static void coding(C& c) {
        c.field("itemCount", &AgentHistory::itemCount);
        c.field("totals", &AgentHistory::totals);
    }
    friend bool operator==(const AgentHistory&, const AgentHistory&) = default;
};

} // namespace bw
