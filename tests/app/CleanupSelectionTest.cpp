/*
 * Checks how chosen items become a cleanup selection and which items may be chosen at all. A
 * selection is built from a map of spot identifiers to items and derives from it the ordered
 * spots, a flat item list, byte sums and the kind of plan. Eligibility is a separate decision made
 * from one spot and one item. The helpers build minimal values, so that each case states only the
 * fields that matter to it.
 */
#include "app/CleanupSelection.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace bw {
namespace {

// Items start out selectable and without a veto, so a test has to switch eligibility off
// explicitly.
ScanItem item(std::string id, std::int64_t allocated, std::int64_t mayShare = 0) {
    ScanItem i;
    i.id = std::move(id);
    i.size = SizeTally{allocated, mayShare, 1};
    i.selectable = true;
    return i;
}

SpotInfo spot(std::string id, SpotClass spotClass) {
    SpotInfo s;
    s.id = std::move(id);
    s.spotClass = spotClass;
    return s;
}

std::vector<std::string> idsOf(const std::vector<ScanItem>& items) {
    std::vector<std::string> ids;
    for (const auto& i : items) ids.push_back(i.id);
    return ids;
}

// A default selection and one built from an empty map must look the same. The kind is absent here
// instead of falling back to standard, so callers have to handle the missing value.
TEST(CleanupSelection, EmptySelectionHasNoKindAndNothingToMove) {
    const CleanupSelection empty;
    const CleanupSelection fromEmpty(CleanupSelection::ItemsBySpot{});
    for (const auto* s : {&empty, &fromEmpty}) {
        EXPECT_TRUE(s->spotIDs.empty());
        EXPECT_TRUE(s->items.empty());
        EXPECT_TRUE(s->bytesBySpot.empty());
        EXPECT_EQ(s->upTo, 0);
        EXPECT_EQ(s->kind(), std::nullopt);
    }
}

// Spots are sorted by identifier, while items keep the order given within their spot: "x1" stays
// before "x0". A spot without items is kept with a sum of 0.
TEST(CleanupSelection, OrdersSpotsAndCountsAllocatedBytesOnly) {
    const CleanupSelection s({
        {"xcode.deriveddata", {item("x1", 100, 50), item("x0", 7)}},
        {"npm.cache", {item("n1", 3)}},
        {"brew.cache", {}},
    });
    EXPECT_EQ(s.spotIDs, (std::vector<std::string>{"brew.cache", "npm.cache", "xcode.deriveddata"}));
    EXPECT_EQ(idsOf(s.items), (std::vector<std::string>{"n1", "x1", "x0"}));
    // The 50 bytes that may be shared are left out, so the Xcode spot has 100 + 7 = 107, and
    // adding 3 for npm gives the total of 110.
    EXPECT_EQ(s.bytesBySpot,
              (std::map<std::string, std::int64_t>{{"brew.cache", 0}, {"npm.cache", 3}, {"xcode.deriveddata", 107}}));
    EXPECT_EQ(s.upTo, 110);
    EXPECT_EQ(s.kind(), PlanKind::standard);
}

// Both levels of adding are covered: two maximum items within spot "a", then the sums of "a" and
// "b" in the total. Each holds at the maximum, since signed overflow would be undefined behaviour.
TEST(CleanupSelection, ByteSumsStopAtTheEndOfTheRange) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const CleanupSelection s({
        {"a", {item("a1", max), item("a2", max)}},
        {"b", {item("b1", max)}},
    });
    EXPECT_EQ(s.bytesBySpot.at("a"), max);
    EXPECT_EQ(s.upTo, max);
}

// The identifier's "icloud." beginning does not settle the kind, as "icloud.gitevicted" is
// standard. An identifier that the catalog does not know is standard too.
TEST(CleanupSelection, KindComesFromTheCatalog) {
    EXPECT_EQ(CleanupSelection::kind("icloud.conflicts"), PlanKind::icloudShared);
    EXPECT_EQ(CleanupSelection::kind("icloud.devfolders"), PlanKind::icloudShared);
    EXPECT_EQ(CleanupSelection::kind("icloud.gitevicted"), PlanKind::standard);
    EXPECT_EQ(CleanupSelection::kind("no.such.spot"), PlanKind::standard);
    const CleanupSelection shared({{"icloud.conflicts", {item("c", 1)}}});
    EXPECT_EQ(shared.kind(), PlanKind::icloudShared);
}

TEST(CleanupSelection, Eligibility) {
    auto plain = item("i", 1);
    auto notSelectable = plain;
    notSelectable.selectable = false;
    auto vetoed = plain;
    vetoed.veto = SkipReason::inUse;
    // Copies the plain item on each call, so an override set for one row does not leak into
    // another.
    const auto withOverride = [&](SpotClass c) {
        auto i = plain;
        i.spotClassOverride = c;
        return i;
    };
    struct Row {
        const char* what;
        SpotInfo spot;
        ScanItem item;
        bool eligible;
    };
    // For spots that are not iCloud-shared, both the spot's class and any override must be review
    // or regenerable. An override can therefore rule an item out, as owner does on a regenerable
    // spot, but regenerable on an owner spot does not let it in. A veto or a cleared selectable
    // flag refuses the item in shared and review spots alike, and the Trash is refused even with a
    // class that would otherwise pass.
    const std::vector<Row> rows = {
        // iCloud-shared spots look only at the item's flags, not at classes.
        {"shared report spot", spot("icloud.conflicts", SpotClass::report), plain, true},
        {"shared spot, owner override", spot("icloud.devfolders", SpotClass::report), withOverride(SpotClass::owner),
         true},
        {"shared spot, vetoed", spot("icloud.conflicts", SpotClass::report), vetoed, false},
        {"shared spot, not selectable", spot("icloud.conflicts", SpotClass::report), notSelectable, false},
        {"review spot", spot("dev.worktrees", SpotClass::review), plain, true},
        {"review spot, not selectable", spot("dev.worktrees", SpotClass::review), notSelectable, false},
        {"review spot, vetoed", spot("dev.worktrees", SpotClass::review), vetoed, false},
        {"regenerable spot", spot("xcode.deriveddata", SpotClass::regenerable), plain, true},
        {"regenerable spot, review override", spot("xcode.deriveddata", SpotClass::regenerable),
         withOverride(SpotClass::review), true},
        {"regenerable spot, owner override", spot("xcode.deriveddata", SpotClass::regenerable),
         withOverride(SpotClass::owner), false},
        {"review spot, report override", spot("dev.worktrees", SpotClass::review), withOverride(SpotClass::report),
         false},
        {"owner spot, regenerable override", spot("npm.cache", SpotClass::owner), withOverride(SpotClass::regenerable),
         false},
        {"report spot outside iCloud sharing", spot("icloud.gitevicted", SpotClass::report), plain, false},
        {"the Trash itself", spot("trash", SpotClass::review), plain, false},
        {"the Trash, regenerable", spot("trash", SpotClass::regenerable), withOverride(SpotClass::regenerable), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CleanupSelection::eligible(row.spot, row.item), row.eligible) << row.what;
    }
}

} // namespace
} // namespace bw
