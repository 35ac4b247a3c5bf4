/*
 * Checks how the bytes one path holds on disk are settled, and how a list of such entries is
 * condensed into a fingerprint that tells whether reviewed files have changed. The entry tests use
 * real files and swap the size reader, so that each source of a size can be told apart. The
 * fingerprint tests use made-up metadata where exact times and inodes matter, and real files where
 * a replacement on disk must be noticed. Metadata is read first and handed to the entry, so an
 * entry can describe a file that has since gone.
 */
#include "scan/FootprintEntry.hpp"
#include "scan/ReviewFingerprint.hpp"

#include "model/BWJSON.hpp"
#include "model/PlainJSON.hpp"
#include "platform/BlockSharing.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

// Uses EXPECT because gtest's fatal ASSERT macros need a function that returns void; after a
// failure the test goes on with default metadata.
FileMetadata stat(const std::string& path) {
    auto m = FileMetadata::at(path);
    EXPECT_TRUE(m.ok()) << path;
    return m.ok() ? *m : FileMetadata{};
}

// Writes every byte rather than leaving a hole, so that the file takes up blocks.
std::string sizedFile(const test::TempDir& dir, const std::string& name, std::size_t bytes) {
    return dir.write(name, std::string(bytes, 'x'));
}

TEST(FootprintEntryTest, SizesFollowTheKindAndTheAsk) {
    test::TempDir dir;
    std::string file = sizedFile(dir, "big", 256 * 1024);
    std::string folder = dir.mkdir("folder");
    FileMetadata fileMeta = stat(file);
    FileMetadata folderMeta = stat(folder);
    // With zero blocks, the fallback on the file's blocks checked below would look the same as the
    // unasked size of 0.
    ASSERT_GT(fileMeta.blocks, 0);

    // Not asked: nothing is read, even for a large file.
    FootprintEntry unsized(file, fileMeta, false);
    EXPECT_EQ(unsized.allocated, 0);
    // mayShare has three states: false is a definite no, while nullopt means that it could not be
    // told.
    EXPECT_EQ(unsized.mayShare, false);
    EXPECT_FALSE(unsized.purgeable);

    // A folder has its own blocks and is never shared; the reader is not asked.
    int asked = 0;
    FileSizeReader counting = [&](const std::string&, const FileMetadata&) {
        ++asked;
        // Default facts carry no size, which the entry treats as a failed read and not as zero
        // bytes.
        return FileSizeFacts{};
    };
    FootprintEntry folderEntry(folder, folderMeta, true, counting);
    EXPECT_EQ(folderEntry.allocated, folderMeta.blocks);
    EXPECT_EQ(folderEntry.mayShare, false);
    EXPECT_EQ(asked, 0);

    // A file whose facts cannot be read falls back on its blocks, sharing unsaid.
    FootprintEntry unread(file, fileMeta, true, counting);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(unread.allocated, fileMeta.blocks);
    EXPECT_EQ(unread.mayShare, std::nullopt);
    EXPECT_FALSE(unread.purgeable);

    // What the reader says is taken as said.
    FootprintEntry told(file, fileMeta, true, [](const std::string&, const FileMetadata&) {
        // 4096 differs from what 256 KiB of data normally takes up, so a match points to the
        // reader and not to the metadata.
        return FileSizeFacts{4096, true, true};
    });
    EXPECT_EQ(told.allocated, 4096);
    EXPECT_EQ(told.mayShare, true);
    EXPECT_TRUE(told.purgeable);
}

// The test folder lies on a file system that cannot share blocks (ext4,
// tmpfs); file systems that can are measured in SharedBlocksTest.
TEST(FootprintEntryTest, SystemReaderSaysOwnBlocksOnAFileSystemThatCannotShare) {
    test::TempDir dir;
    std::string file = sizedFile(dir, "data", 64 * 1024);
    FileMetadata meta = stat(file);
    // Skips on true and on nullopt alike, since the checks below need a definite no.
    if (BlockSharing::fileSystemCanShare(file) != false) GTEST_SKIP() << "the test folder's file system can share blocks";
    FootprintEntry entry(file, meta, true);
    EXPECT_EQ(entry.allocated, meta.blocks);
    EXPECT_EQ(entry.mayShare, false);
    EXPECT_FALSE(entry.purgeable);

    // The per-walk reader answers the same, asking each device once.
    FileSizeReader cached = cachedFileSizeReader();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FootprintEntry(file, meta, true, cached), entry);

    // A file that went away after its snapshot: its file system cannot be
    // asked, so its sharing is unsaid (a reader that already knows the device
    // still says "own blocks").
    ASSERT_EQ(::unlink(file.c_str()), 0);
    FootprintEntry gone(file, meta, true);
    EXPECT_EQ(gone.allocated, meta.blocks);
    EXPECT_EQ(gone.mayShare, std::nullopt);
    // A fresh cache has no answer for this device, while `cached` got one in the loop above, which
    // therefore has to run before the unlink.
    EXPECT_EQ(FootprintEntry(file, meta, true, cachedFileSizeReader()), gone);
    EXPECT_EQ(FootprintEntry(file, meta, true, cached).mayShare, false);
}

// Makes a regular file's entry without touching the disk. The device is fixed at 7, so the inode
// alone tells the files apart.
FootprintEntry synthetic(std::uint64_t inode, std::int64_t ctime, std::int64_t mtime, std::int64_t bytes) {
    FileMetadata m;
    m.identity = {7, inode};
    m.kind = S_IFREG;
    m.ctime = FileMetadata::Timestamp{ctime, 0};
    m.mtime = FileMetadata::Timestamp{mtime, 0};
    return FootprintEntry("/x/" + std::to_string(inode), m, bytes, false, false);
}

TEST(ReviewFingerprintTest, SummarisesEntriesAndDropsDetailAboveTheLargeItemSize) {
    // An empty list has a known total of 0 and a present but empty identity set; the times are
    // absent, as there is no newest one.
    ReviewFingerprint empty{std::vector<FootprintEntry>{}};
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.allocated, 0);
    EXPECT_EQ(empty.identities, FileIdentitySet{});
    EXPECT_FALSE(empty.newestCTime);
    EXPECT_FALSE(empty.newestMTime);

    std::vector<FootprintEntry> entries;
    // Change times run from 100 to 149 and modification times from 200 to 269, and 10,001 entries
    // of 10 bytes make 100,010.
    for (std::uint64_t i = 0; i < 10'001; ++i) entries.push_back(synthetic(i, 100 + (i % 50), 200 + (i % 70), 10));
    entries[5].file.ctime = FileMetadata::Timestamp{149, 999};  // nanoseconds order within a second
    ReviewFingerprint full(entries);
    EXPECT_EQ(full.count, 10'001);
    EXPECT_EQ(full.newestCTime, (FileMetadata::Timestamp{149, 999}));
    EXPECT_EQ(full.newestMTime, (FileMetadata::Timestamp{269, 0}));
    EXPECT_EQ(full.allocated, 100'010);
    ASSERT_TRUE(full.identities);
    EXPECT_EQ(full.identities->size(), 10'001u);

    // One entry more crosses the limit: count and newest change time still follow the new entry,
    // while bytes, identities and newest modification time are given up.
    entries.push_back(synthetic(99'999, 300, 400, 10));
    ReviewFingerprint large(entries);
    EXPECT_EQ(large.count, 10'002);
    EXPECT_EQ(large.newestCTime, (FileMetadata::Timestamp{300, 0}));
    EXPECT_FALSE(large.newestMTime);
    EXPECT_FALSE(large.allocated);
    EXPECT_FALSE(large.identities);
}

TEST(ReviewFingerprintTest, EqualityIsMemberwiseWithIdentitiesAsSets) {
    std::vector<FootprintEntry> ab = {synthetic(1, 10, 10, 5), synthetic(2, 11, 12, 5)};
    std::vector<FootprintEntry> ba = {ab[1], ab[0]};
    EXPECT_EQ(ReviewFingerprint(ab), ReviewFingerprint(ba));

    // Absent bytes mean that the total was not kept, which must not compare equal to a total of
    // zero.
    ReviewFingerprint zero(ab);
    zero.allocated = 0;
    ReviewFingerprint absent(ab);
    absent.allocated.reset();
    EXPECT_NE(zero, absent);

    // A replaced file (other inode), a newer time or other bytes each differ.
    std::vector<FootprintEntry> replaced = {ab[0], synthetic(3, 11, 12, 5)};
    std::vector<FootprintEntry> touched = {ab[0], synthetic(2, 11, 13, 5)};
    std::vector<FootprintEntry> grown = {ab[0], synthetic(2, 11, 12, 6)};
    // ab has inodes 1 and 2, newest modification time 12 and 10 bytes. The variants bring in inode
    // 3, time 13 and 11 bytes in turn, each with the count still at 2.
    for (const auto& other : {replaced, touched, grown}) EXPECT_NE(ReviewFingerprint(ab), ReviewFingerprint(other));
}

TEST(ReviewFingerprintTest, JSONFormKeepsOnlyPresentKeysAndReadsIdentitiesInAnyOrder) {
    std::vector<FootprintEntry> entries = {synthetic(9, 10, 10, 5), synthetic(3, 11, 12, 7)};
    // Without change times there is no newest one, so its key has to be missing from the JSON
    // below.
    for (auto& e : entries) e.file.ctime.reset();
    ReviewFingerprint fp(entries);
    auto text = BWJSON::encode(fp);
    ASSERT_TRUE(text.ok());
    // Identities are written by inode, 3 before 9, although the entries came as 9 and 3, so equal
    // fingerprints give equal text. The bytes are 5 + 7 = 12.
    EXPECT_EQ(*text,
              R"({"allocated":12,"count":2,"identities":[{"device":7,"inode":3},{"device":7,"inode":9}],)"
              R"("newestMTime":{"nanoseconds":0,"seconds":12}})");
    auto back = PlainJSON::decode<ReviewFingerprint>(
        R"({"count":2,"newestMTime":{"seconds":12,"nanoseconds":0},"allocated":12,)"
        R"("identities":[{"device":7,"inode":9},{"device":7,"inode":3}]})");
    ASSERT_TRUE(back.ok()) << back.error().describe();
    EXPECT_EQ(*back, fp);

    // Detail may be absent, so count alone has to decode; without count, decoding fails.
    auto countOnly = BWJSON::decode<ReviewFingerprint>(R"({"count":20000})");
    ASSERT_TRUE(countOnly.ok());
    EXPECT_EQ(countOnly->count, 20000);
    EXPECT_FALSE(countOnly->identities);
    EXPECT_FALSE(BWJSON::decode<ReviewFingerprint>(R"({"allocated":1})").ok());
}

TEST(ReviewFingerprintTest, RealFileChangesAreSeen) {
    test::TempDir dir;
    std::string file = dir.write("item/a.log", "one");
    // Reads the metadata anew on each call, so two calls compare the disk at two moments.
    auto entries = [&] {
        std::vector<FootprintEntry> list;
        list.emplace_back(dir / "item", stat(dir / "item"), true);
        list.emplace_back(file, stat(file), true);
        return list;
    };
    ReviewFingerprint reviewed(entries());
    EXPECT_EQ(reviewed, ReviewFingerprint(entries()));

    // The same name, another file.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    // Name and content are as before, so the difference has to come from identity or times.
    dir.write("item/a.log", "one");
    EXPECT_NE(reviewed, ReviewFingerprint(entries()));
}

} // namespace
} // namespace bw
