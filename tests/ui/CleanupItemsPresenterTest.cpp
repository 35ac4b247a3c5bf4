// The cleanup item list's presenter: row heights, the hint, and what each row
// names.

#include "ui/CleanupItemsPresenter.hpp"

#include "CleanupItemSamples.hpp"
#include "app/Display.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::listPlan;

TEST(CleanupItemsPresenter, HeightsAndHintFollowTheRowLimit) {
    struct Row {
        std::size_t items;
        int limit;
        bool resizable;
        bool scrolls;
        int shown; // 0: the rows' own height
        const char* hint;
    };
    // A list scrolls once it has more items than the limit, or whenever it is resizable. The
    // expected heights fit rows of 62: three make 186, which is raised to 200, and forty are held
    // at the limit of ten, 620. The fixed list's 290 lies between the 260 and 320 checked after
    // the loop. The three-item resizable list scrolls but gives no hint, because its items are
    // within the limit.
    const std::vector<Row> rows = {
        {5, 5, false, false, 0, nullptr},
        {6, 5, false, true, 290, "Scroll to review all 6 items"},
        {4, 4, false, false, 0, nullptr},
        {5, 4, false, true, 290, "Scroll to review all 5 items"},
        {3, 10, true, true, 200, nullptr}, // ideal 186, at least 200
        {40, 10, true, true, 620, "Scroll to review all 40 items"},
        {0, 5, false, false, 0, nullptr},
    };
    for (const Row& r : rows) {
        const CleanupListSizing s = cleanupListSizing(r.items, r.limit, r.resizable);
        SCOPED_TRACE(testing::Message() << r.items << " of " << r.limit);
        EXPECT_EQ(s.scrolls, r.scrolls);
        // A list that does not scroll has 0 in the table as a marker, not a height, so its height
        // is not compared.
        if (r.scrolls) {
            EXPECT_EQ(s.shownHeight(), r.shown);
        }
        // A null hint has to become an empty optional, since a std::string cannot be built from a
        // null pointer.
        EXPECT_EQ(s.hint, r.hint ? std::optional<std::string>(r.hint) : std::nullopt);
    }
    EXPECT_EQ(cleanupListSizing(3, 10, true).idealHeight, 186);
    EXPECT_EQ(cleanupListSizing(3, 10, true).minHeight, 200);
    const CleanupListSizing fixed = cleanupListSizing(6, 5, false);
    EXPECT_EQ(fixed.minHeight, 260);
    EXPECT_EQ(fixed.maxHeight, std::optional<int>(320));
}

TEST(CleanupItemsPresenter, RowsNameSpotClassAndOutcome) {
    Plan plan = listPlan(3);
    plan.items[1].spotClassOverride = SpotClass::review;
    SpotInfo spot;
    spot.id = "npm.cache";
    spot.title = "npm";
    spot.spotClass = SpotClass::regenerable;
    // Only item-1 has a spot and only item-2 has an override, so the three rows cover a known
    // spot, an override without a spot, and neither.
    const SpotsByItem spots{{"item-1", spot}};

    const CleanupRow known = presentCleanupRow(plan, 0, nullptr, &spots);
    EXPECT_EQ(known.spotTitle, std::optional<std::string>("npm cache"));
    EXPECT_EQ(known.badge, std::optional(SpotClass::regenerable));
    EXPECT_EQ(known.accessibleName(), "Item 1, " + Display::size(plan.items[0].size, false));
    EXPECT_TRUE(known.divider);

    const CleanupRow overridden = presentCleanupRow(plan, 1, nullptr, &spots);
    // The override supplies the badge but not the place, so the title still reads as unavailable.
    EXPECT_EQ(overridden.spotTitle, std::optional<std::string>("Location unavailable"));
    EXPECT_EQ(overridden.badge, std::optional(SpotClass::review));
    EXPECT_FALSE(overridden.classUnknown);

    const CleanupRow unknown = presentCleanupRow(plan, 2, nullptr, &spots);
    EXPECT_EQ(unknown.spotTitle, std::optional<std::string>("Location unavailable"));
    EXPECT_FALSE(unknown.badge);
    EXPECT_TRUE(unknown.classUnknown);
    EXPECT_FALSE(unknown.divider); // the last row

    PlanStatus status;
    ItemOutcome both;
    both.itemID = "item-1";
    both.result = ItemResult::failed;
    both.reason = SkipReason::inUse;
    both.errorCode = 13;
    status.outcomes = {both};
    // The status holds an outcome for item-1 alone, which leaves row 1 to show what a missing
    // outcome looks like.
    const CleanupResult result(plan, status, {}, {});
    const CleanupRow failed = presentCleanupRow(plan, 0, &result, nullptr);
    EXPECT_EQ(failed.outcome, std::optional<std::string>("Failed"));
    // Reason and error code are both set, and both appear, the reason first.
    EXPECT_EQ(failed.outcomeLines, (std::vector<std::string>{"Skipped: in use", "System error 13"}));
    // With no spot map at all the title is empty, unlike a map that lacks the item.
    EXPECT_FALSE(failed.spotTitle);
    const CleanupRow missing = presentCleanupRow(plan, 1, &result, nullptr);
    EXPECT_EQ(missing.outcome, std::optional<std::string>("Unknown"));
    EXPECT_TRUE(missing.outcomeLines.empty());
}

} // namespace
} // namespace bw
