/*
 * Checks what a ReviewFingerprint keeps of a list of footprint entries and when two of them are
 * equal. Made-up entries with chosen inodes, times and sizes test the summary, the equality and
 * the JSON form with exact numbers; real files then show that a replaced file is noticed. Above a
 * set number of entries the fingerprint keeps only the count and the newest change time.
 */
#include "scan/ReviewFingerprint.hpp"

#include "FootprintFiles.hpp"
#include "model/BWJSON.hpp"
#include "model/PlainJSON.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

using test::stat;

// Device 7 is the same for each entry, so the inode alone tells two files apart.
FootprintEntry synthetic(std::uint64_t inode, std::int64_t ctime, std::int64_t mtime, std::int64_t bytes) {
    FileMetadata m;
    m.identity = {7, inode};
    m.kind = S_IFREG;
    m.ctime = FileMetadata::Timestamp{ctime, 0};
    m.mtime = FileMetadata::Timestamp{mtime, 0};
    return FootprintEntry("/x/" + std::to_string(inode), m, bytes, false, false);
}

TEST(ReviewFingerprintTest, SummarisesEntriesAndDropsDetailAboveTheLargeItemSize) {
    ReviewFingerprint empty{std::vector<FootprintEntry>{}};
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.allocated, 0);
    EXPECT_EQ(empty.identities, FileIdentitySet{});
    EXPECT_FALSE(empty.newestCTime);
    EXPECT_FALSE(empty.newestMTime);

    std::vector<FootprintEntry> entries;
    // The times cycle: change times run from 100 to 149, modification times from 200 to 269, and
    // 10,001 entries of 10 bytes come to 100,010.
    for (std::uint64_t i = 0; i < 10'001; ++i) entries.push_back(synthetic(i, 100 + (i % 50), 200 + (i % 70), 10));
    entries[5].file.ctime = FileMetadata::Timestamp{149, 999}; // nanoseconds order within a second
    ReviewFingerprint full(entries);
    EXPECT_EQ(full.count, 10'001);
    EXPECT_EQ(full.newestCTime, (FileMetadata::Timestamp{149, 999}));
    EXPECT_EQ(full.newestMTime, (FileMetadata::Timestamp{269, 0}));
    EXPECT_EQ(full.allocated, 100'010);
    ASSERT_TRUE(full.identities);
    EXPECT_EQ(full.identities->size(), 10'001u);

    // 10,001 entries still keep their detail; this one more drops the modification time, the size
    // and the identities, while count and change time go on.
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

    ReviewFingerprint zero(ab);
    // A known size of 0 and an unknown size must not be taken for the same.
    zero.allocated = 0;
    ReviewFingerprint absent(ab);
    absent.allocated.reset();
    EXPECT_NE(zero, absent);

    // A replaced file (other inode), a newer time or other bytes each differ.
    std::vector<FootprintEntry> replaced = {ab[0], synthetic(3, 11, 12, 5)};
    // Only the modification time moves, from 12 to 13; grown adds one byte to the size.
    std::vector<FootprintEntry> touched = {ab[0], synthetic(2, 11, 13, 5)};
    std::vector<FootprintEntry> grown = {ab[0], synthetic(2, 11, 12, 6)};
    for (const auto& other : {replaced, touched, grown}) EXPECT_NE(ReviewFingerprint(ab), ReviewFingerprint(other));
}

TEST(ReviewFingerprintTest, JSONFormKeepsOnlyPresentKeysAndReadsIdentitiesInAnyOrder) {
    // Given as inode 9, then 3, and written out as 3, then 9: the text does not depend on the
    // order of the entries. The sizes add up to 5 + 7 = 12, and newestCTime gets no key because
    // the change times are reset.
    std::vector<FootprintEntry> entries = {synthetic(9, 10, 10, 5), synthetic(3, 11, 12, 7)};
    for (auto& e : entries) e.file.ctime.reset();
    ReviewFingerprint fp(entries);
    auto text = BWJSON::encode(fp);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"allocated":12,"count":2,"identities":[{"device":7,"inode":3},{"device":7,"inode":9}],)"
                     R"("newestMTime":{"nanoseconds":0,"seconds":12}})");
    auto back = PlainJSON::decode<ReviewFingerprint>(
        R"({"count":2,"newestMTime":{"seconds":12,"nanoseconds":0},"allocated":12,)"
        R"("identities":[{"device":7,"inode":9},{"device":7,"inode":3}]})");
    ASSERT_TRUE(back.ok()) << back.error().describe();
    EXPECT_EQ(*back, fp);

    // count is the one required key: without it the last decode fails.
    auto countOnly = BWJSON::decode<ReviewFingerprint>(R"({"count":20000})");
    ASSERT_TRUE(countOnly.ok());
    EXPECT_EQ(countOnly->count, 20000);
    EXPECT_FALSE(countOnly->identities);
    EXPECT_FALSE(BWJSON::decode<ReviewFingerprint>(R"({"allocated":1})").ok());
}

TEST(ReviewFingerprintTest, RealFileChangesAreSeen) {
    test::TempDir dir;
    std::string file = dir.write("item/a.log", "one");
    // Asks the file system anew at each call, so two calls can be compared over time.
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
    // Name and content are the same as before, so the difference has to come from the identity or
    // the times.
    dir.write("item/a.log", "one");
    EXPECT_NE(reviewed, ReviewFingerprint(entries()));
}

} // namespace
} // namespace bw
