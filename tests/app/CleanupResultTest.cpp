/*
 * Covers what is shown after a cleanup: free space before and after, the outcome per item, and the
 * rules that order or group lists. CleanupResult is built from a plan, its status and two volume
 * readings, while the ListRules functions take plain lists. The cases concentrate on ties,
 * repeated identifiers, missing values and sums beyond the integer range.
 */
#include "app/CleanupResult.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace bw {
namespace {

// The capacity is fixed at 1000, so a test can make a reading implausible by passing a larger
// available figure.
VolumeStatus volume(std::int64_t available, std::optional<bool> unavailable = std::nullopt) {
    VolumeStatus v;
    v.capacity = 1000;
    v.available = available;
    v.measurementUnavailable = unavailable;
    return v;
}

// The date decides which source counts. If it is present, the engine's figure is used alone, and a
// negative or absent one gives no value. If it is absent, the figure is ignored and the volume
// reading is used, unless it is marked unavailable or exceeds the capacity, as 1001 of 1000 does.
TEST(CleanupResult, AvailableBytesPreferDatedEngineFigures) {
    const Date at = Date::fromEpoch(1'800'000'000);
    struct Row {
        std::optional<std::int64_t> bytes;
        std::optional<Date> at;
        VolumeStatus fallback;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Row> rows = {
        {0, at, volume(500), 0},
        {-1, at, volume(500), std::nullopt}, // dated but negative: unknown, no fallback
        {std::nullopt, at, volume(500), std::nullopt},
        {42, std::nullopt, volume(500), 500}, // undated: the interface's own reading
        {std::nullopt, std::nullopt, volume(500, true), std::nullopt},
        {42, std::nullopt, volume(1001), std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CleanupResult::available(r.bytes, r.at, r.fallback), r.expected);
    }

    PlanStatus status;
    status.availableBefore = 10;
    status.availableBeforeAt = at;
    status.availableAfter = 20; // no date: the after reading wins
    // The two volumes are the before and after readings, in that order. The dated 10 beats the
    // first one's 100, while the undated 20 gives way to the second one's 300.
    const CleanupResult result(Plan{}, status, volume(100), volume(300));
    EXPECT_EQ(result.availableBefore(), 10);
    EXPECT_EQ(result.availableAfter(), 300);
}

// The status lists "a" twice, first failed and then moved with 40 bytes. The result keeps one
// entry per identifier, and the later one replaces the earlier.
TEST(CleanupResult, LaterOutcomeOfAnItemWins) {
    PlanStatus status;
    status.outcomes = {
        {"a", ItemResult::failed, SkipReason::inUse, 16, 0},
        {"b", ItemResult::skipped, std::nullopt, std::nullopt, 0},
        {"a", ItemResult::moved, std::nullopt, std::nullopt, 40},
    };
    const CleanupResult result(Plan{}, status, VolumeStatus{}, VolumeStatus{});
    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_EQ(result.outcomes.at("a").result, ItemResult::moved);
    EXPECT_EQ(result.outcomes.at("a").bytes, 40);
    EXPECT_EQ(result.outcomes.at("b").result, ItemResult::skipped);
}

// The sort key is the sum of both sizes. "a" (350 + 0) and "b" (100 + 250) tie at 350 and fall
// back to the identifier, ahead of "c" with 300.
TEST(CleanupResult, ItemsLargestTotalFirstThenByIdentifier) {
    const auto item = [](std::string id, std::int64_t allocated, std::int64_t mayShare) {
        ScanItem i;
        i.id = std::move(id);
        i.size = SizeTally{allocated, mayShare, 1};
        return i;
    };
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // "huge" adds the maximum to itself and is held at the maximum, so it ties with "z" and comes
    // first by identifier.
    std::vector<ScanItem> items = {item("c", 300, 0), item("b", 100, 250), item("a", 350, 0), item("huge", max, max),
                                   item("z", max, 0)};
    ListRules::sortForDisplay(items);
    std::vector<std::string> ids;
    for (const auto& i : items) ids.push_back(i.id);
    // A total past the range holds at its end instead of wrapping below the rest.
    EXPECT_EQ(ids, (std::vector<std::string>{"huge", "z", "a", "b", "c"}));
}

// A failure message survives only while a sample with the same identifier exists and carries no
// state. The zombie and the stopped process lose theirs, and so does "9-1.0", which matches no
// sample.
TEST(CleanupResult, QuitFailuresKeepOnlyRunningProcesses) {
    const auto sample = [](std::int32_t pid, std::optional<ProcessState> state) {
        ProcessSample s;
        s.pid = pid;
        s.startedAt = Date::fromEpoch(100);
        s.state = state;
        return s;
    };
    const auto running = sample(1, std::nullopt), zombie = sample(2, ProcessState::zombie),
               stopped = sample(3, ProcessState::stopped);
    const std::map<std::string, std::string> failures = {
        {running.id(), "r"}, {zombie.id(), "z"}, {stopped.id(), "s"}, {"9-1.0", "gone"}};
    EXPECT_EQ(ListRules::keptQuitFailures(failures, {running, zombie, stopped}),
              (std::map<std::string, std::string>{{running.id(), "r"}}));
    // With no samples at all, nothing is known to be running, so every message goes.
    EXPECT_TRUE(ListRules::keptQuitFailures(failures, {}).empty());
}

TEST(CleanupResult, HistoryGroupsByPlanInHistoryOrder) {
    const auto entry = [](std::string id, std::string plan) {
        JournalEntry e;
        e.id = std::move(id);
        e.planID = std::move(plan);
        return e;
    };
    // Entries of plan "p" stand on both sides of one of "q", which shows that grouping joins
    // separated entries and keeps their relative order.
    const auto groups = ListRules::historyByPlan({entry("1", "p"), entry("2", "q"), entry("3", "p")});
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups.at("p").size(), 2u);
    EXPECT_EQ(groups.at("p")[0].id, "1");
    EXPECT_EQ(groups.at("p")[1].id, "3");
    EXPECT_EQ(groups.at("q")[0].id, "2");
}

} // namespace
} // namespace bw
