/*
 * Moves items that live on a second file system, where the trash on their own volume is used and
 * not the one in the home folder. The fixture makes a folder under /dev/shm, and each test sets
 * options.mountPointOf to name the mount point before trashPath or freeSlot runs. The cases cover
 * the choice of volume trash, a rename that cannot cross file systems, and the removal of an info
 * file whose item is back in its place.
 */
#include "TrashFixture.hpp"
#include "platform/Trash.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace bw {
namespace {

using test::exists;
using test::nameOf;
using test::openFolder;
using test::parentOf;
using test::TrashTest;

namespace fs = std::filesystem;

// Folders on /dev/shm, a file system other than the temporary folder's.
struct TrashOtherVolumeTest : TrashTest {
    // Stays null when SetUp skips the test, as it is made only after the check for a second file
    // system.
    std::unique_ptr<test::TempDir> shm;
    void SetUp() override {
        struct stat a {
        }, b{};
        // Equal device numbers mean one shared file system, on which these cases could not arise.
        if (::stat("/dev/shm", &a) != 0 || ::stat(tmp.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
            GTEST_SKIP() << "no second file system at /dev/shm";
        }
        test::ScopedEnv where("TMPDIR", "/dev/shm");
        shm = std::make_unique<test::TempDir>();
    }
};

TEST_F(TrashOtherVolumeTest, ItemGoesToItsVolumeTrashWithARelativePath) {
    // The temporary folder plays the volume's mount point.
    std::string top = shm->path();
    options.mountPointOf = [top](int) -> Result<std::string, int> { return top; };
    std::string item = shm->write("docs/plan b.txt", "plan");
    auto moved = trashPath(item);
    ASSERT_TRUE(moved.ok()) << moved.error().step << " " << moved.error().code;
    std::string volumeTrash = top + "/.Trash-" + std::to_string(::getuid());
    EXPECT_EQ(moved->path, volumeTrash + "/files/plan b.txt");
    EXPECT_EQ(test::slurp(moved->infoPath), "[Trash Info]\nPath=docs/plan%20b.txt\nDeletionDate=2024-03-01T09:30:05\n");
    EXPECT_EQ(Trash::readInfo(moved->path)->originalPath, item);
    EXPECT_FALSE(exists(trash)); // the home Trash was not touched

    // An administrator's shared .Trash with its sticky bit is preferred.
    ASSERT_EQ(::mkdir((top + "/.Trash").c_str(), 0777), 0);
    // The mkdir above asks for no sticky bit, and the shared folder is used only with it.
    ASSERT_EQ(::chmod((top + "/.Trash").c_str(), 01777), 0);
    std::string second = shm->write("docs/other", "o");
    auto shared = trashPath(second);
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(shared->path, top + "/.Trash/" + std::to_string(::getuid()) + "/files/other");
    EXPECT_EQ(Trash::readInfo(shared->path)->originalPath, second);
}

TEST_F(TrashOtherVolumeTest, MoveAcrossFileSystemsIsRefusedNeverCopied) {
    // The Trash chosen for the item lies on another file system (as with a
    // bind mount): the rename fails and nothing is copied.
    std::string top = tmp.mkdir("elsewhere");
    options.mountPointOf = [top](int) -> Result<std::string, int> { return top; };
    std::string item = shm->write("big", "payload");
    auto moved = trashPath(item);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().code, EXDEV);
    EXPECT_EQ(test::slurp(item), "payload");
    std::string volumeTrash = top + "/.Trash-" + std::to_string(::getuid());
    // An info file left here would list an item that the trash does not hold.
    EXPECT_TRUE(fs::is_empty(volumeTrash + "/files"));
    EXPECT_TRUE(fs::is_empty(volumeTrash + "/info"));
}

TEST_F(TrashOtherVolumeTest, AStrayInfoFileWithARelativePathIsRemovedFromItsVolumeTrash) {
    std::string top = shm->path();
    options.mountPointOf = [top](int) -> Result<std::string, int> { return top; };
    std::string item = shm->write("docs/plan b.txt", "plan");
    UniqueFd parent = openFolder(parentOf(item));
    auto slot = Trash::freeSlot(parent.get(), nameOf(item), item, options);
    ASSERT_TRUE(slot.ok()) << slot.error().step;
    std::string volumeTrash = top + "/.Trash-" + std::to_string(::getuid());
    EXPECT_EQ(slot->infoPath, volumeTrash + "/info/plan b.txt.trashinfo");
    // Handing on the slot's name and time makes the move write the very text freeSlot returned,
    // which is compared below.
    options.trashName = slot->name;
    options.deletedAt = slot->deletedAt;
    auto moved = trashPath(item);
    ASSERT_TRUE(moved.ok()) << moved.error().step;
    // 13 is the length of "[Trash Info]" with its newline, so Path must follow the header
    // directly.
    EXPECT_EQ(test::slurp(moved->infoPath).find("Path=docs/plan%20b.txt\n"), 13u);
    EXPECT_EQ(test::slurp(moved->infoPath), slot->info);

    fs::rename(moved->path, item);
    // The info file says only docs/plan%20b.txt, so it matches item just when that is taken
    // relative to the volume's top.
    auto removed = Trash::removeStrayInfo(slot->infoPath, item, slot->info);
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(exists(slot->infoPath));
    EXPECT_EQ(test::slurp(item), "plan");
}

} // namespace
} // namespace bw
