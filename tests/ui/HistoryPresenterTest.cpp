/*
 * Checks the plain functions that prepare the history screen's text, with no widgets or
 * application. One test turns journal entries into rows with a result, a reason and a size, and
 * also covers the path column's width and the maintenance titles. The other passes a whole list of
 * maintenance events, because the wording of a request depends on the other events of its run.
 */
#include "ui/HistoryPresenter.hpp"

#include "HistoryEntries.hpp"
#include "app/Display.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::entry;

TEST(HistoryPresenter, RowsReasonsWidthsAndTitles) {
    const std::map<std::string, std::string> details = {{"f-detail", "Plan was invalidated"}};
    const std::vector<JournalEntry> history = {
        entry("moved", CleanAction::trash, ItemResult::moved),
        entry("deleted", CleanAction::delete_, ItemResult::deleted),
        entry("s-reason", CleanAction::trash, ItemResult::skipped, SkipReason::inUse),
        entry("f-detail", CleanAction::trash, ItemResult::failed),
        entry("f-bare", CleanAction::trash, ItemResult::failed),
    };
    const auto rows = historyRows(history, details);
    // Stops here on a wrong count, since the loop below indexes `expected` by row. The entry
    // deleted outright is the one left out.
    ASSERT_EQ(rows.size(), 4u); // Trash moves only, in the model's order
    struct Expect {
        const char* id;
        const char* result;
        std::optional<std::string> reason;
    };
    // A skip takes its reason from the entry; a failure looks its id up in `details` and falls
    // back to a fixed sentence when nothing is there.
    const std::vector<Expect> expected = {
        {"moved", "Moved", std::nullopt},
        {"s-reason", "Skipped", Display::reason(SkipReason::inUse)},
        {"f-detail", "Failed", "Plan was invalidated"},
        {"f-bare", "Failed", "Reason unavailable"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].entry.id, expected[i].id);
        EXPECT_EQ(rows[i].result, expected[i].result);
        EXPECT_EQ(rows[i].reason, expected[i].reason) << expected[i].id;
        EXPECT_EQ(rows[i].size, "Unknown");
    }
    EXPECT_TRUE(historyRows({entry("d", CleanAction::delete_, ItemResult::deleted)}, {}).empty());

    // The pairs fit width minus 645 with a floor of 95: 741 gives 96 and 1000 gives 355, while 740
    // lands exactly on the floor and 600 is held at it.
    for (auto [width, path] : std::vector<std::pair<int, int>>{{600, 95}, {740, 95}, {741, 96}, {1000, 355}})
        EXPECT_EQ(historyPathWidth(width), path) << width;

    // A known action gets a title; others come back unchanged, and "flushDNS" is not taken for
    // "dns".
    EXPECT_EQ(maintenanceTitle("dns"), "Flush DNS cache");
    EXPECT_EQ(maintenanceTitle("Force Quit"), "Force Quit");
    EXPECT_EQ(maintenanceTitle("flushDNS"), "flushDNS");
}

// Each event keeps its row; a request reads "Requested" once a later event of
// its run is listed above it (newest first), and "Result not recorded" only
// when its run ends with it.
TEST(HistoryPresenter, MaintenanceResultsReadRequestedBesideTheirRunsResult) {
    const std::string forceQuit(MaintenanceEvent::forceQuitAction);
    const auto event = [](std::string id, std::string action, MaintenanceResult result) {
        return MaintenanceEvent{std::move(id), std::move(action), std::nullopt, Date::fromReference(0), result};
    };
    struct Row {
        MaintenanceEvent event;
        const char* shown;
    };
    // R2's request sits below its failure, so it reads "Requested". R5's request is above an older
    // "Done", which doesn't count as its result. R4 has no other record, yet its own detail is
    // shown instead of "Result not recorded".
    const std::vector<Row> rows = {
        {event("R1", forceQuit, MaintenanceResult::done("App exit observed")), "Done. App exit observed"},
        {event("R2", "dns", MaintenanceResult::failed("Command timed out")), "Failed: Command timed out"},
        {event("R3", "dns", MaintenanceResult::requested()), "Result not recorded"},
        {event("R2", "dns", MaintenanceResult::requested()), "Requested"},
        {event("R1", forceQuit, MaintenanceResult::requested()), "Requested"},
        {event("R4", "loginItems", MaintenanceResult::requested("Opened Startup Applications settings")),
         "Requested. Opened Startup Applications settings"},
        // The run's newest record is its request: it ends there.
        {event("R5", "dns", MaintenanceResult::requested()), "Result not recorded"},
        {event("R5", "dns", MaintenanceResult::done()), "Done"},
    };
    std::vector<MaintenanceEvent> events;
    for (const Row& row : rows) events.push_back(row.event);
    const std::vector<std::string> shown = maintenanceResults(events);
    // The results line up with the events by index, so the sizes must match before they are
    // compared.
    ASSERT_EQ(shown.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(shown[i], rows[i].shown) << i;
}

} // namespace
} // namespace bw
