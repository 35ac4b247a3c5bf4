/*
 * Checks which folders count as iCloud roots and which paths below them may be removed. The first
 * test builds a home in a temporary folder and varies the predicate given to find; the second
 * hands the roots over directly and only compares paths.
 */
#include "spots/SyncedRoots.hpp"

#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace bw {
namespace {

TEST(SyncedRootsTest, ICloudRootsFollowTheUbiquityTest) {
    test::TempDir dir;
    dir.mkdir("Desktop");
    dir.mkdir("Documents");
    const EnginePaths paths = test::pathsAtHome(dir.path());
    const std::string mobile = dir / "Library/Mobile Documents";

    // The test never creates the Mobile Documents folder, yet expects it: this root is listed
    // whether or not it exists, and without a predicate it stands alone.
    EXPECT_EQ(SyncedRoots::find(paths).iCloud, (std::vector<std::string>{mobile}));
    auto all = [](const std::string&) { return true; };
    EXPECT_EQ(SyncedRoots::find(paths, all).iCloud,
              (std::vector<std::string>{mobile, dir / "Desktop", dir / "Documents"}));
    auto documents = [&](const std::string& p) { return p == dir / "Documents"; };
    EXPECT_EQ(SyncedRoots::find(paths, documents).iCloud, (std::vector<std::string>{mobile, dir / "Documents"}));

    // A Desktop that is a link is judged by the link, not its target.
    test::TempDir other;
    other.mkdir("real");
    ASSERT_EQ(::symlink(other.path().c_str(), (other / "Desktop").c_str()), 0);
    // The predicate accepts every path, so only the link itself can keep Desktop out; the one root
    // left is Mobile Documents.
    EXPECT_EQ(SyncedRoots::find(test::pathsAtHome(other.path()), all).iCloud.size(), 1u);
}

TEST(SyncedRootsTest, RemovalOnlyStrictlyInsideAnICloudRoot) {
    const EnginePaths paths = test::pathsAtHome("/h");
    SyncedRoots roots({"/h/Library/Mobile Documents", "/h/Documents"}, {});
    EXPECT_EQ(roots.iCloudRoot("/h/Library/Mobile Documents"), std::nullopt);
    // A trailing slash still names the root itself, not something inside it.
    EXPECT_EQ(roots.iCloudRoot("/h/Library/Mobile Documents/"), std::nullopt);
    EXPECT_EQ(roots.iCloudRoot("/h/Library/Mobile Documents/a"), "/h/Library/Mobile Documents");
    EXPECT_TRUE(roots.allowsRemoval("/h/Documents/a.txt", paths));
    EXPECT_FALSE(roots.allowsRemoval("/h/Documents", paths));
    EXPECT_FALSE(roots.allowsRemoval("/h/Library/CloudStorage/Drive/a", paths));
    // The path allowed above is refused here, because Documents is not among these roots.
    EXPECT_FALSE(SyncedRoots({"/h/Library/Mobile Documents"}, {}).allowsRemoval("/h/Documents/a.txt", paths));
}

} // namespace
} // namespace bw
