// Sizes on file systems that can share blocks between files: a reflinked copy
// shares its blocks with the original, so neither is space that moving it to
// the Trash would free. The file systems are loop-mounted images made for the
// test (root only, as in CI); without the tools or the rights it is skipped.

#include "platform/BlockSharing.hpp"
#include "scan/FootprintEntry.hpp"
#include "scan/MeasuredItem.hpp"
#include "support/PrivateMount.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace bw {
namespace {

struct SharingFileSystem {
    const char* name;
    std::vector<std::string> mkfs;
    int megabytes;
};

class SharedBlocks : public ::testing::TestWithParam<SharingFileSystem> {};

std::string writeSynced(const std::string& path, std::size_t bytes, char fill) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path;
    const std::string data(bytes, fill);
    EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    EXPECT_EQ(::fsync(fd), 0);
    ::close(fd);
    return path;
}

bool reflink(const std::string& from, const std::string& to) {
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool cloned = source >= 0 && target >= 0 && ::ioctl(target, FICLONE, source) == 0;
    if (target >= 0) ::fsync(target);
    if (source >= 0) ::close(source);
    if (target >= 0) ::close(target);
    return cloned;
}

FileMetadata statOf(const std::string& path) {
    auto m = FileMetadata::at(path);
    EXPECT_TRUE(m.ok()) << path;
    return m.ok() ? *m : FileMetadata{};
}

TEST_P(SharedBlocks, ClonedBytesAreNeverCountedAsReclaimable) {
    test::TempDir dir;
    std::string why;
    auto volume =
        test::PrivateMount::image(GetParam().mkfs, dir / "image", GetParam().megabytes, dir.mkdir("mnt"), why);
    if (!volume) GTEST_SKIP() << GetParam().name << ": " << why;
    ASSERT_EQ(BlockSharing::fileSystemCanShare(volume->path()), true);

    const std::string original = writeSynced(volume->path() + "/original.bin", 512 * 1024, 'o');
    const std::string plain = writeSynced(volume->path() + "/plain.bin", 256 * 1024, 'p');
    const std::string clone = volume->path() + "/clone.bin";
    ASSERT_TRUE(reflink(original, clone)) << "FICLONE";

    // A request that fails (the entry is no longer the file that was walked)
    // leaves the sharing unsaid, never "own blocks".
    FileMetadata replaced = statOf(plain);
    replaced.identity.inode += 1000;

    struct Row {
        const char* what;
        std::string path;
        FileMetadata file;
        std::optional<bool> mayShare;
    };
    const Row rows[] = {
        {"original of a clone", original, statOf(original), true},
        {"clone", clone, statOf(clone), true},
        {"file of its own", plain, statOf(plain), false},
        {"sharing cannot be read", plain, replaced, std::nullopt},
    };
    FileSizeReader cached = cachedFileSizeReader();
    std::vector<FootprintEntry> entries;
    for (const Row& row : rows) {
        FootprintEntry entry(row.path, row.file, true);
        EXPECT_EQ(entry.mayShare, row.mayShare) << row.what;
        EXPECT_EQ(FootprintEntry(row.path, row.file, true, cached).mayShare, row.mayShare) << row.what;
        EXPECT_GT(entry.allocated, 0) << row.what;
        entries.push_back(std::move(entry));
    }

    // A folder holding all of them frees only the file of its own.
    SeenFiles seen;
    const SizeTally tally = MeasuredItem::tally(entries, seen, {}, std::nullopt, false);
    EXPECT_EQ(tally.allocated, entries[2].allocated);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SharedBlocks,
                         ::testing::Values(SharingFileSystem{"btrfs", {"mkfs.btrfs", "-q", "-f"}, 160},
                                           SharingFileSystem{"xfs", {"mkfs.xfs", "-q", "-f", "-m", "reflink=1"}, 320}),
                         [](const ::testing::TestParamInfo<SharingFileSystem>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace bw
