#include "ScanFixture.hpp"
#include "spots/SpotOwnership.hpp"
#include "support/AsNobody.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

using test::relativePaths;
using test::ScanFixture;

// Spot whose roots hold the trees below: "~/.npm/_cacache".
constexpr std::string_view npmSpot = "pm.npm";
const std::string base = ".npm/_cacache";

std::multiset<std::string> asSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

TEST(ScannerWalk, WalksAWholeTreeOnceAndSizesItsEntries) {
    ScanFixture f;
    f.write(base + "/item/a/one", std::string(5000, 'x'));
    f.write(base + "/item/a/two");
    f.write(base + "/item/b/c/three");
    f.mkdir(base + "/item/empty");
    ScanBudget budget(WalkLimits{});
    WalkResult r = f.walk(base + "/item", budget, npmSpot, {.allocate = true});

    EXPECT_FALSE(r.vetoedChild);
    EXPECT_FALSE(r.changed);
    EXPECT_TRUE(budget.coverage().complete);
    EXPECT_EQ(asSet(relativePaths(r.entries, f.path(base + "/item"))),
              (std::multiset<std::string>{".", "a", "a/one", "a/two", "b", "b/c", "b/c/three", "empty"}));
    ASSERT_FALSE(r.entries.empty());
    EXPECT_EQ(r.entries.front().path, f.path(base + "/item")); // the root comes first
    EXPECT_EQ(budget.visited(), 8);
    for (const auto& e : r.entries) {
        EXPECT_EQ(e.allocated, e.file.blocks) << e.path;
        EXPECT_EQ(e.mayShare, std::optional<bool>(false)) << e.path;
    }
    Date newest;
    for (const auto& e : r.entries) newest = std::max(newest, e.file.modified);
    EXPECT_EQ(r.newest, newest);
}

TEST(ScannerWalk, RootReplacedBeforeTheWalkIsChanged) {
    ScanFixture f;
    std::string item = f.write(base + "/item/file");
    FileMetadata held = ScanFixture::stat(f.path(base + "/item"));
    // Same name, another folder.
    ASSERT_EQ(::rename(f.path(base + "/item").c_str(), f.path(base + "/old").c_str()), 0);
    f.write(base + "/item/file");

    ScanBudget budget(WalkLimits{});
    WalkResult r = f.scanner->walk(f.path(base + "/item"), held, budget, *f.gate, f.mounts, npmSpot);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_TRUE(r.vetoedChild);
    EXPECT_EQ(budget.skips(), (std::map<SkipReason, std::int64_t>{{SkipReason::changed, 1}}));
}

TEST(ScannerWalk, FolderReplacedDuringTheWalkIsChangedAndNotEntered) {
    ScanFixture f;
    f.write(base + "/item/sub/inside");
    std::string sub = f.path(base + "/item/sub");
    bool swapped = false;
    // The entry is accepted before its folder is opened: swap the folder then.
    auto onEntry = [&](const FootprintEntry& e) {
        if (e.path == sub && !swapped) {
            swapped = ::rename(sub.c_str(), f.path(base + "/moved").c_str()) == 0 && ::mkdir(sub.c_str(), 0755) == 0;
            int fd = ::open((sub + "/planted").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
        EXPECT_EQ(e.path.find("planted"), std::string::npos) << "walked into the replacement";
    };
    ScanBudget budget(WalkLimits{});
    WalkResult r = f.walk(base + "/item", budget, npmSpot, {.onEntry = onEntry});
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(r.entries.empty()); // handed to onEntry instead
    EXPECT_TRUE(r.vetoedChild);
    EXPECT_EQ(budget.skipCount(SkipReason::changed), 1);
}

TEST(ScannerWalk, DepthLimitMakesTheFolderAnEntryAndItsContentsTooMany) {
    ScanFixture f;
    f.write(base + "/item/a/b/c");
    f.mkdir(base + "/item/a/empty");
    ScanBudget budget(WalkLimits{});
    WalkResult r = f.walk(base + "/item", budget, npmSpot, {.depthLimit = 2});
    EXPECT_EQ(asSet(relativePaths(r.entries, f.path(base + "/item"))),
              (std::multiset<std::string>{".", "a", "a/b", "a/empty"}));
    EXPECT_TRUE(r.vetoedChild);
    // b holds c: one tooMany; the empty folder at the same depth records nothing.
    EXPECT_EQ(budget.skips(), (std::map<SkipReason, std::int64_t>{{SkipReason::tooMany, 1}}));
    EXPECT_FALSE(budget.stopped());
}

// A name that is not UTF-8 belongs to the item being measured like any other
// (the item is moved whole, the name is never written alone); discovery,
// whose finds would have to be named, leaves it out with a reason of its own.
TEST(ScannerWalk, NamesThatAreNotUTF8AreMeasuredButNotDiscovered) {
    ScanFixture f;
    f.write(base + "/item/before");
    f.write(base + "/item/after");
    f.write(base + "/item/dir\xff/inside");
    std::string bad = f.path(base + "/item/caf\xe9");
    int fd = ::open(bad.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    ScanBudget budget(WalkLimits{});
    WalkResult r = f.walk(base + "/item", budget, npmSpot);
    EXPECT_EQ(asSet(relativePaths(r.entries, f.path(base + "/item"))),
              (std::multiset<std::string>{".", "after", "before", "caf\xe9", "dir\xff", "dir\xff/inside"}));
    EXPECT_FALSE(r.vetoedChild);
    EXPECT_TRUE(budget.coverage().complete);

    std::vector<std::string> asked;
    ScanBudget discovery(WalkLimits{});
    f.walk(base + "/item", discovery, npmSpot, {.discover = [&](const std::string& p, const FileMetadata&) {
               asked.push_back(p.substr(f.path(base + "/item").size()));
               return true;
           }});
    EXPECT_EQ(asSet(asked), (std::multiset<std::string>{"", "/after", "/before"}));
    EXPECT_EQ(discovery.skips(), (std::map<SkipReason, std::int64_t>{{SkipReason::nameNotUTF8, 2}}));
}

// The walk keeps each entry's comparison key as it descends: names whose
// protection shows only in lower case and composed are refused like any other.
TEST(ScannerWalk, ProtectedNamesAreFoundThroughLowerCaseAndComposition) {
    ScanFixture f;
    f.write(base + "/item/keep.txt");
    f.write(base + "/item/Cafe\xcc\x81/Inside.TXT");
    f.write(base + "/item/.TRASH/hidden");      // ".trash"
    f.write(base + "/item/.TRA\xc5\xbfH/kept"); // long s: lower case already, not ".trash"
    f.write(base + "/item/deep/server.\xe2\x84\xaa"
                   "EY");                     // Kelvin sign: ".key"
    f.write(base + "/item/deep/.G\xc4\xb0T"); // dotted capital I: not ".git"
    f.mkdir(base + "/item/deep/Old.PhotosLibrary");

    ScanBudget budget(WalkLimits{});
    WalkResult r = f.walk(base + "/item", budget, npmSpot);
    EXPECT_EQ(asSet(relativePaths(r.entries, f.path(base + "/item"))),
              (std::multiset<std::string>{".", "keep.txt", "Cafe\xcc\x81", "Cafe\xcc\x81/Inside.TXT", "deep",
                                          "deep/.G\xc4\xb0T", ".TRA\xc5\xbfH", ".TRA\xc5\xbfH/kept"}));
    EXPECT_TRUE(r.vetoedChild);
    EXPECT_EQ(budget.skips(), (std::map<SkipReason, std::int64_t>{{SkipReason::denied, 3}}));
}

TEST(ScannerWalk, SymbolicLinksAreEntriesAndNeverFollowed) {
    ScanFixture f;
    f.write(base + "/item/file");
    f.write(base + "/outside/secret");
    ASSERT_EQ(::symlink("/", f.path(base + "/item/to-root").c_str()), 0);
    ASSERT_EQ(::symlink(f.path(base + "/outside").c_str(), f.path(base + "/item/to-outside").c_str()), 0);

    for (bool report : {false, true}) {
        ScanBudget budget(WalkLimits{});
        WalkResult r = f.walk(base + "/item", budget, npmSpot, {.report = report, .allocate = true});
        EXPECT_EQ(asSet(relativePaths(r.entries, f.path(base + "/item"))),
                  (std::multiset<std::string>{".", "file", "to-outside", "to-root"}))
            << "report " << report;
        EXPECT_FALSE(r.vetoedChild);
        for (const auto& e : r.entries) {
            if (e.path.ends_with("to-root")) {
                EXPECT_TRUE(e.file.isSymlink());
                EXPECT_EQ(e.allocated, e.file.blocks); // the link's own blocks, not the target's
            }
        }
    }

    // A link as the root: the gate refuses it in a walk that is not a report walk.
    ScanBudget budget(WalkLimits{});
    WalkResult r = f.walk(base + "/item/to-root", budget, npmSpot);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_TRUE(r.vetoedChild);
    EXPECT_EQ(budget.skipCount(SkipReason::denied), 1);
}

TEST(ScannerWalk, BudgetRunningOutMidWalkKeepsWhatWasFound) {
    ScanFixture f;
    for (int i = 0; i < 20; ++i) f.write(base + "/item/d" + std::to_string(i) + "/f");

    ScanBudget items(WalkLimits{5, 30, 128});
    WalkResult r = f.walk(base + "/item", items, npmSpot);
    EXPECT_EQ(r.entries.size(), 5u);
    EXPECT_TRUE(r.vetoedChild);
    EXPECT_TRUE(items.stopped());
    EXPECT_EQ(items.skips(), (std::map<SkipReason, std::int64_t>{{SkipReason::tooMany, 1}}));

    // Time runs out half-way: the clock moves one second per reading, and
    // the walk reads it on entering each folder.
    double t = 0;
    ScanBudget time(WalkLimits{1000, 8, 128}, {}, [&t] { return t += 1; });
    r = f.walk(base + "/item", time, npmSpot);
    EXPECT_GT(r.entries.size(), 0u);
    EXPECT_LT(r.entries.size(), 41u);
    EXPECT_TRUE(r.vetoedChild);
    EXPECT_EQ(time.skips(), (std::map<SkipReason, std::int64_t>{{SkipReason::timeout, 1}}));

    // Cancellation is reported as timeout.
    std::stop_source stop;
    stop.request_stop();
    ScanBudget cancelled(WalkLimits{}, stop.get_token());
    r = f.walk(base + "/item", cancelled, npmSpot);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_TRUE(r.vetoedChild);
    EXPECT_EQ(cancelled.skipCount(SkipReason::timeout), 1);
}

TEST(ScannerWalk, RecheckFindsAnEntryThatChangedDuringTheWalk) {
    struct Case {
        WalkRecheck scope;
        bool touchFolder; // else a file inside it
        bool changed;
    } cases[] = {
        {WalkRecheck::none, true, false},
        {WalkRecheck::directories, true, true},
        {WalkRecheck::directories, false, false},
        {WalkRecheck::all, false, true},
    };
    for (const Case& c : cases) {
        ScanFixture f;
        f.write(base + "/item/sub/file");
        f.write(base + "/item/z");
        std::string sub = f.path(base + "/item/sub");
        // Change times have a coarse clock: let it move past the creation.
        ::usleep(20'000);
        // Walks of this spot's group ask the download probe about every entry
        // after reading its status; change the tree at the last entry, after
        // the folder and the file were read.
        int asked = 0;
        f.scanner->providerNotDownloaded = [&](const std::string&) {
            if (++asked == 4) {
                if (c.touchFolder) {
                    EXPECT_EQ(::chmod(sub.c_str(), 0750), 0);
                } else {
                    EXPECT_EQ(::chmod((sub + "/file").c_str(), 0600), 0);
                }
            }
            return false;
        };
        ScanBudget budget(WalkLimits{});
        WalkResult r = f.walk(base + "/item", budget, "agents.browsers", {.recheck = c.scope});
        ASSERT_EQ(asked, 4);
        EXPECT_EQ(r.changed, c.changed) << static_cast<int>(c.scope) << " folder " << c.touchFolder;
        EXPECT_FALSE(r.vetoedChild);
    }
}

TEST(ScannerWalk, EntriesOfABetterSpotAreLeftOutQuietlyInReportWalksAndVetoOtherwise) {
    ScanFixture f;
    f.write(".cache/some-app/data");
    f.write(".cache/pip/http/blob"); // the pip downloads spot owns this folder
    SpotOwnership ownership(f.paths, f.settings);
    for (bool report : {true, false}) {
        ScanBudget budget(WalkLimits{});
        WalkResult r = f.walk(".cache", budget, "app.caches", {.report = report, .ownership = &ownership});
        EXPECT_EQ(asSet(relativePaths(r.entries, f.path(".cache"))),
                  (std::multiset<std::string>{".", "some-app", "some-app/data"}));
        EXPECT_EQ(r.vetoedChild, !report);
        EXPECT_TRUE(budget.coverage().complete); // nothing recorded either way
    }
}

TEST(ScannerWalk, DirectoriesOnlyAndDiscoveryWalks) {
    ScanFixture f;
    f.write(base + "/item/a/file");
    f.write(base + "/item/.GiT/config");
    f.write(base + "/item/Tool.APP/inside");
    f.write(base + "/item/b/deeper/file");
    f.write(base + "/folders/a/file");
    f.write(base + "/folders/b/deeper/file");
    f.write(base + "/folders/file");

    ScanBudget budget(WalkLimits{});
    WalkResult dirs = f.walk(base + "/folders", budget, npmSpot, {.directoriesOnly = true});
    EXPECT_EQ(asSet(relativePaths(dirs.entries, f.path(base + "/folders"))),
              (std::multiset<std::string>{".", "a", "b", "b/deeper"}));
    EXPECT_TRUE(budget.coverage().complete);
    EXPECT_EQ(budget.visited(), 4); // the listing passed over the files

    // Discovery: nothing stored, .git and packages never searched, only
    // folders the callback accepts are entered.
    std::vector<std::string> asked;
    ScanBudget discovery(WalkLimits{});
    WalkResult found =
        f.walk(base + "/item", discovery, npmSpot, {.discover = [&](const std::string& p, const FileMetadata&) {
                   asked.push_back(p.substr(f.path(base + "/item").size()));
                   return !p.ends_with("/b");
               }});
    EXPECT_TRUE(found.entries.empty());
    EXPECT_EQ(asSet(asked), (std::multiset<std::string>{"", "/a", "/a/file", "/b"}));
    EXPECT_TRUE(discovery.coverage().complete);
    // Only folders count against a discovery budget outside synced folders.
    EXPECT_EQ(discovery.visited(), 4); // root, a, b, Tool.APP
}

TEST(ScannerWalk, NeverLeavesTheRootsDevice) {
    // /dev/pts and /dev/shm are file systems of their own mounted inside /dev.
    FileMetadata dev = ScanFixture::stat("/dev");
    FileMetadata pts = ScanFixture::stat("/dev/pts");
    if (dev.identity.device == 0 || pts.identity.device == 0 || dev.identity.device == pts.identity.device) {
        GTEST_SKIP() << "no file system mounted on /dev/pts here";
    }
    ScanFixture f;
    ScanBudget budget(WalkLimits{});
    WalkResult r = f.scanner->walk("/dev", dev, budget, *f.gate, f.mounts, "", {.report = true, .depthLimit = 1});
    EXPECT_TRUE(r.vetoedChild);
    EXPECT_GE(budget.skipCount(SkipReason::mountPoint), 1);
    for (const auto& e : r.entries) {
        EXPECT_EQ(e.file.identity.device, dev.identity.device) << e.path;
        EXPECT_FALSE(e.path.starts_with("/dev/pts")) << e.path;
    }
}

TEST(ScannerWalk, ParentThatCannotBeOpenedIsAccessDenied) {
    ScanFixture f;
    f.write(base + "/item/file");
    std::string link = f.path(base + "/via-link");
    ASSERT_EQ(::symlink(f.path(base + "/item").c_str(), link.c_str()), 0);
    // The path's parent holds a symbolic link on the way: it cannot be opened.
    ScanBudget budget(WalkLimits{});
    WalkResult r = f.scanner->walk(link + "/file", ScanFixture::stat(f.path(base + "/item/file")), budget, *f.gate,
                                   f.mounts, npmSpot);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_TRUE(r.vetoedChild);
    EXPECT_EQ(budget.skips(), (std::map<SkipReason, std::int64_t>{{SkipReason::accessDenied, 1}}));
}

// Access-denied entries need a user without root's override: the walk runs
// in a child that has dropped to nobody and reports through its exit code.
TEST(ScannerWalk, UnreadableFolderIsRefusedInAReportWalk) {
    ScanFixture f;
    f.write(base + "/item/open/file");
    f.write(base + "/item/closed/file");
    for (const char* p : {"", "/.npm", "/.npm/_cacache", "/.npm/_cacache/item", "/.npm/_cacache/item/open",
                          "/.npm/_cacache/item/open/file"}) {
        ASSERT_EQ(::chmod((f.home() + p).c_str(), std::string(p).ends_with("file") ? 0644 : 0755), 0);
    }
    ASSERT_EQ(::chmod(f.path(base + "/item/closed").c_str(), 0700), 0);
    if (::geteuid() != 0) {
        // Not root: the folder's owner is this user; take its read bit away instead.
        ASSERT_EQ(::chmod(f.path(base + "/item/closed").c_str(), 0300), 0);
    }
    auto refused = [&] {
        ScanBudget budget(WalkLimits{});
        WalkResult r = f.walk(base + "/item", budget, npmSpot, {.report = true});
        return r.vetoedChild && r.entries.size() == 3 && budget.skipCount(SkipReason::accessDenied) == 1;
    };
    if (::geteuid() == 0) EXPECT_EQ(test::exitAsNobody(refused), 0);
    else EXPECT_TRUE(refused());
    ::chmod(f.path(base + "/item/closed").c_str(), 0755);
}

// Entries the walker owns are judged from their status alone, the others by
// the kernel; both must give the kernel's answer. Run as nobody over a tree
// that nobody partly owns: an owned file whose owner bits deny is refused
// although others may read it, a stranger's readable file is accepted.
TEST(ScannerWalk, OwnedAndForeignEntriesGetTheKernelsAccessAnswer) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give entries to nobody and become nobody";
    ScanFixture f;
    f.write(base + "/item/mine");
    f.write(base + "/item/mine-owner-denied");
    f.write(base + "/item/theirs-open");
    f.write(base + "/item/theirs-closed");
    f.write(base + "/item/sub/mine");
    for (const char* p : {"", "/.npm", "/.npm/_cacache"}) ASSERT_EQ(::chmod((f.home() + p).c_str(), 0755), 0);
    struct Entry {
        const char* path;
        bool nobodyOwns;
        mode_t mode;
    };
    for (const Entry& e : {Entry{"", true, 0755}, Entry{"/mine", true, 0600}, Entry{"/mine-owner-denied", true, 0044},
                           Entry{"/theirs-open", false, 0644}, Entry{"/theirs-closed", false, 0600},
                           Entry{"/sub", true, 0700}, Entry{"/sub/mine", true, 0400}}) {
        const std::string path = f.path(base + "/item") + e.path;
        ASSERT_EQ(::chown(path.c_str(), e.nobodyOwns ? 65534 : 0, e.nobodyOwns ? 65534 : 0), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), e.mode), 0) << path;
    }
    const std::multiset<std::string> accepted = {".", "mine", "theirs-open", "sub", "sub/mine"};
    for (bool report : {false, true}) {
        EXPECT_EQ(test::exitAsNobody([&] {
                      ScanBudget budget(WalkLimits{});
                      WalkResult r = f.walk(base + "/item", budget, npmSpot, {.report = report});
                      return asSet(relativePaths(r.entries, f.path(base + "/item"))) == accepted && r.vetoedChild &&
                             budget.skips() == std::map<SkipReason, std::int64_t>{{SkipReason::accessDenied, 2}};
                  }),
                  0)
            << (report ? "report walk" : "gate walk");
    }
}

} // namespace
} // namespace bw
