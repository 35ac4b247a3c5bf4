/*
 * Parses mount table text into entries, then looks up the mount point behind an open descriptor,
 * first in the system's table and then in an empty one.
 */
#include "platform/MountInfo.hpp"

#include "platform/UniqueFd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace bw {
namespace {

TEST(MountInfo, ParsesLinesWithOptionalFieldsEscapesAndSkipsMalformedOnes) {
    // Four of the eight lines survive: the others lack the fields, have a device number that isn't
    // numeric, a relative mount point or no "-" separator. Zero, one or two optional fields may
    // precede that separator, so what follows it can't be found by a fixed position. \040 and \134
    // are octal for a blank and a backslash, and the last line must count without a newline.
    const char* text = "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
                       "31 22 0:26 / /dev/shm rw,nosuid - tmpfs tmpfs rw\n"
                       "40 22 8:17 /sub /media/My\\040Disk\\134x rw master:3 shared:7 - vfat /dev/sdb1 rw\n"
                       "garbage line\n"
                       "41 22 8:x / /bad rw - ext4 /dev/sdc rw\n"
                       "42 22 8:1 / relative rw - ext4 /dev/sdd rw\n"
                       "43 22 8:2 / /no-separator rw ext4\n"
                       "44 22 8:3 / /last rw - ext4 /dev/sde rw";
    auto table = MountInfo::parse(text);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].mountPoint, "/");
    EXPECT_EQ(table[0].device, makedev(254, 0));
    EXPECT_EQ(table[0].fsType, "ext4");
    EXPECT_EQ(table[1].id, 31u);
    EXPECT_EQ(table[1].mountPoint, "/dev/shm");
    EXPECT_EQ(table[2].mountPoint, "/media/My Disk\\x");
    EXPECT_EQ(table[2].root, "/sub");
    EXPECT_EQ(table[2].fsType, "vfat");
    EXPECT_EQ(table[2].source, "/dev/sdb1");
    EXPECT_EQ(table[3].mountPoint, "/last");
}

TEST(MountInfo, FindsTheMountOfAnOpenDescriptor) {
    UniqueFd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root.valid());
    auto mount = MountInfo::mountPointOf(root.get());
    ASSERT_TRUE(mount.ok()) << mount.error();
    EXPECT_EQ(*mount, "/");

    // A table that lacks the mount answers ENOENT rather than a wrong folder.
    auto missing = MountInfo::mountPointOf(root.get(), {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), ENOENT);
}

} // namespace
} // namespace bw
