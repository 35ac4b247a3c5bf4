#include "ScanFixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

using test::ScanFixture;

TEST(Scanner, SortedEntriesOfADirectoryAndRefusals) {
    ScanFixture f;
    f.write("dir/b");
    f.write("dir/a");
    f.mkdir("dir/C");
    f.write("plain");
    ASSERT_EQ(::symlink(f.path("dir").c_str(), f.path("link").c_str()), 0);

    ScanBudget budget(WalkLimits{});
    EXPECT_EQ(f.scanner->children(f.path("dir"), budget, *f.gate, f.mounts),
              (std::vector<std::string>{f.path("dir/C"), f.path("dir/a"), f.path("dir/b")}));
    EXPECT_TRUE(budget.coverage().complete);
    EXPECT_EQ(budget.visited(), 3);

    // A file: nothing, and nothing recorded; a link: denied; missing: nothing.
    EXPECT_TRUE(f.scanner->children(f.path("plain"), budget, *f.gate, f.mounts).empty());
    EXPECT_TRUE(f.scanner->children(f.path("missing"), budget, *f.gate, f.mounts).empty());
    EXPECT_TRUE(budget.coverage().complete);
    EXPECT_TRUE(f.scanner->children(f.path("link"), budget, *f.gate, f.mounts).empty());
    EXPECT_EQ(budget.skips(), (std::map<SkipReason, std::int64_t>{{SkipReason::denied, 1}}));

    // In discovery mode only the directory itself counts as an entry.
    ScanBudget discovery(WalkLimits{});
    EXPECT_EQ(f.scanner->children(f.path("dir"), discovery, *f.gate, f.mounts, false, true).size(), 3u);
    EXPECT_EQ(discovery.visited(), 1);

    // A name that is not UTF-8 is left out with its own reason.
    f.write("named/caf\xe9");
    ScanBudget named(WalkLimits{});
    EXPECT_EQ(f.scanner->children(f.path("named"), named, *f.gate, f.mounts), std::vector<std::string>{});
    EXPECT_EQ(named.skips(), (std::map<SkipReason, std::int64_t>{{SkipReason::nameNotUTF8, 1}}));

    // A stopped budget lists nothing.
    ScanBudget none(WalkLimits{0, 30, 128});
    EXPECT_FALSE(none.step());
    EXPECT_TRUE(f.scanner->children(f.path("dir"), none, *f.gate, f.mounts).empty());
}

TEST(Scanner, SnapshotAndFolderIdentity) {
    ScanFixture f;
    std::string file = f.write("dir/file");
    ASSERT_EQ(::symlink(f.path("dir").c_str(), f.path("link").c_str()), 0);
    ScanBudget budget(WalkLimits{});

    auto probed = f.scanner->probe(file, budget);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->file.identity, ScanFixture::stat(file).identity);
    EXPECT_EQ(probed->parent, ScanFixture::stat(f.path("dir")).identity);

    // The link itself is probed, not its target.
    auto link = f.scanner->probe(f.path("link"), budget);
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->file.isSymlink());

    EXPECT_FALSE(f.scanner->probe(f.path("dir/missing"), budget));
    EXPECT_FALSE(f.scanner->probe(f.path("nowhere/missing"), budget));
    EXPECT_TRUE(budget.coverage().complete); // a missing path is simply gone

    // Below a symbolic link, or below a file: denied.
    EXPECT_FALSE(f.scanner->probe(f.path("link/file"), budget));
    EXPECT_FALSE(f.scanner->probe(file + "/below", budget));
    EXPECT_EQ(budget.skips(), (std::map<SkipReason, std::int64_t>{{SkipReason::denied, 2}}));

    // A relative path cannot be opened: access denied.
    EXPECT_FALSE(f.scanner->probe("relative/path", budget));
    EXPECT_EQ(budget.skipCount(SkipReason::accessDenied), 1);
}

TEST(Scanner, ExtensionsIgnoreCase) {
    struct Case {
        const char* name;
        bool package;
    } cases[] = {
        {"Tool.app", true},       {"Tool.APP", true}, {"x.framework", true}, {"A.xcodeproj", true},
        {"lib.simruntime", true}, {"app", false},     {".app", false},       {"notes.txt", false},
        {"Tool.app.old", false},  {"Tool.", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Scanner::isPackage(std::string("/x/") + c.name, c.name), c.package) << c.name;
}

TEST(Scanner, EntriesAreCurrent) {
    ScanFixture f;
    f.write("item/file");
    ScanBudget budget(WalkLimits{});
    WalkResult r = f.walk("item", budget, "pm.npm");
    ASSERT_EQ(r.entries.size(), 2u);

    EXPECT_TRUE(Scanner::entriesAreCurrent({}, WalkRecheck::all, budget));
    EXPECT_TRUE(Scanner::entriesAreCurrent(r.entries, WalkRecheck::all, budget));

    // A budget past its end: false, nothing recorded, not stopped.
    double t = 0;
    ScanBudget late(WalkLimits{10, 1, 128}, {}, [&t] { return t; });
    t = 5;
    EXPECT_FALSE(Scanner::entriesAreCurrent(r.entries, WalkRecheck::directories, late));
    EXPECT_TRUE(late.coverage().complete);
    EXPECT_FALSE(late.stopped());

    // The file replaced by another one of the same name (after the coarse
    // clock of change times has moved on). The folder's change time moves
    // too, so even the directory scope sees it.
    ::usleep(20'000);
    ASSERT_EQ(::unlink(f.path("item/file").c_str()), 0);
    f.write("item/file");
    EXPECT_FALSE(Scanner::entriesAreCurrent(r.entries, WalkRecheck::all, budget));
    std::vector<FootprintEntry> fileOnly{r.entries.back()};
    ASSERT_FALSE(fileOnly.front().file.isDirectory());
    EXPECT_TRUE(Scanner::entriesAreCurrent(fileOnly, WalkRecheck::directories, budget)); // out of scope
    EXPECT_FALSE(Scanner::entriesAreCurrent(fileOnly, WalkRecheck::all, budget));
}

TEST(Scanner, NothingIsNotDownloadedHereUnlessTheProbeSaysSo) {
    ScanFixture f;
    std::string file = f.write("file");
    FileMetadata m = ScanFixture::stat(file);
    EXPECT_FALSE(f.scanner->isNotDownloaded(file, m));
    f.scanner->providerNotDownloaded = [](const std::string&) { return true; };
    EXPECT_TRUE(f.scanner->isNotDownloaded(file, m));
    FileMetadata link = m;
    link.kind = S_IFLNK;
    EXPECT_FALSE(f.scanner->isNotDownloaded(file, link));
    FileMetadata dataless = m;
    dataless.flags = FileMetadata::datalessFlag;
    f.scanner->providerNotDownloaded = [](const std::string&) { return false; };
    EXPECT_TRUE(f.scanner->isNotDownloaded(file, dataless));
}

} // namespace
} // namespace bw
