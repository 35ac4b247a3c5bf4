/*
 * Checks how journal entries are summed up for an agent: one total per result, with a count and a
 * byte sum, and the strict JSON form of that summary. The table test builds summaries from
 * entries, and the JSON test then pins the exact text and what decoding refuses.
 */
#include "agent/AgentHistory.hpp"

#include "model/BWJSON.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace bw {
namespace {

JournalEntry entry(ItemResult result, std::int64_t bytes) {
    JournalEntry e;
    e.result = result;
    e.bytes = bytes;
    // The exact text expected in JsonForm has no place for this path, so that test fails if the
    // summary ever carries it.
    e.displayPath = "/home/me/secret";
    return e;
}

TEST(AgentHistoryTest, TotalsTable) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    using R = ItemResult;
    using T = AgentHistory::Total;
    struct Row {
        std::string what;
        std::vector<JournalEntry> entries;
        std::vector<T> totals;
    };
    // Totals are ordered by the result's text, whatever the order of the entries. The byte sum
    // stops at the top of the range: max, 2 and max give a count of 3 and max bytes, not an
    // overflow.
    const Row rows[] = {
        {"none", {}, {}},
        {"the example",
         {entry(R::moved, 100), entry(R::skipped, 50), entry(R::moved, 200), entry(R::moved, 300)},
         {{R::moved, 3, 600}, {R::skipped, 1, 50}}},
        {"all four, by text",
         {entry(R::skipped, 1), entry(R::moved, 2), entry(R::failed, 3), entry(R::deleted, 4)},
         {{R::deleted, 1, 4}, {R::failed, 1, 3}, {R::moved, 1, 2}, {R::skipped, 1, 1}}},
        {"negative size counts, adds nothing", {entry(R::failed, -1), entry(R::failed, 5)}, {{R::failed, 2, 5}}},
        {"sum held at the top", {entry(R::moved, max), entry(R::moved, 2), entry(R::moved, max)}, {{R::moved, 3, max}}},
    };
    for (const auto& row : rows) {
        const AgentHistory history(row.entries);
        EXPECT_EQ(history.itemCount, static_cast<std::int64_t>(row.entries.size())) << row.what;
        EXPECT_EQ(history.totals, row.totals) << row.what;
    }
}

TEST(AgentHistoryTest, JsonForm) {
    const AgentHistory history({entry(ItemResult::moved, 100), entry(ItemResult::skipped, 50)});
    const std::string text =
        R"({"itemCount":2,"totals":[{"bytes":100,"count":1,"result":"moved"},{"bytes":50,"count":1,"result":"skipped"}]})";
    EXPECT_EQ(BWJSON::encode(history).valueOr(std::string()), text);
    EXPECT_EQ(BWJSON::decode<AgentHistory>(text).valueOr(AgentHistory()), history);
    // An unknown result text makes the whole decode fail, and so does a missing itemCount below.
    EXPECT_FALSE(BWJSON::decode<AgentHistory>(R"({"itemCount":1,"totals":[{"bytes":1,"count":1,"result":"lost"}]})"));
    EXPECT_FALSE(BWJSON::decode<AgentHistory>(R"({"totals":[]})"));
}

} // namespace
} // namespace bw
