#include "scan/FootprintEntry.hpp"

#include "FootprintFiles.hpp"
#include "platform/BlockSharing.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace bw {
namespace {

using test::stat;

std::string sizedFile(const test::TempDir& dir, const std::string& name, std::size_t bytes) {
    return dir.write(name, std::string(bytes, 'x'));
}

TEST(FootprintEntryTest, SizesFollowTheKindAndTheAsk) {
    test::TempDir dir;
    std::string file = sizedFile(dir, "big", 256 * 1024);
    std::string folder = dir.mkdir("folder");
    FileMetadata fileMeta = stat(file);
    FileMetadata folderMeta = stat(folder);
    ASSERT_GT(fileMeta.blocks, 0);

    // Not asked: nothing is read, even for a large file.
    FootprintEntry unsized(file, fileMeta, false);
    EXPECT_EQ(unsized.allocated, 0);
    EXPECT_EQ(unsized.mayShare, false);
    EXPECT_FALSE(unsized.purgeable);

    // A folder has its own blocks and is never shared; the reader is not asked.
    int asked = 0;
    FileSizeReader counting = [&](const std::string&, const FileMetadata&) {
        ++asked;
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
    if (BlockSharing::fileSystemCanShare(file) != false)
        GTEST_SKIP() << "the test folder's file system can share blocks";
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
    EXPECT_EQ(FootprintEntry(file, meta, true, cachedFileSizeReader()), gone);
    EXPECT_EQ(FootprintEntry(file, meta, true, cached).mayShare, false);
}

} // namespace
} // namespace bw
