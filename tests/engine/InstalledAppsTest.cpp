// The installed applications under a fixture system root: the listing with
// its order, depth and exclusions, whether a listed key
// still matches the disk, the Library leftovers and the running check.

#include "engine/InstalledApps.hpp"

#include "model/AppInfo.hpp"
#include "platform/Uptime.hpp"
#include "scan/SafetyGate.hpp"
#include "support/HomePaths.hpp"
#include "support/InfoPlist.hpp"
#include "support/TempDir.hpp"
#include "system/ProcessReader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bw {
namespace {

namespace fs = std::filesystem;

using test::infoPlist;
using test::plistEntry;

// A home with the system root "<home>/root", so that "/Applications" is
// "<home>/root/Applications" and "~/Applications" is "<home>/Applications".
struct AppsFixture {
    // Declared before `home`, which is initialised from it; members are initialised in the order
    // of their declaration.
    test::TempDir tmp;
    std::string home = tmp.path();
    EnginePaths paths;
    BWSettings settings;

    AppsFixture() {
        EnginePaths::Options options = test::homeOptions(home);
        options.systemRoot = home + "/root";
        // The temporary roots are moved under the home too, so that the machine's own temporary
        // folders stay out of the fixture's paths.
        options.temporaryRoots = std::vector<std::string>{home + "/tmp"};
        paths = EnginePaths(options);
    }

    std::string system(const std::string& relative) const { return home + "/root/" + relative; }

    // A bundle folder with an Info.plist when `plist` is given.
    std::string bundle(const std::string& path, const std::optional<std::string>& plist = std::nullopt) const {
        // The folders are made with or without a property list, so a call without one gives an
        // application that can be named only after its folder. A call for an existing bundle
        // overwrites its Info.plist in place.
        fs::create_directories(path + "/Contents/MacOS");
        if (plist) {
            std::ofstream(path + "/Contents/Info.plist") << *plist;
        }
        return path;
    }

    // Builds a new scanner from the current settings and time on each call, so a test that changes
    // a scanner's fields, as one below does, affects its own copy.
    Scanner scanner() const { return Scanner(paths, settings, {}, Date::now(), WalkLimits::measure()); }
};

// Keeps the order of the inventory, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> names(const ApplicationsInventory& inventory) {
    std::vector<std::string> out;
    for (const InstalledApp& app : inventory.apps) out.push_back(app.name);
    return out;
}

// A reason that is not listed counts as 0, so callers need not tell a missing entry from an empty
// one.
std::int64_t skips(const Coverage& coverage, SkipReason reason) {
    for (const SkipCount& s : coverage.skipped)
        if (s.reason == reason) return s.count;
    return 0;
}

// The tree mixes bundles that must be listed with near misses: a hidden one, a symbolic link, a
// plain file with the right extension, and bundles nested in a package or in another application.
// The near misses are left out silently; the folder beyond the depth limit is the one that has to
// be reported.
TEST(InstalledApps, ListsBundlesInFinderOrderWithinTheDepthLimit) {
    AppsFixture f;
    const std::string apps = f.system("Applications");
    f.bundle(apps + "/Zeta.app");
    f.bundle(apps + "/alpha 10.app");
    f.bundle(apps + "/alpha 9.app");
    f.bundle(apps + "/SHOUT.APP");
    f.bundle(apps + "/Deep/1/2/3/Five.app");                // five levels below the root: listed
    fs::create_directories(apps + "/Deep/1/2/3/4/Six.app"); // "4" is at depth 4: not entered
    f.bundle(apps + "/.Hidden.app");
    fs::create_directory_symlink(apps + "/Zeta.app", apps + "/Link.app");
    std::ofstream(apps + "/x.app") << "not a bundle";
    f.bundle(apps + "/Tools.bundle/Inside.app");      // inside a package
    f.bundle(apps + "/Zeta.app/Contents/Nested.app"); // inside an application
    f.bundle(f.home + "/Applications/Mine.app",
             infoPlist(plistEntry("CFBundleName", "My Tool") + plistEntry("CFBundleIdentifier", "org.example.mine") +
                       plistEntry("CFBundleVersion", "42")));

    const ApplicationsInventory inventory = InstalledApps::inventory(f.scanner(), false, 7);
    // Digits compare as numbers, so "alpha 9" precedes "alpha 10", and letter case is ignored,
    // which puts "SHOUT" between "My Tool" and "Zeta". The extension matches in capitals too.
    // Mine.app is sorted under its CFBundleName, and both application folders are merged into one
    // list.
    EXPECT_EQ(names(inventory), (std::vector<std::string>{"alpha 9", "alpha 10", "Five", "My Tool", "SHOUT", "Zeta"}));
    // The folder "4" was not entered, so Six.app may not be silently missing: the listing declares
    // itself incomplete, with one tooMany skip for that folder.
    EXPECT_FALSE(inventory.coverage.complete);
    EXPECT_EQ(inventory.coverage.skipped, (std::vector<SkipCount>{{SkipReason::tooMany, 1}}));

    // Index 3 follows from the order checked above, where "My Tool" is fourth.
    const InstalledApp& mine = inventory.apps[3];
    EXPECT_EQ(mine.path, f.home + "/Applications/Mine.app");
    EXPECT_EQ(mine.bundleID(), "org.example.mine");
    EXPECT_EQ(mine.version(), "42"); // no short version: the build
    // The generation passed to inventory() is stamped on the applications, and later becomes part
    // of their keys.
    EXPECT_EQ(mine.generation, 7u);
    EXPECT_EQ(mine.signer, CodeSigner::unknown());
    ASSERT_TRUE(mine.file);
    // The key takes its identity from the file found on disk, which is what lets matchesOnDisk()
    // notice a replaced bundle.
    EXPECT_EQ(mine.id().identity, mine.file->identity);
    // Sizes were not requested, and an unmeasured size stays absent instead of reading as 0.
    for (const InstalledApp& app : inventory.apps) EXPECT_FALSE(app.size) << app.name;
}

TEST(InstalledApps, SizesAndStoreReceiptWhenAsked) {
    AppsFixture f;
    const std::string app = f.bundle(f.system("Applications/Sized.app"));
    std::ofstream(app + "/Contents/MacOS/tool") << std::string(10000, 'x');
    fs::create_directories(app + "/Contents/_MASReceipt");
    std::ofstream(app + "/Contents/_MASReceipt/receipt") << "r";

    const ApplicationsInventory inventory = InstalledApps::inventory(f.scanner(), true, 0);
    ASSERT_EQ(inventory.apps.size(), 1u);
    const InstalledApp& sized = inventory.apps[0];
    // The bundle has no Info.plist, so the receipt inside it is what marks it as a store
    // application.
    EXPECT_TRUE(sized.appStore);
    ASSERT_TRUE(sized.size);
    EXPECT_TRUE(sized.size->coverage.complete);
    // A lower bound, because the allocated size depends on the file system's block size: with
    // blocks of 4096 bytes, 10000 bytes take three blocks, or 12288.
    EXPECT_GE(sized.size->tally.allocated, 10000);
    EXPECT_GE(sized.size->tally.items, 5); // the bundle, Contents, MacOS, tool, the receipt's folder and file
}

TEST(InstalledApps, NothingIsReadWhileCloudDownloadsMayStart) {
    AppsFixture f;
    f.bundle(f.system("Applications/A.app"));
    Scanner scanner = f.scanner();
    // With this switch off, both the listing and the leftovers search must stop before they read
    // anything. They return no items and one accessDenied skip with incomplete coverage, so a
    // caller cannot take the result for a disk without applications.
    scanner.materializationDisabled = false;
    const ApplicationsInventory inventory = InstalledApps::inventory(scanner, true, 0);
    EXPECT_TRUE(inventory.apps.empty());
    EXPECT_EQ(inventory.coverage, (Coverage{false, {{SkipReason::accessDenied, 1}}}));

    const AppLeftoverInventory leftovers = InstalledApps::leftovers("org.example.a", scanner);
    EXPECT_TRUE(leftovers.items.empty());
    EXPECT_EQ(leftovers.coverage, (Coverage{false, {{SkipReason::accessDenied, 1}}}));
}

TEST(InstalledApps, KeyMatchesOnlyTheBundleThatWasListed) {
    AppsFixture f;
    const std::string path =
        f.bundle(f.system("Applications/Tool.app"), infoPlist(plistEntry("CFBundleIdentifier", "org.example.tool")));
    // Lists again on each call, so the key describes the disk at that moment; at(0) throws if the
    // bundle was not found.
    auto list = [&] { return InstalledApps::inventory(f.scanner(), false, 0).apps.at(0).id(); };

    const AppInventoryKey key = list();
    EXPECT_TRUE(matchesOnDisk(key));

    // A key without an identity cannot be tied to a folder on disk, so it is refused even though
    // the path and the identifier still agree.
    AppInventoryKey unlisted = key;
    unlisted.identity.reset();
    EXPECT_FALSE(matchesOnDisk(unlisted));

    // Another bundle identifier in the same folder.
    std::ofstream(path + "/Contents/Info.plist") << infoPlist(plistEntry("CFBundleIdentifier", "org.example.other"));
    // The identifier is read again from disk at the check, not taken from the earlier listing.
    EXPECT_FALSE(matchesOnDisk(key));
    std::ofstream(path + "/Contents/Info.plist") << infoPlist(plistEntry("CFBundleIdentifier", "org.example.tool"));
    // Rewriting the file inside the bundle leaves the bundle's folder the same one, so the old key
    // is valid again once the identifier is restored.
    EXPECT_TRUE(matchesOnDisk(key));

    // The bundle replaced by a copy at the same path.
    const AppInventoryKey before = list();
    // Moved away and not deleted: a deleted folder's inode number could be given to the new
    // folder, and the copy might then look like the original.
    fs::rename(path, f.home + "/old.app");
    f.bundle(path, infoPlist(plistEntry("CFBundleIdentifier", "org.example.tool")));
    EXPECT_FALSE(matchesOnDisk(before));
    EXPECT_TRUE(matchesOnDisk(list()));
}

TEST(InstalledApps, ProtectedApplications) {
    InstalledApp app;
    app.path = "/Applications/Some.app";
    // The baseline: without metadata or a known signer, the path alone does not protect an
    // application.
    EXPECT_FALSE(app.isProtected());
    app.signer = CodeSigner::apple();
    EXPECT_TRUE(app.isProtected());
    // A signer other than the system's, so that from here on the identifier decides.
    app.signer = CodeSigner::team("T");
    app.metadata = AppPlist{};
    // The prefix is compared without regard to letter case, and the program's own identifier is
    // protected as well.
    for (const std::string& id : std::vector<std::string>{"COM.Apple.Safari", std::string(AppInfo::bundleID)}) {
        app.metadata->bundleID = id;
        EXPECT_TRUE(app.isProtected()) << id;
    }
    // The dot belongs to the prefix, so "com.applesauce.x" is not counted under "com.apple.".
    app.metadata->bundleID = "com.applesauce.x";
    EXPECT_FALSE(app.isProtected());
    // The folder holding the running executable.
    char buffer[4096];
    // readlink() writes no terminating zero, so the string below is built from the returned
    // length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    // Two levels up, so /a/b/bin/test would give /a/b. The executable lies deeper inside and not
    // directly in the folder, and the identifier is still the unprotected one from above, which
    // leaves the path to decide.
    app.path = FSPath::parent(FSPath::parent(std::string(buffer, static_cast<std::size_t>(n))));
    EXPECT_TRUE(app.isProtected());
}

TEST(InstalledApps, LeftoversAreFoldersNamedExactlyAfterTheIdentifier) {
    AppsFixture f;
    const std::string id = "org.example.tool";
    const std::string support = f.paths.folders.applicationSupport + "/" + id;
    fs::create_directories(support);
    std::ofstream(support + "/state.db") << std::string(5000, 's');
    fs::create_directories(f.paths.folders.caches + "/ORG.example.tool"); // other letter case
    fs::create_directories(f.home + "/Library/Preferences");
    std::ofstream(f.home + "/Library/Preferences/" + id + ".plist") << "p"; // a file, not a folder
    fs::create_directories(f.home + "/Library/Containers/" + id + "/Data");
    std::ofstream(f.home + "/Library/Containers/" + id + "/Data/big") << std::string(5000, 'c');

    const AppLeftoverInventory found = InstalledApps::leftovers(id, f.scanner());
    // Five candidates were made and two count: the folder in other letter case, the preferences
    // file and nothing else are turned down, while the folder in application support comes before
    // the container.
    ASSERT_EQ(found.items.size(), 2u);
    EXPECT_EQ(found.items[0].path, support);
    EXPECT_FALSE(found.items[0].container);
    ASSERT_TRUE(found.items[0].size);
    EXPECT_GE(found.items[0].size->tally.allocated, 5000);
    EXPECT_EQ(found.items[1].path, f.home + "/Library/Containers/" + id);
    EXPECT_TRUE(found.items[1].container);
    // The container is reported but not measured, and that absent size does not make the coverage
    // incomplete.
    EXPECT_FALSE(found.items[1].size);
    // Missing folders (Logs, WebKit, Group Containers...) count nothing.
    EXPECT_TRUE(found.coverage.complete);

    // An identifier that is refused gives an empty list with an accessDenied skip, which tells it
    // apart from a search that found nothing.
    const AppLeftoverInventory invalid = InstalledApps::leftovers("not_valid", f.scanner());
    EXPECT_TRUE(invalid.items.empty());
    EXPECT_EQ(skips(invalid.coverage, SkipReason::accessDenied), 1);
}

TEST(InstalledApps, RunningCheckDecidesFromEveryProcess) {
    using Look = InstalledApps::ProcessLook;
    const std::string bundle = "/Applications/Tool.app";
    // The three fields are the executable's path, the owner and whether the process has exited.
    const Look inside{bundle + "/Contents/MacOS/tool", 501u, false};
    const Look elsewhere{"/usr/bin/other", 501u, false};
    const Look exited{std::nullopt, std::nullopt, true};
    const Look noPath{std::nullopt, 501u, false};
    const Look noOwner{"/usr/bin/other", std::nullopt, false};
    struct Row {
        const char* name;
        std::optional<std::vector<Look>> processes;
        std::optional<AppTrashError> expected;
    };
    // A process inside the bundle settles the answer as in use, even after an uncertain one.
    // Failing that, a missing path, owner or process list gives incomplete, because the
    // application cannot be shown to be idle. Exited processes are passed over.
    // "/Applications/Tool.app2/x" shares the text of the bundle's path but is not inside it, so a
    // match must end at a slash.
    const std::vector<Row> rows = {
        {"empty list", std::vector<Look>{}, std::nullopt},
        {"others only", std::vector<Look>{elsewhere, exited}, std::nullopt},
        {"inside wins over uncertain", std::vector<Look>{noPath, inside}, AppTrashError::inUse()},
        {"no path", std::vector<Look>{elsewhere, noPath}, AppTrashError::incomplete()},
        {"no owner", std::vector<Look>{noOwner}, AppTrashError::incomplete()},
        {"no process list", std::nullopt, AppTrashError::incomplete()},
        {"bundle name prefix only", std::vector<Look>{{"/Applications/Tool.app2/x", 1u, false}}, std::nullopt},
    };
    for (const Row& row : rows) {
        // Stays empty when the row has no process list, which is a different case from a list with
        // no processes.
        std::optional<std::vector<std::int32_t>> pids;
        if (row.processes) {
            pids.emplace();
            // The process numbers are positions in the row's list, so the inspect lambda can look
            // up its answer by number.
            for (std::size_t i = 0; i < row.processes->size(); ++i) pids->push_back(static_cast<std::int32_t>(i));
        }
        auto inspect = [&](std::int32_t pid, double) { return row.processes->at(static_cast<std::size_t>(pid)); };
        auto checked = InstalledApps::checkRunning(bundle, pids, inspect);
        if (row.expected) {
            ASSERT_FALSE(checked) << row.name;
            EXPECT_EQ(checked.error(), *row.expected) << row.name;
        } else {
            EXPECT_TRUE(checked) << row.name;
        }
    }

    // Two seconds run out while inspecting: incomplete, the rest unread.
    double clock = 100;
    // The clock starts at 100, so the deadline is 102. The first inspection ends at 101.5 and the
    // next may start; the second ends at 103, past the deadline, so processes 3 and 4 are not
    // inspected.
    int inspected = 0;
    auto slow = [&](std::int32_t, double deadline) {
        // The deadline is a fixed point on the clock, passed unchanged to the inspections, and not
        // a fresh two seconds for each.
        EXPECT_EQ(deadline, 102);
        ++inspected;
        clock += 1.5;
        return elsewhere;
    };
    auto checked =
        InstalledApps::checkRunning(bundle, std::vector<std::int32_t>{1, 2, 3, 4}, slow, [&] { return clock; });
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), AppTrashError::incomplete());
    EXPECT_EQ(inspected, 2);
}

TEST(InstalledApps, StandardInspectionOfRealProcesses) {
    // The second argument is a point in system uptime, not a duration, hence the sum.
    const auto self = InstalledApps::inspect(::getpid(), systemUptime() + 2);
    EXPECT_FALSE(self.exited);
    ASSERT_TRUE(self.executable);
    EXPECT_EQ(self.owner, ::geteuid());

    // A kernel thread runs no program: passed over.
    if (auto kthreadd = ProcessReader::info(2); kthreadd && kthreadd->kernelThread()) {
        // Checked behind a condition because process 2 need not be a kernel thread, or visible at
        // all, inside a container.
        EXPECT_TRUE(InstalledApps::inspect(2, systemUptime() + 2).exited);
    }

    // A process that is gone.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit() skips the exit handlers and buffered output that the child inherited from the test
    // program.
    if (child == 0) ::_exit(0);
    int status = 0;
    // Until it is waited for, an ended child remains as a zombie with its number still in use;
    // after this the process is really gone.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(InstalledApps::inspect(child, systemUptime() + 2).exited);
}

} // namespace
} // namespace bw
