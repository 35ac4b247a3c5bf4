/*
 * Checks the rules that stand between agent requests and the engine: shared spots are reported
 * without being offered for cleaning, their journal entries are left out of the history, and only
 * a local agent may make a plan. Every case runs on hand-built values with no engine behind it, so
 * the results depend on the spot's id or the principal alone.
 */
#include "agent/AgentEngineRules.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

ScanItem item(const std::string& id, bool selectable, std::optional<SkipReason> veto = std::nullopt) {
    ScanItem i;
    i.id = id;
    i.selectable = selectable;
    i.veto = veto;
    i.note = "kept";
    return i;
}

TEST(AgentEngineRulesTest, ReportOnlySpots) {
    SpotScan shared;
    shared.spotID = "icloud.devfolders";
    shared.items = {item("a", true), item("b", false, SkipReason::inUse), item("c", false)};
    SpotScan copy = shared;
    AgentEngineRules::reportOnly(copy);
    // Only an item that was still selectable changes. The one already vetoed keeps its own reason,
    // and the one without a reason is not given any.
    EXPECT_EQ(copy.items[0].selectable, false);
    EXPECT_EQ(copy.items[0].veto, SkipReason::notSelectable);
    EXPECT_EQ(copy.items[0].note, std::optional<std::string>("kept"));
    EXPECT_EQ(copy.items[1], shared.items[1]);
    EXPECT_EQ(copy.items[2], shared.items[2]);

    for (const std::string spot : {"trash", "not.in.catalog"}) {
        SpotScan plain = shared;
        plain.spotID = spot;
        SpotScan same = plain;
        AgentEngineRules::reportOnly(same);
        EXPECT_EQ(same, plain) << spot;
    }
}

TEST(AgentEngineRulesTest, HistoryAndPlans) {
    std::vector<JournalEntry> entries;
    // The prefix does not decide: icloud.gitevicted stays while the other two icloud ids go. An id
    // outside the catalog stays too, and the order is kept.
    for (const char* spot : {"icloud.conflicts", "trash", "icloud.devfolders", "unknown.spot", "icloud.gitevicted"}) {
        JournalEntry e;
        e.spotID = spot;
        entries.push_back(e);
    }
    std::vector<std::string> kept;
    for (const auto& e : AgentEngineRules::withoutSharedSpots(entries)) kept.push_back(e.spotID);
    EXPECT_EQ(kept, (std::vector<std::string>{"trash", "unknown.spot", "icloud.gitevicted"}));

    EXPECT_TRUE(AgentEngineRules::planPrincipal(Principal::localAgent));
    EXPECT_EQ(AgentEngineRules::planPrincipal(Principal::gui).error(), EngineError::permissionLevel());
    EXPECT_EQ(AgentEngineRules::planPrincipal(Principal::peer).error(), EngineError::permissionLevel());
}

} // namespace
} // namespace bw
