/*
 * Checks how lists of footprint entries are added up into a SizeTally, whose three numbers are, in
 * order, the file's own bytes, bytes that may be shared, and the file count. Real files in a
 * temporary folder cover hard links, and synthetic entries cover the rest. Two pieces of state
 * steer each sum: a link map, built beforehand by linkPaths from the entries being measured, and a
 * SeenFiles set that carries file identities from one tally to the next. Whoever meets a file
 * first with a given set gets its bytes, so the order of calls on one set changes the results.
 */
#include "scan/MeasuredItem.hpp"
#include "scan/MeasuredSpot.hpp"
#include "scan/ScanBatch.hpp"
#include "spots/SpotCatalog.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

// Builds an entry from the metadata on disk at the time of the call, so links must be made first.
// A failed read is reported, and empty metadata stands in for it so that the result is not
// dereferenced.
FootprintEntry walked(const std::string& path) {
    auto m = FileMetadata::at(path);
    EXPECT_TRUE(m.ok()) << path;
    return FootprintEntry(path, m.ok() ? *m : FileMetadata{}, true);
}

// One string serves as both id and display path, so a sorted view can be checked by display path
// alone. The record stays empty unless a test depends on the item itself being a file or a folder.
MeasuredItem itemOf(const std::string& display, std::vector<FootprintEntry> footprint,
                    std::optional<ScanRecord> record = std::nullopt) {
    MeasuredItem m;
    m.item.id = display;
    m.item.displayPath = display;
    m.footprint = std::move(footprint);
    m.record = std::move(record);
    return m;
}

// Makes an entry with no file on disk behind it. The first part of the identity is fixed at 1, so
// two entries are the same file exactly when their inode numbers match.
FootprintEntry syntheticEntry(std::uint64_t inode, std::int64_t bytes, std::optional<bool> mayShare = false,
                              bool purgeable = false, const std::string& path = {}) {
    FileMetadata m;
    m.identity = {1, inode};
    m.kind = S_IFREG;
    // With a single link the bytes count even when the link map is empty, which is why the
    // synthetic tests can pass {} for it.
    m.links = 1;
    return FootprintEntry(path.empty() ? "/f/" + std::to_string(inode) : path, m, bytes, mayShare, purgeable);
}

// Starts from an empty set on each call, so no case can use up a file that a later case needs.
SizeTally tallyOf(const std::vector<FootprintEntry>& entries, const LinkMap& links) {
    SeenFiles seen;
    return MeasuredItem::tally(entries, seen, links, std::nullopt, false);
}

// Removing one name of a hard-linked file frees nothing while another name remains. Its bytes
// therefore count only when the distinct paths measured reach its link count: a.bin has 2 links,
// so one path gives 0 bytes and both give the full size.
TEST(SizeMeasurementTest, HardLinkCountsItsBytesOnlyWithAllItsLinksMeasured) {
    test::TempDir dir;
    const std::string a = dir.write("item/a.bin", std::string(64 * 1024, 'a'));
    const std::string b = dir / "item/b.bin";
    const std::string outside = dir / "elsewhere.bin";
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    const std::string three = dir.write("item/three.bin", std::string(8192, 't'));
    ASSERT_EQ(::link(three.c_str(), (dir / "item/three-2.bin").c_str()), 0);
    ASSERT_EQ(::link(three.c_str(), (dir / "item/three-3.bin").c_str()), 0);

    // The expected size is read back because the file system decides how many blocks a file takes.
    // It must be above zero, or counted and uncounted bytes would look alike.
    const std::int64_t bytes = walked(a).allocated;
    ASSERT_GT(bytes, 0);
    const std::int64_t threeBytes = walked(three).allocated;

    struct Case {
        const char* what;
        std::vector<FootprintEntry> entries;
        SizeTally expected;
    };
    // The path with /./ in it is a second spelling of a.bin, not a second link. It must leave the
    // file at one of two links, hence 0 bytes.
    std::vector<Case> cases = {
        {"both links inside", {walked(a), walked(b)}, {bytes, 0, 1}},
        {"one link measured", {walked(a)}, {0, 0, 1}},
        {"same path met twice", {walked(a), walked(dir / "item/./a.bin")}, {0, 0, 1}},
        {"three of three links",
         {walked(three), walked(dir / "item/three-2.bin"), walked(dir / "item/three-3.bin")},
         {threeBytes, 0, 1}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(tallyOf(c.entries, MeasuredItem::linkPaths(c.entries)), c.expected) << c.what;
    }

    // A third link outside the measured entries makes the pair no longer exclusive.
    ASSERT_EQ(::link(a.c_str(), outside.c_str()), 0);
    // Walked afresh, because the entries in the cases above still hold a link count of 2 and the
    // file now has 3.
    std::vector<FootprintEntry> pair = {walked(a), walked(b)};
    EXPECT_EQ(tallyOf(pair, MeasuredItem::linkPaths(pair)), (SizeTally{0, 0, 1}));
    std::vector<FootprintEntry> all = {walked(a), walked(b), walked(outside)};
    EXPECT_EQ(tallyOf(all, MeasuredItem::linkPaths(all)), (SizeTally{bytes, 0, 1}));
}

TEST(SizeMeasurementTest, SharedBlocksAndPurgeableFiles) {
    // A single-file item whose blocks may be shared shows them as may-share.
    FootprintEntry clone = syntheticEntry(1, 4096, true, false, "/c/clone.img");
    // The record has the same path as the only entry and the kind of a regular file, which makes
    // this a single-file item.
    ScanRecord record;
    record.path = "/c/clone.img";
    record.file = clone.file;
    MeasuredItem single = itemOf("/c/clone.img", {clone}, record);
    SeenFiles seen;
    EXPECT_EQ(single.tally(seen, {}, false), (SizeTally{0, 4096, 1}));

    // Inside a folder item the same file adds only to the file count.
    ScanRecord folderRecord;
    folderRecord.path = "/c";
    folderRecord.file.kind = S_IFDIR;
    MeasuredItem folder = itemOf("/c", {clone, syntheticEntry(2, 100)}, folderRecord);
    // A new set keeps this tally independent of the one above, which has already met the clone.
    SeenFiles fresh;
    EXPECT_EQ(folder.tally(fresh, {}, false), (SizeTally{100, 0, 2}));

    // Unknown sharing counts the file only, in every tally.
    std::vector<FootprintEntry> unknown = {syntheticEntry(3, 500, std::nullopt, false, "/u")};
    SeenFiles s1;
    EXPECT_EQ(MeasuredItem::tally(unknown, s1, {}, std::string("/u"), false), (SizeTally{0, 0, 1}));

    // Purgeable files are neither counted nor marked seen when excluded.
    std::vector<FootprintEntry> purgeable = {syntheticEntry(4, 700, false, true), syntheticEntry(5, 300)};
    SeenFiles s2;
    EXPECT_EQ(MeasuredItem::tally(purgeable, s2, {}, std::nullopt, true), (SizeTally{300, 0, 1}));
    // An excluded file must stay unseen, so that a later tally on the same set which includes
    // purgeable files could still count it.
    EXPECT_FALSE(s2.contains(purgeable[0].file.identity));
    SeenFiles s3;
    EXPECT_EQ(MeasuredItem::tally(purgeable, s3, {}, std::nullopt, false), (SizeTally{1000, 0, 2}));
}

TEST(SizeMeasurementTest, SpotViewCountsSharedFilesOnceAndSortsItems) {
    FootprintEntry common = syntheticEntry(10, 1000);
    MeasuredSpot spot;
    spot.id = "app.caches";
    spot.scanID = "scan-1";
    spot.date = Date::fromEpoch(1'700'000'000);
    spot.coverage = Coverage::full();
    spot.items = {
        itemOf("/b/x", {common, syntheticEntry(11, 50)}), itemOf("/a/x", {common, syntheticEntry(12, 50)}),
        itemOf("/z/small", {syntheticEntry(13, 10)}),
        itemOf("/c/big", {syntheticEntry(14, 5000, true)}), // shared blocks inside a folder: file count only
    };
    SeenFiles seen;
    // The total is 1000 + 50 + 50 + 10 = 1110 bytes over 5 distinct files, although the items' own
    // file counts add up to 6.
    SpotScan view = spot.view(seen, MeasuredItem::linkPaths(spot.items));

    // Own sizes include the common file; equal sums order by display path.
    std::vector<std::string> order;
    for (const auto& item : view.items) order.push_back(item.displayPath);
    // Largest first: 1050, 1050, 10, 0. The spot lists /b/x ahead of /a/x, so the tie is settled
    // by path and not by the order given.
    EXPECT_EQ(order, (std::vector<std::string>{"/a/x", "/b/x", "/z/small", "/c/big"}));
    EXPECT_EQ(view.items[0].size, (SizeTally{1050, 0, 2}));
    EXPECT_EQ(view.items[1].size, (SizeTally{1050, 0, 2}));
    EXPECT_EQ(view.items[3].size, (SizeTally{0, 0, 1}));
    // The spot total counts the common file once, and never may-share bytes.
    EXPECT_EQ(view.tally, (SizeTally{1110, 0, 5}));
    EXPECT_EQ(view.spotID, "app.caches");
    EXPECT_EQ(view.scanID, "scan-1");
    EXPECT_EQ(view.scannedAt, spot.date);
    EXPECT_EQ(view.sizeUnavailable, std::nullopt);

    spot.sizeUnavailable = true;
    SeenFiles again;
    SpotScan unavailable = spot.view(again, {});
    // With the size unavailable this number is the spot's 4 items, not the 5 distinct files inside
    // them.
    EXPECT_EQ(unavailable.tally.items, 4);
    EXPECT_EQ(unavailable.sizeUnavailable, true);
}

TEST(SizeMeasurementTest, FirstSpotInPriorityOrderWinsASharedFile) {
    test::TempDir dir;
    const std::string file = dir.write("npm/_cacache/blob", std::string(32 * 1024, 'n'));
    const std::string link = dir / "cache-link/blob";
    dir.mkdir("cache-link");
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    const std::int64_t bytes = walked(file).allocated;

    auto spotWith = [](const std::string& id, const std::string& path) {
        MeasuredSpot s;
        s.id = id;
        s.items = {itemOf(path, {walked(path)})};
        return s;
    };
    // Listed in the wrong order on purpose; the views go by priority.
    std::vector<MeasuredSpot> spots = {spotWith("app.caches", link), spotWith("pm.npm", file)};
    // Sorting has to come before the views, since the first view on the shared set takes the file.
    std::stable_sort(spots.begin(), spots.end(), [](const MeasuredSpot& a, const MeasuredSpot& b) {
        return SpotCatalog::priority(a.id) < SpotCatalog::priority(b.id);
    });
    std::vector<MeasuredItem> everything;
    for (const auto& s : spots) everything.insert(everything.end(), s.items.begin(), s.items.end());
    // The map spans both spots. Built from one spot alone it would know one of the file's two
    // links, and the bytes would count nowhere.
    const LinkMap links = MeasuredItem::linkPaths(everything);
    SeenFiles seen;
    SpotScan first = spots[0].view(seen, links);
    SpotScan second = spots[1].view(seen, links);
    EXPECT_EQ(first.spotID, "pm.npm");
    EXPECT_EQ(first.tally, (SizeTally{bytes, 0, 1}));
    EXPECT_EQ(second.spotID, "app.caches");
    EXPECT_EQ(second.tally, (SizeTally{0, 0, 0}));
    // Each item alone holds one of two links, so its own size has no bytes.
    EXPECT_EQ(second.items[0].size, (SizeTally{0, 0, 1}));
}

// Unlike the items of a spot view, whose own sizes are worked out independently, these share one
// set: the first copy takes 100 + 200 bytes and the second has nothing left, not even a file
// count.
TEST(SizeMeasurementTest, SizedItemsMeasureAsOneSet) {
    MeasuredItem item = itemOf("/x", {syntheticEntry(1, 100), syntheticEntry(2, 200)});
    std::vector<MeasuredItem> twice = {item, item};
    auto sized = MeasuredItem::sizedItems(twice);
    ASSERT_EQ(sized.size(), 2u);
    EXPECT_EQ(sized[0].size, (SizeTally{300, 0, 2}));
    EXPECT_EQ(sized[1].size, (SizeTally{0, 0, 0}));
}

} // namespace
} // namespace bw
