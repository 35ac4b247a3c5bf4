/*
 * Checks how PreviewEngine turns a list of scans into a disk status: totals by class, the largest
 * spots, coverage and the figures for Trash, snapshots and home folders. The first tests pass
 * hand-built scans and a date to the static diskStatus, so that each rule shows up in small
 * numbers. The last one builds an engine with a fixed clock and runs its asynchronous calls on an
 * io_context, comparing the untouched sample with literal sums. Those sums change whenever an item
 * in the sample does.
 */
#include "engine/RunActor.hpp"
#include "preview/PreviewEngine.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

using P = PreviewEngine;
constexpr std::int64_t oneGB = P::GB;
constexpr std::int64_t oneMB = P::MB;

// Shared bytes are fixed at 0 because class totals leave them out, even when items report them.
ClassTotal total(SpotClass c, std::int64_t allocated, std::int64_t items, bool partial) {
    return ClassTotal{c, SizeTally{allocated, 0, items}, partial};
}

// The four classes appear in this fixed order even when nothing falls into them, so readers of a
// status need not handle a missing class.
std::vector<ClassTotal> zeroTotals() {
    return {total(SpotClass::regenerable, 0, 0, false), total(SpotClass::review, 0, 0, false),
            total(SpotClass::owner, 0, 0, false), total(SpotClass::report, 0, 0, false)};
}

// The id comes from the size, so two items of equal size get the same id. These tests compare
// sizes and spot ids, not item ids.
ScanItem item(std::int64_t allocated, bool selectable = true, std::int64_t mayShare = 0) {
    ScanItem i;
    i.id = "item-" + std::to_string(allocated);
    i.size = SizeTally{allocated, mayShare, 1};
    i.selectable = selectable;
    return i;
}

SpotScan scanWith(std::string spotID, std::vector<ScanItem> items, Coverage coverage = Coverage::full()) {
    SpotScan s;
    s.spotID = std::move(spotID);
    s.scanID = "scan-" + s.spotID;
    s.items = std::move(items);
    // Computed from s.items, as the parameter has been moved from. P::tally drops the items'
    // shared bytes, so a test that needs some in a tally must set them afterwards.
    s.tally = P::tally(s.items);
    s.coverage = std::move(coverage);
    return s;
}

std::vector<std::string> spotIDs(const std::vector<SpotScan>& scans) {
    std::vector<std::string> ids;
    for (const SpotScan& s : scans) ids.push_back(s.spotID);
    return ids;
}

TEST(PreviewStatus, EmptyScanList) {
    const Date at = Date::fromEpoch(1'800'000'000);
    const DiskStatus status = P::diskStatus({}, at);
    // Only the sampling time may differ from the sample's volume; it must be the date passed in.
    VolumeStatus volume = P::volume();
    volume.sampledAt = at;
    EXPECT_EQ(status.volume, volume);
    // Without scans these stay unset instead of zero, so "not scanned" can be told from "scanned
    // and empty".
    EXPECT_FALSE(status.trash || status.lastScanAt || status.trashCoverage || status.snapshotCoverage);
    EXPECT_EQ(status.snapshots, P::snapshots());
    EXPECT_EQ(status.byClass, zeroTotals());
    ASSERT_TRUE(status.overview);
    const DiskOverview& o = *status.overview;
    EXPECT_TRUE(o.largestSpots.empty() && o.homeFolders.empty());
    EXPECT_FALSE(o.homeCoverage || o.homeSampledAt || o.trashCoverage);
    // The overview reports full snapshot coverage although the status itself leaves its own
    // snapshotCoverage unset.
    EXPECT_EQ(o.snapshotCoverage, Coverage::full());
    EXPECT_FALSE(o.scanStale);
    EXPECT_EQ(o.reclaimableByClass, zeroTotals());
}

// Twelve scans holding items and one empty but large scan: the ten largest
// by allocated plus shared bytes, equal sizes by spot id.
TEST(PreviewStatus, TenLargestSpots) {
    SpotScan empty = scanWith("a.empty", {});
    // By size this scan would lead the list, but it holds no items, so it must not appear at all.
    empty.tally = SizeTally{900 * oneGB, 900 * oneGB, 0};
    std::vector<SpotScan> scans{empty};
    // Three spots tie at 9 GB and k is listed before j, so keeping the input order would give b,
    // k, j instead of the expected b, j, k.
    const std::pair<const char*, std::int64_t> sizes[] = {
        {"m", 5}, {"b", 9}, {"k", 9}, {"c", 1}, {"d", 7}, {"e", 3},
        {"f", 8}, {"g", 2}, {"h", 6}, {"i", 4}, {"j", 9}, {"l", 2},
    };
    for (const auto& [id, gb] : sizes) scans.push_back(scanWith(id, {item(gb * oneGB)}));
    // Relies on "l" being the last pair above. Its 2 + 5 = 7 GB tie with d and place it sixth,
    // after d by id. By allocated bytes alone it would drop to 2 GB, level with g, which misses
    // the cut along with c.
    scans.back().tally.mayShare = 5 * oneGB; // "l": 2 GB allocated + 5 GB shared
    scans.back().tally.allocated = 2 * oneGB;

    const DiskStatus status = P::diskStatus(scans, Date::now());
    EXPECT_EQ(spotIDs(status.overview->largestSpots),
              (std::vector<std::string>{"b", "j", "k", "f", "d", "l", "h", "m", "i", "e"}));
}

TEST(PreviewStatus, PartialClassesAndTallies) {
    // Two regenerable spots, one incomplete; a review spot complete; a spot
    // without a catalog row counts nowhere.
    const Coverage incomplete{false, {SkipCount{SkipReason::timeout, 1}}};
    const std::vector<SpotScan> scans{
        scanWith("pm.npm", {item(3 * oneGB), item(1 * oneGB, false)}),
        scanWith("pm.yarn", {item(2 * oneGB, true, 7 * oneGB)}, incomplete),
        scanWith("ai.models", {item(4 * oneGB)}),
        scanWith("not.in.catalog", {item(50 * oneGB)}),
    };
    const DiskStatus status = P::diskStatus(scans, Date::now());
    // Regenerable adds 3 + 1 + 2 = 6 GB over three items, and one incomplete scan marks the whole
    // class partial. The 7 GB of shared bytes and the 50 GB of the unknown spot are absent.
    EXPECT_EQ(status.byClass,
              (std::vector<ClassTotal>{total(SpotClass::regenerable, 6 * oneGB, 3, true),
                                       total(SpotClass::review, 4 * oneGB, 1, false),
                                       total(SpotClass::owner, 0, 0, false), total(SpotClass::report, 0, 0, false)}));
    // Only selectable items count here, so the 1 GB item drops out and leaves 5 GB in two items.
    EXPECT_EQ(status.overview->reclaimableByClass,
              (std::vector<ClassTotal>{total(SpotClass::regenerable, 5 * oneGB, 2, true),
                                       total(SpotClass::review, 4 * oneGB, 1, false),
                                       total(SpotClass::owner, 0, 0, false), total(SpotClass::report, 0, 0, false)}));
    EXPECT_FALSE(status.trash); // no Trash scan

    // Shared bytes of the items never reach a tally; nothing reaches it from an empty list.
    EXPECT_EQ(P::tally({item(2 * oneGB, true, 7 * oneGB), item(1, false, 1)}), (SizeTally{2 * oneGB + 1, 0, 2}));
    EXPECT_EQ(P::tally({}), SizeTally{});
}

// The untouched sample against its stated figures, summed by hand from the
// sample's item table.
TEST(PreviewStatus, UntouchedSampleFigures) {
    // Set 42 seconds past the sample's time so that values stamped by the clock, such as the
    // volume, can be told from those that keep the sample's time, such as lastScanAt.
    const Date clock = Date::fromEpoch(P::now().sinceEpoch + 42);
    P engine(P::Parts{[clock] { return clock; }, {}, {}});
    asio::io_context io;

    const DiskStatus status = test::run(io, engine.diskStatus());
    EXPECT_EQ(status.volume, (VolumeStatus{"Macintosh HD", 1'000 * oneGB, 61'200 * oneMB, 43'600 * oneMB, clock}));
    EXPECT_EQ(status.trash, (SizeTally{8'400 * oneMB, 0, 2}));
    EXPECT_EQ(status.snapshots.size(), 3u);
    EXPECT_EQ(status.lastScanAt, P::now());
    EXPECT_FALSE(status.trashCoverage || status.snapshotCoverage);
    // The counts add up to 10 + 9 + 1 + 6 = 26, not the sample's 29 items, because the three
    // snapshots are left out of their scan's tally.
    EXPECT_EQ(status.byClass, (std::vector<ClassTotal>{
                                  total(SpotClass::regenerable, 50'420 * oneMB, 10, false),
                                  total(SpotClass::review, 98'918 * oneMB, 9, true),
                                  total(SpotClass::owner, 22 * oneGB, 1, false),
                                  total(SpotClass::report, 10'064 * oneMB, 6, true),
                              }));
    ASSERT_TRUE(status.overview);
    const DiskOverview& o = *status.overview;
    // Items that cannot be selected are taken off: 900 MB from regenerable, 5'000 MB from review
    // and the whole 22 GB from owner. Report loses four items and 8'860 MB, of which the two Trash
    // items make up 8'400 MB.
    EXPECT_EQ(o.reclaimableByClass, (std::vector<ClassTotal>{
                                        total(SpotClass::regenerable, 49'520 * oneMB, 9, false),
                                        total(SpotClass::review, 93'918 * oneMB, 8, true),
                                        total(SpotClass::owner, 0, 0, false),
                                        total(SpotClass::report, 1'204 * oneMB, 2, true),
                                    }));
    // Trash is listed although its items cannot be selected: the ranking goes by size, not by what
    // can be reclaimed.
    EXPECT_EQ(spotIDs(o.largestSpots), (std::vector<std::string>{"dev.worktrees", "ai.models", "xcode.deriveddata",
                                                                 "dev.coresim.devices", "trash", "pm.npm", "app.caches",
                                                                 "tmp.user", "browser.cache", "files.installers"}));
    EXPECT_EQ(o.largestSpots[0].tally.allocated, 52 * oneGB);
    EXPECT_EQ(o.homeMeasuredBytes(), 719 * oneGB);
    EXPECT_EQ(o.homeFolders.size(), 5u);
    EXPECT_EQ(o.homeCoverage, Coverage::full());
    EXPECT_EQ(o.homeSampledAt, P::now());
    EXPECT_EQ(o.trashCoverage, Coverage::full());
    EXPECT_EQ(o.snapshotCoverage, Coverage::full());
    EXPECT_FALSE(o.scanStale);

    // The argument is an upper limit; asking for ten entries returns the three there are.
    const auto history = test::run(io, engine.history(10));
    ASSERT_EQ(history.size(), 3u);
    const std::pair<const char*, std::int64_t> rows[] = {
        {"preview-journal-1", 1'200 * oneMB}, {"preview-journal-2", 465 * oneMB}, {"preview-journal-3", 900 * oneMB}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(history[i].id, rows[i].first);
        EXPECT_EQ(history[i].bytes, rows[i].second);
    }
    EXPECT_EQ(history[0].at, P::now().adding(-3'600));
    EXPECT_EQ(history[1].at, P::now().adding(-86'400));
}

} // namespace
} // namespace bw
