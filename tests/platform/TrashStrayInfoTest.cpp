// A name chosen ahead of a move is the one the move takes, and an info file
// that a move left without its item is removed, never another one.

#include "TrashFixture.hpp"
#include "platform/Trash.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace bw {
namespace {

using test::exists;
using test::openFolder;
using test::parentOf;
using test::TrashTest;

namespace fs = std::filesystem;
using StrayRemoval = Result<bool, int>;

TEST_F(TrashTest, AChosenNameIsTheOneTheMoveTakesOrItFails) {
    ASSERT_TRUE(trashPath(tmp.write("a/dup", "1")).ok());
    // Taken by other programs: an item without its info file, an info file
    // without its item.
    std::ofstream(trash + "/files/dup.2") << "orphan";
    std::ofstream(trash + "/info/dup.3.trashinfo") << "[Trash Info]\nPath=/elsewhere/dup\n";

    std::string item = tmp.write("b/dup", "2");
    UniqueFd parent = openFolder(parentOf(item));
    options.clock = [] { return Date::fromEpoch(1'700'000'000); };
    auto slot = Trash::freeSlot(parent.get(), "dup", item, options);
    ASSERT_TRUE(slot.ok()) << slot.error().step;
    EXPECT_EQ(slot->name, "dup.4");
    EXPECT_EQ(slot->infoPath, trash + "/info/dup.4.trashinfo");
    EXPECT_FALSE(exists(slot->infoPath)); // nothing is reserved
    EXPECT_EQ(slot->deletedAt, Date::fromEpoch(1'700'000'000));

    // The move, later, writes the text chosen with the name.
    options.trashName = slot->name;
    options.deletedAt = slot->deletedAt;
    options.clock = [] { return Date::fromEpoch(1'800'000'000); };
    auto moved = trashPath(item);
    ASSERT_TRUE(moved.ok()) << moved.error().step;
    EXPECT_EQ(moved->path, trash + "/files/dup.4");
    EXPECT_EQ(moved->infoPath, slot->infoPath);
    EXPECT_EQ(test::slurp(moved->infoPath), slot->info);
    EXPECT_EQ(slot->info.rfind("[Trash Info]\nPath=" + Trash::encodePath(item) + "\nDeletionDate=", 0), 0u);

    // A chosen name taken meanwhile fails the move; nothing else is touched.
    for (const char* taken : {"dup", "dup.2", "dup.3"}) {
        options.trashName = taken;
        std::string next = tmp.write("c/dup", "3");
        auto refused = trashPath(next);
        ASSERT_FALSE(refused.ok()) << taken;
        EXPECT_EQ(refused.error().code, EEXIST) << taken;
        EXPECT_EQ(test::slurp(next), "3") << taken;
    }
    EXPECT_EQ(test::slurp(trash + "/files/dup"), "1");
    EXPECT_EQ(test::slurp(trash + "/files/dup.2"), "orphan");
    EXPECT_FALSE(exists(trash + "/info/dup.2.trashinfo"));
    EXPECT_EQ(test::slurp(trash + "/info/dup.3.trashinfo"), "[Trash Info]\nPath=/elsewhere/dup\n");
}

TEST_F(TrashTest, OnlyAnInfoFileOfTheItemWithoutItsItemIsRemoved) {
    std::string item = tmp.write("work/keep", "data");
    auto moved = trashPath(item);
    ASSERT_TRUE(moved.ok());
    const std::string info = moved->infoPath;

    // Its item is in the Trash, or the file names another item: kept.
    EXPECT_EQ(Trash::removeStrayInfo(info, item), StrayRemoval(false));
    EXPECT_EQ(Trash::removeStrayInfo(info, tmp / "work/other"), StrayRemoval(false));
    EXPECT_TRUE(exists(info));

    // The state a move killed before its rename leaves: the item in its
    // place, its info file in the Trash.
    fs::rename(moved->path, item);
    EXPECT_EQ(Trash::removeStrayInfo(info, tmp / "work/other"), StrayRemoval(false));
    EXPECT_EQ(Trash::removeStrayInfo(info, item), StrayRemoval(true));
    EXPECT_FALSE(exists(info));
    EXPECT_EQ(test::slurp(item), "data");
    EXPECT_EQ(Trash::removeStrayInfo(info, item), StrayRemoval(false)); // nothing left

    // With the text the move wrote, only a file holding exactly that text.
    const std::string ours = "[Trash Info]\nPath=" + Trash::encodePath(item) + "\nDeletionDate=2024-03-01T09:30:05\n";
    for (const std::string& theirs :
         {"[Trash Info]\nPath=" + Trash::encodePath(item) + "\nDeletionDate=2024-03-01T09:30:06\n", ours + "\n",
          ours.substr(0, ours.size() - 1)}) {
        std::ofstream(info) << theirs;
        EXPECT_EQ(Trash::removeStrayInfo(info, item, ours), StrayRemoval(false)) << theirs;
        EXPECT_EQ(test::slurp(info), theirs);
    }
    std::ofstream(info) << ours;
    EXPECT_EQ(Trash::removeStrayInfo(info, tmp / "work/other", ours), StrayRemoval(false));
    EXPECT_EQ(Trash::removeStrayInfo(info, item, ours), StrayRemoval(true));
    EXPECT_FALSE(exists(info));

    // Names that are no info file of ours.
    std::string elsewhere = tmp.write("elsewhere.trashinfo", "[Trash Info]\nPath=" + Trash::encodePath(item) + "\n");
    fs::create_symlink(elsewhere, trash + "/info/link.trashinfo");
    fs::create_directory(trash + "/info/folder.trashinfo");
    std::ofstream(trash + "/info/broken.trashinfo") << "Path=" << item << "\n";
    for (const char* name : {"link.trashinfo", "folder.trashinfo", "broken.trashinfo"}) {
        EXPECT_EQ(Trash::removeStrayInfo(trash + "/info/" + name, item), StrayRemoval(false)) << name;
        EXPECT_TRUE(exists(trash + "/info/" + name)) << name;
    }
    EXPECT_TRUE(exists(elsewhere));
    for (const std::string& path : {elsewhere, tmp / "work/keep", trash + "/files/keep", std::string("relative")})
        EXPECT_EQ(Trash::removeStrayInfo(path, item), StrayRemoval(false)) << path;
    EXPECT_TRUE(exists(elsewhere));
    EXPECT_TRUE(exists(item));
}

} // namespace
} // namespace bw
