/*
 * Checks which folders under Library/CloudStorage are reported as file provider roots, and what
 * the scan budget records when the listing is complete, cut short or impossible.
 */
#include "discovery/FileProviderRoots.hpp"

#include "scan/ScanBudget.hpp"
#include "spots/SyncedRoots.hpp"
#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace bw {
namespace {

TEST(FileProviderRootsTest, FoldersUnderCloudStorageWithinTheBudget) {
    test::TempDir dir;
    for (const char* name :
         {"Library/CloudStorage/Zeta", "Library/CloudStorage/.hidden", "Library/CloudStorage/Alpha"}) {
        dir.mkdir(name);
    }
    dir.write("Library/CloudStorage/file.txt", "x");
    const EnginePaths paths = test::pathsAtHome(dir.path());
    const std::string storage = dir / "Library/CloudStorage";

    // SyncedRoots leaves this list empty even though the folders exist; finding them takes the
    // call that is given a budget.
    EXPECT_TRUE(SyncedRoots::find(paths).fileProviders.empty());
    ScanBudget budget(WalkLimits{});
    // Hidden folders count, the plain file does not, and the result is sorted by byte value, so
    // ".hidden" comes before "Alpha".
    EXPECT_EQ(FileProviderRoots::find(paths, budget),
              (std::vector<std::string>{storage + "/.hidden", storage + "/Alpha", storage + "/Zeta"}));
    EXPECT_TRUE(budget.coverage().complete);

    ScanBudget small(WalkLimits{2, 30, 128});
    auto partial = FileProviderRoots::find(paths, small);
    // Which entries are reached first depends on the directory's own order, so only the size and
    // the sorting can be checked.
    EXPECT_LE(partial.size(), 2u);
    EXPECT_TRUE(std::is_sorted(partial.begin(), partial.end()));
    EXPECT_EQ(small.skipCount(SkipReason::tooMany), 1);

    // A file in the folder's place is recorded as denied.
    test::TempDir flat;
    flat.write("Library/CloudStorage", "not a folder");
    ScanBudget denied(WalkLimits{});
    EXPECT_TRUE(FileProviderRoots::find(test::pathsAtHome(flat.path()), denied).empty());
    EXPECT_EQ(denied.skipCount(SkipReason::denied), 1);
}

} // namespace
} // namespace bw
