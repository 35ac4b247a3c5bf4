/*
 * Checks Volumes against the file systems of the machine it runs on, then its UUID text and its
 * list of local types. /dev/shm serves as the second file system, and checks that need it are left
 * out where it is absent or shares the device of the root.
 */
#include "platform/Volumes.hpp"

#include "platform/FileStatus.hpp"
#include "platform/UniqueFd.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace bw {
namespace {

TEST(Volumes, EveryLocalVolumeHasAnIdentifier) {
    test::TempDir dir;
    std::string file = dir.write("f", "x");
    for (const std::string& path : {std::string("/"), std::string("/dev/shm"), dir.path(), file}) {
        if (!FileStatus::ofPath(path).ok()) continue; // /dev/shm may be absent
        auto id = Volumes::identifier(path, false);
        ASSERT_TRUE(id.ok()) << path;
        EXPECT_FALSE(id->empty()) << path;
        // Stable: asking again gives the same text.
        EXPECT_EQ(*id, *Volumes::identifier(path, false)) << path;
    }
    // A file and its folder lie on one volume; a volume's identifier does not
    // depend on the entry asked about.
    EXPECT_EQ(*Volumes::identifier(file, false), *Volumes::identifier(dir.path(), false));
}

TEST(Volumes, DifferentFileSystemsGetDifferentIdentifiers) {
    auto root = FileStatus::ofPath("/");
    auto shm = FileStatus::ofPath("/dev/shm");
    // /dev/shm can be a plain folder on the root volume, and then equal identifiers would be
    // right; the device numbers tell.
    if (!root.ok() || !shm.ok() || root->device == shm->device) GTEST_SKIP() << "no second file system";
    EXPECT_NE(*Volumes::identifier("/", false), *Volumes::identifier("/dev/shm", false));
}

TEST(Volumes, LinksAreFollowedOnlyWhenAsked) {
    test::TempDir dir;
    std::string link = dir / "link";
    // symlink does not look at its target, so this works without /dev/shm too.
    ASSERT_EQ(::symlink("/dev/shm", link.c_str()), 0);
    // Unfollowed, the link is an entry of the folder that holds it and so lies on that folder's
    // volume.
    auto own = Volumes::identifier(link, false);
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(*own, *Volumes::identifier(dir.path(), false));
    auto target = Volumes::identifier(link, true);
    if (FileStatus::ofPath("/dev/shm").ok()) {
        ASSERT_TRUE(target.ok());
        EXPECT_EQ(*target, *Volumes::identifier("/dev/shm", false));
    }
    EXPECT_EQ(Volumes::identifier(dir / "missing", false).error(), ENOENT);
}

TEST(Volumes, UUIDTextAndFileSystemKinds) {
    const std::uint8_t bytes[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
                                    0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(Volumes::formatUUID(bytes, 16), "12345678-9abc-def0-0123-456789abcdef");
    // Four bytes fill just the first group, so no dash follows.
    EXPECT_EQ(Volumes::formatUUID(bytes, 4), "12345678");

    EXPECT_TRUE(Volumes::isLocalType("ext4"));
    EXPECT_TRUE(Volumes::isLocalType("tmpfs"));
    EXPECT_TRUE(Volumes::isLocalType("vfat"));
    // Network file systems and the kernel's own pseudo file systems both count as not local.
    EXPECT_FALSE(Volumes::isLocalType("nfs4"));
    EXPECT_FALSE(Volumes::isLocalType("fuse.sshfs"));
    EXPECT_FALSE(Volumes::isLocalType("proc"));
    EXPECT_FALSE(Volumes::isLocalType("cgroup2"));

    test::TempDir dir;
    EXPECT_EQ(Volumes::ignoresCase(dir.path()), std::optional<bool>(false));
    // A missing path gives no answer, which a caller must tell apart from false.
    EXPECT_FALSE(Volumes::ignoresCase(dir / "missing").has_value());
}

} // namespace
} // namespace bw
