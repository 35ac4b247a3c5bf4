// Installing scans, the selection rules as the model applies them, the
// measurement of the selection and the overview's readouts.

#include "ScriptedModel.hpp"
#include "preview/PreviewEngine.hpp"

namespace bw {
namespace {

using namespace test;

// Drives a model over a scripted engine: tests install spots and scans, change the selection and
// let the world run before they read what was published. The engine's call log tells how often the
// selection was measured, and its holding flag keeps an answer back so that the selection can
// change while one is pending. The preview test builds a model of its own, and the last test feeds
// disk readings to check the overview's readouts.
class AppModelSelection : public ScriptedModel {
protected:
    std::size_t measurements() const {
        std::size_t n = 0;
        // Searching backwards from position 0 can match only at the start of the entry, so this is
        // a prefix test, and its bool adds 1 or 0. The log is not cleared between steps, so the
        // tests compare running totals.
        for (const auto& call : engine->calls) n += call.rfind("selectionSizes:", 0) == 0;
        return n;
    }
};

TEST_F(AppModelSelection, InstallingScansKeepsOrDropsTheSelectionByScanID) {
    engine->sizes = AppModel::SpotBytes{{"s", 10}};
    install({spot("s"), spot("t")},
            {scanOf("s", "1", {item("a", 10), item("b", 20)}), scanOf("t", "1", {item("c", 5)})});
    model->setSelected("a", true);
    model->setSelected("c", true);
    world.run();
    // One measurement for each of the two setSelected calls, although the world ran only once
    // after both.
    ASSERT_EQ(measurements(), 1u + 1u);

    // Equal scans: nothing rebuilt, nothing measured, nothing published.
    auto scanSignals = counter(model.get(), &AppModel::scansChanged);
    // Both counters are attached after the setup, so they start at zero for the install below.
    // Neither can go negative, so a sum of 0 means that neither signal came.
    auto selectionSignals = counter(model.get(), &AppModel::selectionChanged);
    model->installScans(model->scans());
    world.run();
    EXPECT_EQ(*scanSignals + *selectionSignals, 0);
    EXPECT_EQ(measurements(), 2u);

    // Same scan id, changed contents: "a" stays and is measured again; a new
    // scan id for "t" drops "c" although the new scan lists it again.
    AppModel::ScanMap next{{"s", scanOf("s", "1", {item("a", 10), item("b", 25)})},
                           {"t", scanOf("t", "2", {item("c", 5)})}};
    // Only "b" changed, from 20 to 25, and it is not selected, yet the selection is measured
    // again. The total goes from 2 to 3, so one install asks once.
    model->installScans(next);
    world.run();
    EXPECT_EQ(model->selectedIDs(), AppModel::TextSet{"a"});
    EXPECT_EQ(measurements(), 3u);
    EXPECT_EQ(model->selectionMeasuredBySpot(), engine->sizes);
    EXPECT_EQ(model->scans(), next);
    // Eligibility follows the scans now installed, so "c" can be chosen again even though its
    // earlier choice was dropped.
    EXPECT_TRUE(model->eligibleItems().contains("c"));
}

TEST_F(AppModelSelection, ItemsAreListedLargestFirstThenByID) {
    ScanItem shared = item("m", 10);
    shared.size.mayShare = 5;
    // The order counts mayShare in: "m" has 10 + 5 = 15 and so ties with "b" and "z". The three
    // then stand by id between "a" with 40 and "q" with 1.
    install({spot("s")}, {scanOf("s", "1", {item("z", 15), item("b", 15), shared, item("a", 40), item("q", 1)})});
    std::vector<std::string> order;
    for (const ScanItem& i : model->sortedItems().at("s")) order.push_back(i.id);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "m", "z", "q"}));
}

TEST_F(AppModelSelection, ICloudItemsAndOtherItemsNeverMix) {
    ScanItem cloud = item("cloud", 10);
    // The cloud item is built just like "a" and carries no mark of its own; the spot it is listed
    // under is what sets it apart.
    install({spot("s"), spot("icloud.conflicts", SpotClass::review)},
            {scanOf("s", "1", {item("a", 10)}), scanOf("icloud.conflicts", "1", {cloud})});
    const std::string refusal =
        "iCloud Drive items are moved separately. Finish or clear your current selection first.";

    model->setSelected("a", true);
    model->setSelected("cloud", true);
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>(refusal));
    EXPECT_EQ(model->selectedIDs(), AppModel::TextSet{"a"});

    // The old text is cleared so that the same refusal, checked again below, must come from a new
    // attempt.
    model->setErrorMessage(std::nullopt);
    // Removing "a" empties the selection, which lifts the restriction: the next item chosen
    // decides the kind anew.
    model->setSelected("a", false);
    model->setSelected("cloud", true);
    EXPECT_EQ(model->selection().kind(), std::optional<PlanKind>(PlanKind::icloudShared));
    model->setSelected("a", true);
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>(refusal));
    model->setErrorMessage(std::nullopt);
    // Toggling a whole spot obeys the same rule as choosing one item, and a refusal adds none of
    // the spot's items.
    model->toggleRegenerableItems("s");
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>(refusal));
    EXPECT_EQ(model->selectedIDs(), AppModel::TextSet{"cloud"});
}

TEST_F(AppModelSelection, TogglingARegenerableSpot) {
    ScanItem reviewed = item("r", 5);
    reviewed.spotClassOverride = SpotClass::review;
    install({spot("s"), spot("rev", SpotClass::review)},
            {scanOf("s", "1", {item("a", 10), item("b", 20), reviewed, item("x", 3, false)}),
             scanOf("rev", "1", {item("c", 1)})});
    // "r" is left out because its own class overrides that of its spot, and "x" because it cannot
    // be selected.
    EXPECT_EQ(model->regenerableItemsBySpot().at("s"), (AppModel::TextSet{"a", "b"}));
    // A spot with nothing regenerable still has an entry, an empty set; without one, at() would
    // throw.
    EXPECT_TRUE(model->regenerableItemsBySpot().at("rev").empty());

    model->setSelected("r", true);
    // With only "r" chosen, the toggle adds the missing "a" and "b". The second call finds both
    // chosen and removes just those two, so "r" survives both.
    model->toggleRegenerableItems("s");
    EXPECT_EQ(model->selectedIDs(), (AppModel::TextSet{"a", "b", "r"}));
    model->toggleRegenerableItems("s");
    EXPECT_EQ(model->selectedIDs(), AppModel::TextSet{"r"});

    // None of the four calls below may change the selection, and none counts as a refusal, so no
    // error text appears either.
    auto selectionSignals = counter(model.get(), &AppModel::selectionChanged);
    model->toggleRegenerableItems("rev");     // empty set
    model->toggleRegenerableItems("missing"); // no entry
    model->setSelected("x", true);            // not selectable
    model->setSelected("nowhere", true);      // unknown
    EXPECT_EQ(*selectionSignals, 0);
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(AppModelSelection, OnlyTheAnswerForTheCurrentSelectionIsPublished) {
    install({spot("s")}, {scanOf("s", "1", {item("a", 10), item("b", 20)})});
    engine->sizes = AppModel::SpotBytes{{"s", 99}};
    // The answer for "a" alone is kept back, so it is still pending when "b" joins the selection.
    engine->holding = true;
    std::vector<std::optional<AppModel::SpotBytes>> published;
    QObject::connect(model.get(), &AppModel::selectionMeasuredBySpotChanged, model.get(),
                     [&] { published.push_back(model->selectionMeasuredBySpot()); });
    model->setSelected("a", true);
    ASSERT_TRUE(world.runUntil([&] { return engine->held() == 1; }));
    model->setSelected("b", true);
    // Two requests have been made but only one is held, so the first no longer waits for an
    // answer.
    ASSERT_TRUE(world.runUntil([&] { return engine->held() == 1 && measurements() == 2; }));
    // While the measurement is pending no number is shown, not even the items' own sum of 30.
    EXPECT_FALSE(model->displayedSelectionBytes());
    engine->release();
    ASSERT_TRUE(world.runUntil([&] { return model->selectionMeasuredBySpot().has_value(); }));
    world.run();
    // Each selection change publishes an empty value first; then a single answer follows, the
    // engine's 99.
    EXPECT_EQ(published, (std::vector<std::optional<AppModel::SpotBytes>>{std::nullopt, std::nullopt,
                                                                          AppModel::SpotBytes{{"s", 99}}}));
    EXPECT_EQ(model->displayedSelectionBytes(), std::optional<std::int64_t>(99));
    EXPECT_EQ(model->displayedSelectionBytes("s"), std::optional<std::int64_t>(99));

    // Deselecting everything measures nothing and shows nothing.
    engine->holding = false;
    model->setSelected("a", false);
    model->setSelected("b", false);
    world.run();
    EXPECT_TRUE(model->selection().items.empty());
    EXPECT_FALSE(model->selectionMeasuredBySpot());
    EXPECT_FALSE(model->displayedSelectionBytes());
    // Removing "a" leaves "b" selected and causes the third measurement; removing "b" leaves
    // nothing to measure.
    EXPECT_EQ(measurements(), 3u);
}

TEST_F(AppModelSelection, ThePreviewEngineShowsTheSelectionsOwnSum) {
    AppModel preview(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(), nullptr,
                     world.executor());
    preview.setSpots({spot("s")});
    preview.installScans({{"s", scanOf("s", "1", {item("a", 10), item("b", 20)})}});
    preview.setSelected("a", true);
    preview.setSelected("b", true);
    // The sum 10 + 20 is there at once, without running the world.
    EXPECT_EQ(preview.displayedSelectionBytes(), std::optional<std::int64_t>(30));
    EXPECT_EQ(preview.displayedSelectionBytes("s"), std::optional<std::int64_t>(30));
    EXPECT_FALSE(preview.displayedSelectionBytes("t"));
    preview.setSelected("a", false);
    preview.setSelected("b", false);
    // An empty selection reads as 0 here, while the model on the scripted engine shows no value
    // for it.
    EXPECT_EQ(preview.displayedSelectionBytes(), std::optional<std::int64_t>(0));
}

TEST_F(AppModelSelection, OverviewReadouts) {
    auto rows = [](std::vector<ClassTotal> totals) {
        DiskStatus d;
        d.lastScanAt = Date{1};
        d.overview = DiskOverview{};
        d.overview->reclaimableByClass = std::move(totals);
        return d;
    };
    auto total = [](SpotClass c, std::int64_t bytes, bool partial) {
        ClassTotal t;
        t.spotClass = c;
        t.tally.allocated = bytes;
        t.partial = partial;
        return t;
    };
    EXPECT_FALSE(model->hasScan());
    EXPECT_FALSE(model->reclaimable());
    EXPECT_FALSE(model->partial());

    install({spot("s")}, {scanOf("s", "1", {})});
    // Zero is reported only when it is certain: no rows give 0 after a complete scan but no value
    // after an incomplete one. A partial row with 0 bytes gives no value either, while a partial
    // row with 9 bytes shows the 9.
    const struct {
        const char* what;
        std::vector<ClassTotal> totals;
        bool incompleteScan;
        std::optional<std::int64_t> reclaimable;
        std::optional<std::int64_t> review;
    } table[] = {
        {"no rows, complete", {}, false, 0, std::nullopt},
        {"no rows, a scan incomplete", {}, true, std::nullopt, std::nullopt},
        {"regenerable row",
         {total(SpotClass::regenerable, 500, false), total(SpotClass::review, 7, false)},
         false,
         500,
         7},
        {"partial empty row", {total(SpotClass::regenerable, 0, true)}, false, std::nullopt, std::nullopt},
        {"partial row with bytes", {total(SpotClass::regenerable, 9, true)}, false, 9, std::nullopt},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // Both the scan and the disk reading are replaced for each row, so no case depends on the
        // one before it.
        model->installScans({{"s", scanOf("s", "1", {}, !row.incompleteScan)}});
        model->setDisk(rows(row.totals));
        EXPECT_EQ(model->reclaimable(), row.reclaimable);
        EXPECT_EQ(model->reviewBytes(), row.review);
    }

    // A spot of the list without a scan makes the readouts partial.
    model->setSpots({spot("s"), spot("t")});
    EXPECT_TRUE(model->partial());

    // Skip counts summed per reason, in the reasons' order.
    SpotScan one = scanOf("s", "2", {});
    one.coverage.skipped = {{SkipReason::timeout, 1}, {SkipReason::accessDenied, 2}};
    SpotScan two = scanOf("t", "2", {});
    two.coverage.skipped = {{SkipReason::inUse, 4}, {SkipReason::timeout, 3}};
    model->installScans({{"s", one}, {"t", two}});
    // The timeouts add up across the spots, 1 + 3 = 4; the other two reasons occur in one scan
    // each. Neither scan lists its reasons in the order expected here.
    EXPECT_EQ(model->skips(), (std::vector<SkipCount>{
                                  {SkipReason::accessDenied, 2}, {SkipReason::inUse, 4}, {SkipReason::timeout, 4}}));

    // Stale: the live reading, or the scans.
    EXPECT_FALSE(model->stale());
    // The reading left by the table's last row is copied, changed and set again; it must be
    // present for the dereference.
    DiskStatus d = *model->disk();
    d.overview->scanStale = true;
    model->setDisk(d);
    EXPECT_TRUE(model->stale());
    // The reading marked stale is taken away first, so the second true can come only from the
    // sample flag.
    model->setDisk(std::nullopt);
    model->setSampleStale(true);
    EXPECT_TRUE(model->stale());
}

} // namespace
} // namespace bw
