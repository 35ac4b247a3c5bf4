/*
 * Checks how files in a synced iCloud folder are measured for three spots: conflict copies, build
 * folders and git repositories with parts that are not downloaded. Tests write files below the
 * iCloud folder, mark some paths as evicted, and call measure, which runs SyncedFiles with the
 * fixture's scanner, gate and mounts. The returned items are checked for comparison result, veto,
 * record and footprint, and the budget for what was skipped. Some tests pass their own clock to
 * the budget, to change a file in the middle of hashing or to let the time run out.
 */
#include "discovery/SyncedFiles.hpp"

#include "scan/ScanFixture.hpp"
#include "spots/SpotCatalog.hpp"
#include "spots/SyncedRoots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

using Comparison = ICloudConflict::Comparison;

// Shared setup for the tests below. Eviction is simulated through a callback: an evicted file
// still lies on disk with its contents, and just the scanner's answer about it changes.
class SyncedFilesTest : public ::testing::Test {
protected:
    test::ScanFixture fx;
    // Uses fx, so it has to stay declared after it: members are initialised in the order of
    // declaration.
    std::string icloud = fx.mkdir("Library/Mobile Documents/com~apple~CloudDocs");
    // Holds full paths, as docs() builds them, and is matched exactly. Evicting a folder does not
    // evict the paths below it.
    std::set<std::string> evicted; // paths the cloud service has not downloaded

    void SetUp() override { useScanner(); }

    // The callback looks into evicted at the time of each call, so a test may add paths after
    // SetUp. A test that replaces fx.scanner has to call this again.
    void useScanner() {
        fx.scanner->providerNotDownloaded = [this](const std::string& path) { return evicted.contains(path); };
    }

    // Just joins the text and creates nothing, unlike write, which makes the file and returns its
    // path.
    std::string docs(const std::string& relative) const { return icloud + "/" + relative; }
    std::string write(const std::string& relative, const std::string& contents) {
        return fx.write("Library/Mobile Documents/com~apple~CloudDocs/" + relative, contents);
    }

    // The caller keeps the budget, so it can read the skip counts once the call returns.
    std::vector<MeasuredItem> measure(const std::string& spotID, ScanBudget& budget) {
        const SyncedFiles files(*fx.scanner, *fx.gate, fx.mounts);
        return files.measure(*SpotCatalog::find(spotID), SyncedRoots::find(fx.paths), budget);
    }
    // For tests that look at the items alone; this budget and its skip counts are gone on return.
    std::vector<MeasuredItem> measure(const std::string& spotID) {
        ScanBudget budget(WalkLimits::discovery());
        return measure(spotID, budget);
    }

    // The result points into the given vector and is valid while that vector is unchanged. It is
    // null when no item matches, so callers assert before they use it.
    static const MeasuredItem* at(const std::vector<MeasuredItem>& items, const std::string& displayPath) {
        for (const MeasuredItem& m : items)
            if (m.item.displayPath == displayPath) return &m;
        return nullptr;
    }
    // Returns the first item with that name, so a test has to give its files distinct names even
    // in different folders.
    static const MeasuredItem* named(const std::vector<MeasuredItem>& items, const std::string& name) {
        for (const MeasuredItem& m : items)
            if (m.item.name == name) return &m;
        return nullptr;
    }
};

TEST_F(SyncedFilesTest, IdenticalCopyIsSelectableAndOneByteDiffers) {
    const std::string body(300'000, 'r');
    write("Work/Report.pdf", body);
    const std::string copy = write("Work/Report 2.pdf", body);

    auto items = measure("icloud.conflicts");
    ASSERT_EQ(items.size(), 1u);
    const MeasuredItem& item = items[0];
    EXPECT_EQ(item.item.name, "Report 2.pdf");
    ASSERT_TRUE(item.item.conflict);
    EXPECT_EQ(item.item.conflict->comparison, Comparison::identical);
    EXPECT_EQ(item.item.conflict->copy.logicalBytes, 300'000);
    EXPECT_EQ(item.item.conflict->original.path, "~/Library/Mobile Documents/com~apple~CloudDocs/Work/Report.pdf");
    // On failure the message shows the veto, which gives the reason why the item was refused.
    EXPECT_TRUE(item.item.selectable) << (item.item.veto ? enumText(*item.item.veto) : "");
    ASSERT_TRUE(item.record);
    EXPECT_EQ(item.record->classOverride, SpotClass::review);
    EXPECT_TRUE(item.record->reviewFingerprint);
    // A single file has a footprint of one entry, the copy itself; the original is not part of it.
    ASSERT_EQ(item.footprint.size(), 1u);

    ScanBudget recheck(WalkLimits::discovery());
    const SyncedFiles files(*fx.scanner, *fx.gate, fx.mounts);
    // The recheck gets the copy alone, with a fresh stat, and has to find the original from the
    // copy's name again.
    EXPECT_TRUE(files.stillIdentical(copy, test::ScanFixture::stat(copy), recheck));

    // One byte in the middle.
    std::string changed = body;
    // The length stays at 300,000 bytes, so the sizes agree and the difference can be found by
    // reading the contents alone.
    changed[150'000] = 's';
    write("Work/Report 2.pdf", changed);
    items = measure("icloud.conflicts");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].item.conflict->comparison, Comparison::differs);
    EXPECT_FALSE(items[0].item.selectable);
    EXPECT_EQ(items[0].item.veto, SkipReason::notSelectable);
    // An item that cannot be selected carries no record.
    EXPECT_FALSE(items[0].record);
    // The stat is taken anew, so the refusal comes from the changed byte and not from an outdated
    // stat.
    EXPECT_FALSE(files.stillIdentical(copy, test::ScanFixture::stat(copy), recheck));

    // The recheck reads nothing while contents could be downloaded.
    write("Work/Report 2.pdf", body);
    // First proves that the pair counts as identical again, so that the refusal below can come
    // from the flag alone.
    EXPECT_TRUE(files.stillIdentical(copy, test::ScanFixture::stat(copy), recheck));
    fx.scanner->materializationDisabled = false;
    EXPECT_FALSE(files.stillIdentical(copy, test::ScanFixture::stat(copy), recheck));
}

TEST_F(SyncedFilesTest, CopiesThatAreNotSelectable) {
    // Three files form a chain: "Report 2" is a copy of "Report", and "Report 2 2" is a copy of
    // "Report 2".
    write("A/Report.pdf", "same");
    write("A/Report 2.pdf", "same");
    write("A/Report 2 2.pdf", "same"); // the copy has a copy of its own
    write("B/Size.txt", "short");
    write("B/Size 3.txt", "longer");
    write("C/Orphan 2.txt", "no original");
    write("D/Kind", "file");
    fx.mkdir("Library/Mobile Documents/com~apple~CloudDocs/D/Kind 2");
    write("E/Far.bin", "far away");
    write("E/Far 2.bin", "far away");
    // Both Far files hold the same bytes, so the result below comes from the eviction and not from
    // the contents.
    evicted.insert(docs("E/Far 2.bin"));

    const auto items = measure("icloud.conflicts");
    const MeasuredItem* own = named(items, "Report 2.pdf");
    ASSERT_TRUE(own);
    // The contents do match, and that is still reported. What blocks the selection is its second
    // role as the original of "Report 2 2.pdf".
    EXPECT_EQ(own->item.conflict->comparison, Comparison::identical);
    EXPECT_FALSE(own->item.selectable);
    EXPECT_EQ(own->item.veto, SkipReason::notSelectable);
    const MeasuredItem* nested = named(items, "Report 2 2.pdf");
    ASSERT_TRUE(nested);
    // The end of the chain has no copy of its own, so it can be selected.
    EXPECT_TRUE(nested->item.selectable);
    const MeasuredItem* size = named(items, "Size 3.txt");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->item.conflict->comparison, Comparison::differs);
    // "short" has 5 bytes and "longer" has 6, so each size must come from its own side of the
    // pair.
    EXPECT_EQ(size->item.conflict->original.logicalBytes, 5);
    EXPECT_EQ(size->item.conflict->copy.logicalBytes, 6);
    EXPECT_FALSE(named(items, "Orphan 2.txt")); // no original
    EXPECT_FALSE(named(items, "Kind 2"));       // folder against file
    const MeasuredItem* far = named(items, "Far 2.bin");
    ASSERT_TRUE(far);
    EXPECT_EQ(far->item.conflict->comparison, Comparison::notDownloaded);
    // An evicted copy has its own veto, dataless, unlike the general one for the other refusals.
    EXPECT_EQ(far->item.veto, SkipReason::dataless);
}

// Contents that change while they are compared never count as identical.
TEST_F(SyncedFilesTest, ChangeDuringComparisonIsCaught) {
    // Three full chunks and 17 bytes more, so hashing takes several steps and ends with a partial
    // chunk.
    const std::string body(3 * SyncedFiles::hashChunk + 17, 'h');
    const std::string original = write("Work/Big.bin", body);
    const std::string copy = write("Work/Big 2.bin", body);

    // Whether this process has the file open, as the hashing does.
    auto isOpen = [](const std::string& path) {
        bool open = false;
        if (DIR* fds = ::opendir("/proc/self/fd")) {
            while (dirent* e = ::readdir(fds)) {
                char target[4096];
                const std::string link = std::string("/proc/self/fd/") + e->d_name;
                const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
                // readlink adds no terminating zero, so the string is built from the returned
                // length.
                if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) open = true;
            }
            ::closedir(fds);
        }
        return open;
    };
    struct Case {
        const char* what;
        std::string watched; // touched when this file is found open
        std::string touched;
        SkipReason recorded;
    };
    // The third case relies on the copy being hashed before the original: once the original is
    // open, the copy is already done. Touching the copy then is recorded as changed, while
    // touching a file during its own hashing is recorded as accessDenied.
    const std::vector<Case> cases = {
        {"the copy while it is hashed", copy, copy, SkipReason::accessDenied},
        {"the original while it is hashed", original, original, SkipReason::accessDenied},
        {"the copy after it was hashed", original, copy, SkipReason::changed},
    };
    for (const Case& c : cases) {
        bool done = false;
        // The budget's clock doubles as a hook into the comparison, since it is asked for the time
        // while a file is open. It returns 1.0 throughout, so no time passes and the limit plays
        // no part.
        ScanBudget budget(WalkLimits::discovery(), {}, [&] {
            if (!done && isOpen(c.watched)) {
                // Set before the file is opened for writing, so the touch happens once for each
                // case.
                done = true;
                const int fd = ::open(c.touched.c_str(), O_WRONLY | O_CLOEXEC);
                EXPECT_EQ(::pwrite(fd, "h", 1, 5), 1); // same bytes; only the change time moves
                ::close(fd);
            }
            return 1.0;
        });
        const auto items = measure("icloud.conflicts", budget);
        // Without this check a case could pass although the file was never touched.
        EXPECT_TRUE(done) << c.what;
        // The pair is dropped altogether instead of being reported as different, since no reliable
        // result exists.
        EXPECT_TRUE(items.empty()) << c.what;
        EXPECT_EQ(budget.skipCount(c.recorded), 1) << c.what;
    }
    // Left alone, the two are identical.
    const auto items = measure("icloud.conflicts");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].item.conflict->comparison, Comparison::identical);
}

TEST_F(SyncedFilesTest, SizeLimitOfAPair) {
    // truncate extends the empty file to the wanted length without writing data, so half a
    // gigabyte costs hardly any disk space. Both files of a pair read as zeros and are equal.
    auto sparse = [&](const std::string& relative, off_t size) {
        const std::string path = write(relative, "");
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
    };
    // One byte over the limit of 500,000,000. The pair is still listed, as too large, but its
    // contents are not compared.
    sparse("Big/Disk.img", 500'000'001);
    sparse("Big/Disk 2.img", 500'000'001);
    auto items = measure("icloud.conflicts");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].item.conflict->comparison, Comparison::tooLarge);
    EXPECT_EQ(items[0].item.veto, SkipReason::notSelectable);

    // At the limit the contents are read (here until the time is up).
    sparse("Big/Disk.img", 500'000'000);
    sparse("Big/Disk 2.img", 500'000'000);
    int reads = 0;
    // The clock stays at 1.0 for 40 calls and then jumps to 1000.0, which ends the reading without
    // a real wait.
    ScanBudget budget(WalkLimits{250'000, 60, 128}, {}, [&] { return ++reads > 40 ? 1000.0 : 1.0; });
    items = measure("icloud.conflicts", budget);
    EXPECT_TRUE(items.empty());
    // The timeout shows that this pair passed the size check; a pair over the limit gave an item
    // instead.
    EXPECT_EQ(budget.skipCount(SkipReason::timeout), 1);
}

TEST_F(SyncedFilesTest, PackagesCompareByStructure) {
    // Each package gets the same two files, so pairs differ just in the link target or in an added
    // folder.
    auto package = [&](const std::string& name, const std::string& target, bool extraFolder) {
        const std::string base = "Pk/" + name + "/";
        write(base + "Contents/Info.plist", "plist");
        write(base + "Contents/MacOS/tool", "binary");
        const std::string link = docs(base + "Contents/current");
        EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        // The added folder is empty, so no file differs and the comparison has to notice the
        // folder itself.
        if (extraFolder) fx.mkdir("Library/Mobile Documents/com~apple~CloudDocs/" + base + "Contents/Empty");
    };
    package("Tool.app", "MacOS", false);
    package("Tool 2.app", "MacOS", false);
    package("Extra.app", "MacOS", false);
    package("Extra 2.app", "MacOS", true);
    package("Link.app", "MacOS", false);
    package("Link 2.app", "Resources", false);
    package("Long.app", std::string(1024, 'x'), false);
    package("Long 2.app", std::string(1024, 'x'), false);

    ScanBudget budget(WalkLimits::discovery());
    const auto items = measure("icloud.conflicts", budget);
    ASSERT_TRUE(named(items, "Tool 2.app"));
    EXPECT_EQ(named(items, "Tool 2.app")->item.conflict->comparison, Comparison::identical);
    EXPECT_TRUE(named(items, "Tool 2.app")->item.selectable);
    ASSERT_TRUE(named(items, "Extra 2.app"));
    // Each file has an equal counterpart, yet the added folder alone makes the packages differ.
    EXPECT_EQ(named(items, "Extra 2.app")->item.conflict->comparison, Comparison::differs);
    ASSERT_TRUE(named(items, "Link 2.app"));
    // The stored link text is compared, not what it leads to: no Resources folder exists in either
    // package.
    EXPECT_EQ(named(items, "Link 2.app")->item.conflict->comparison, Comparison::differs);
    EXPECT_FALSE(named(items, "Long 2.app")); // targets too long to compare
    // The exact number is left open, since the test does not settle whether one or both packages
    // are counted.
    EXPECT_GE(budget.skipCount(SkipReason::accessDenied), 1);
}

TEST_F(SyncedFilesTest, BuildFoldersInSyncedFolders) {
    write("app/node_modules/left-pad/index.js", "module.exports = 1;");
    // An inner node_modules belongs to the outer one and must not become an item of its own.
    write("app/node_modules/left-pad/node_modules/x/y.js", "inner");
    // A target folder counts as a build folder because Cargo.toml lies beside it. norust/target
    // lacks that file and stays out.
    write("rust/Cargo.toml", "[package]");
    write("rust/target/debug/app", "elf");
    write("norust/target/a", "x");
    write("pods/Pods/x", "x");
    fx.mkdir("Library/Mobile Documents/com~apple~CloudDocs/pods/Podfile"); // a folder, not the manifest
    write("web/node_modules/big.js", std::string(1000, 'b'));
    write("web/node_modules/gone.js", std::string(700, 'g'));
    fx.mkdir("Library/Mobile Documents/com~apple~CloudDocs/web/node_modules/@scope");
    evicted.insert(docs("web/node_modules/gone.js"));
    // For an evicted folder the contents are unknown, so the size can no longer be complete. The
    // evicted gone.js has a known size of 700 bytes.
    evicted.insert(docs("web/node_modules/@scope"));

    ScanBudget budget(WalkLimits::discovery());
    const auto items = measure("icloud.devfolders", budget);
    std::vector<std::string> paths;
    for (const MeasuredItem& m : items) paths.push_back(m.item.displayPath);
    // Sorted so that the comparison does not depend on the order of the walk.
    std::sort(paths.begin(), paths.end());
    const std::string base = "~/Library/Mobile Documents/com~apple~CloudDocs/";
    EXPECT_EQ(paths,
              (std::vector<std::string>{base + "app/node_modules", base + "rust/target", base + "web/node_modules"}));
    ASSERT_EQ(items.size(), 3u);
    const MeasuredItem& app = *at(items, base + "app/node_modules");
    EXPECT_TRUE(app.item.selectable) << (app.item.veto ? enumText(*app.item.veto) : "");
    ASSERT_TRUE(app.record);
    EXPECT_EQ(app.record->classOverride, SpotClass::regenerable);
    // The six entries are node_modules, left-pad, index.js, the inner node_modules, x and y.js.
    EXPECT_EQ(app.footprint.size(), 6u); // the folder and everything in it, inner node_modules included
    const MeasuredItem& web = *at(items, base + "web/node_modules");
    // The 700 bytes of gone.js alone; the 1000 bytes of big.js are on disk and do not count here.
    EXPECT_EQ(web.item.notDownloadedBytes, 700);
    EXPECT_EQ(web.item.notDownloadedSizeIncomplete, true);
    EXPECT_FALSE(web.item.selectable);
}

TEST_F(SyncedFilesTest, RepositoriesWithFilesNotDownloaded) {
    // Builds the parts of a repository that the cases below evict one at a time: the index, a pack
    // and its idx, and the .git folder itself.
    auto repository = [&](const std::string& name) {
        write(name + "/.git/index", "index");
        write(name + "/.git/HEAD", "ref: refs/heads/main");
        write(name + "/.git/objects/pack/pack-1.idx", "idx");
        write(name + "/.git/objects/pack/pack-1.pack", "pack");
        write(name + "/README", "readme");
    };
    repository("index-evicted");
    evicted.insert(docs("index-evicted/.git/index"));
    repository("pack-evicted");
    evicted.insert(docs("pack-evicted/.git/objects/pack/pack-1.pack"));
    // An evicted idx file is not enough for a report, so this repository is missing from the
    // expected names.
    repository("idx-evicted");
    evicted.insert(docs("idx-evicted/.git/objects/pack/pack-1.idx"));
    repository("git-evicted");
    evicted.insert(docs("git-evicted/.git"));
    repository("outer/complete");
    repository("outer/complete/vendor/nested");
    // The outer repository is complete and not reported. The nested one must still be found, so
    // the walk goes on below a repository that has nothing to report.
    evicted.insert(docs("outer/complete/vendor/nested/.git/index"));

    ScanBudget budget(WalkLimits::discovery());
    const auto items = measure("icloud.gitevicted", budget);
    std::set<std::string> names;
    for (const MeasuredItem& m : items) {
        names.insert(m.item.name);
        EXPECT_FALSE(m.item.selectable);
        EXPECT_EQ(m.item.veto, SkipReason::notSelectable);
        // These items inform and nothing more: they carry neither a record nor a footprint, and
        // their note is the catalog's own text.
        EXPECT_FALSE(m.record);
        EXPECT_TRUE(m.footprint.empty());
        EXPECT_EQ(m.item.note, SpotCatalog::find("icloud.gitevicted")->info.whySafe);
    }
    EXPECT_EQ(names, (std::set<std::string>{"index-evicted", "pack-evicted", "nested"}));
    EXPECT_EQ(budget.skipCount(SkipReason::dataless), 1); // the evicted .git folder
}

TEST_F(SyncedFilesTest, RootsAreWalkedOnceAndOtherSpotsFindNothing) {
    write("A/Report.pdf", "same");
    write("A/Report 2.pdf", "same");
    const SyncedFiles files(*fx.scanner, *fx.gate, fx.mounts);
    const std::string mobile = fx.path("Library/Mobile Documents");
    ScanBudget budget(WalkLimits::discovery());
    // Three spellings of one folder are given as roots: plain, with a trailing slash, and through
    // "..". Walking each of them would list the copy three times.
    auto items = files.measure(*SpotCatalog::find("icloud.conflicts"),
                               SyncedRoots({mobile, mobile + "/", icloud + "/.."}, {}), budget);
    EXPECT_EQ(items.size(), 1u);
    // A spot that is not about synced files gives an empty list even when it gets a root with
    // matching files.
    items = files.measure(*SpotCatalog::find("pm.npm"), SyncedRoots({mobile}, {}), budget);
    EXPECT_TRUE(items.empty());
}

} // namespace
} // namespace bw
