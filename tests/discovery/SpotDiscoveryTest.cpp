/*
 * Lays out a fixture home folder for each test, runs discovery for one catalog spot by its id, and
 * compares the candidates with the expected paths and fields. The usual path is to write files,
 * set their times or the installed applications, call discover, and then read the budget for skip
 * counts and coverage. Order is part of most expectations, since lists are compared element by
 * element. Tests that need other folders or another scanner build them before discovery starts.
 * The last test reads small metadata files directly through the discovery object instead of asking
 * for candidates.
 */
#include "DiscoveryFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace bw {
namespace {

using test::DiscoveryFixture;
using test::pathsOf;
using test::setModified;

using test::oneDay;

TEST(SpotDiscovery, RootLayoutTakesEachRootWithoutLookingAtTheDisk) {
    DiscoveryFixture f;
    auto found = f.discover("pm.npm");
    // Nothing in this test creates .npm/_cacache, yet it must come back as a candidate. For this
    // layout a root is offered as it stands, and whether it exists is left to later steps.
    ASSERT_EQ(found.size(), 1u);
    // The whole candidate is compared, and fields missing from the initializer keep their
    // defaults. An unexpected veto, name or owner would therefore show up here as well as a wrong
    // path.
    EXPECT_EQ(found[0], (Candidate{.path = f.fixture / ".npm/_cacache"}));
    EXPECT_TRUE(f.budget().coverage().complete);
}

// Two roots of one spot that lead to the same folder give one candidate, in
// root order: the same text ("~/Library/Caches/pip" is the cache folder's
// pip), or the same folder under another name.
TEST(SpotDiscovery, RootsThatNameOneFolderAreDiscoveredOnce) {
    DiscoveryFixture f;
    const std::string pip = f.fixture.mkdir(".cache/pip");
    // Two spot ids reach the same folder, so each is asked on its own and must give it once.
    for (const char* id : {"pm.pip", "pip.cache"}) {
        auto found = f.discover(id);
        ASSERT_EQ(found.size(), 1u) << id;
        EXPECT_EQ(found[0].path, pip) << id;
    }

    // The link target is relative, so it resolves from the folder that holds the link. cache-alias
    // and .cache are thus one folder under two names.
    ASSERT_EQ(::symlink(".cache", (f.fixture / "cache-alias").c_str()), 0);
    // This part builds its own scanner, because the cache folder has to point at the alias before
    // EnginePaths is made from the options.
    EnginePaths::Options options = test::homeOptions(f.fixture.home);
    options.folders->caches = f.fixture / "cache-alias";
    Scanner scanner(EnginePaths(options), f.settings, {}, f.now, WalkLimits());
    SafetyGate gate(SafetyGate::Policy(f.settings, scanner.paths));
    const FSPath::MountSet mounts = FSPath::mountPaths();
    ScanBudget budget(WalkLimits::discovery());
    auto found = SpotDiscovery(scanner, gate, mounts, budget).candidates(test::catalogSpot("pm.uv"));
    // Without a uv folder on disk the two paths cannot be recognised as one, so both stay. The
    // alias comes first because the list follows root order.
    EXPECT_EQ(pathsOf(found), (std::vector<std::string>{f.fixture / "cache-alias/uv", f.fixture / ".cache/uv"}))
        << "different folders while uv has none";
    f.fixture.mkdir(".cache/uv");
    found = SpotDiscovery(scanner, gate, mounts, budget).candidates(test::catalogSpot("pm.uv"));
    // Now both paths lead to one existing folder. The first root wins, so the alias spelling is
    // kept and the .cache spelling is dropped.
    EXPECT_EQ(pathsOf(found), (std::vector<std::string>{f.fixture / "cache-alias/uv"}));
}

TEST(SpotDiscovery, ChildrenLayoutLeavesOutFinderFilesAndKeepsSwapFilesOnly) {
    DiscoveryFixture f;
    f.fixture.mkdir("Library/Developer/CoreSimulator/Devices/B-DEVICE");
    f.fixture.mkdir("Library/Developer/CoreSimulator/Devices/A-DEVICE");
    f.fixture.write("Library/Developer/CoreSimulator/Devices/.DS_Store");
    // B-DEVICE was created before A-DEVICE, but A-DEVICE is expected first, so the children come
    // back in name order and not in the order of creation.
    auto devices = f.discover("dev.coresim.devices");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].path, f.fixture / "Library/Developer/CoreSimulator/Devices/A-DEVICE");
    // The devices are still listed, each with a veto: discovery reports them, but they cannot be
    // selected.
    for (const Candidate& c : devices) EXPECT_EQ(c.veto, SkipReason::notSelectable);

    // These two files go through fixture.dir, outside the home folder, because the swap spot looks
    // below the system root.
    f.fixture.dir.write("system/private/var/vm/swapfile0");
    f.fixture.dir.write("system/private/var/vm/sleepimage");
    // sleepimage lies in the same folder and must not appear, so this spot filters its children by
    // name.
    EXPECT_EQ(pathsOf(f.discover("vm.swap")),
              std::vector<std::string>{f.fixture.systemRoot + "/private/var/vm/swapfile0"});
}

TEST(SpotDiscovery, OldLogsAreFilesOlderThanSevenDays) {
    DiscoveryFixture f;
    // The limit is strict. exact.log, modified exactly at the cutoff, is not old yet, while
    // older.log, one second earlier, is.
    const double cutoff = f.now.sinceEpoch - 7 * oneDay;
    setModified(f.fixture.write("Library/Logs/app/exact.log"), cutoff);
    setModified(f.fixture.write("Library/Logs/app/deep/older.log"), cutoff - 1);
    setModified(f.fixture.write("Library/Logs/recent.log"), f.now.sinceEpoch - oneDay);
    // An old folder is no candidate, even an empty one; this spot offers files.
    setModified(f.fixture.mkdir("Library/Logs/empty-old-folder"), cutoff - oneDay);
    // The state folder is no log folder: its old files are never offered.
    setModified(f.fixture.write(".local/state/app/old.log"), cutoff - oneDay);
    // A file without a log extension, two levels down, checks that the state folder is left out as
    // a whole and not just for some names.
    setModified(f.fixture.write(".local/state/shell/history"), cutoff - oneDay);
    auto found = f.discover("logs.user");
    ASSERT_EQ(found.size(), 1u);
    // The single hit lies two folders below Library/Logs, which shows that the walk descends. The
    // rule field says on what ground the file was offered.
    EXPECT_EQ(found[0],
              (Candidate{.path = f.fixture / "Library/Logs/app/deep/older.log", .rule = CandidateRule::oldLog}));
}

TEST(SpotDiscovery, NewestDeviceSupportFolderIsListedWithAVeto) {
    struct Case {
        std::vector<std::pair<std::string, double>> folders; // name, age in days
        std::string newest;
    };
    // The first case needs numeric comparison: as text "9.3" would beat "17.2", and by time the
    // folder aged 1 day would win. In the second case the names begin with a device, and the more
    // recently modified folder wins although its numbers are lower. The last case shows that a
    // lone folder counts as the newest too.
    const std::vector<Case> cases = {
        {{{"9.3 (13E230)", 1}, {"17.2 (21C62)", 30}, {"10.1 (14B72)", 2}}, "17.2 (21C62)"},
        {{{"iPhone15,2 17.2", 30}, {"iPhone14,5 16.4", 1}}, "iPhone14,5 16.4"},
        {{{"17.2", 5}, {"17.2 (b)", 5}}, "17.2 (b)"}, // equal versions and times: the later path
        {{{"only", 3}}, "only"},
    };
    for (const Case& c : cases) {
        DiscoveryFixture f;
        // Age is counted back from the fixture's fixed now, so 30 means 30 days before it and a
        // larger age is an earlier modification time.
        for (const auto& [name, age] : c.folders)
            setModified(f.fixture.mkdir("Library/Developer/Xcode/iOS DeviceSupport/" + name),
                        f.now.sinceEpoch - age * oneDay);
        auto found = f.discover("xcode.devicesupport");
        ASSERT_EQ(found.size(), c.folders.size());
        for (const Candidate& candidate : found) {
            const bool newest = FSPath::name(candidate.path) == c.newest;
            EXPECT_EQ(candidate.rule, CandidateRule::deviceSupport);
            // The veto must be present on the newest folder and absent on the others. Checking
            // both directions catches a veto that spreads to all of them.
            EXPECT_EQ(candidate.veto.has_value(), newest) << candidate.path;
            // The stricter class and the note belong to the newest folder; the others are checked
            // for rule and veto alone.
            if (newest) {
                EXPECT_EQ(candidate.classOverride, SpotClass::review);
                EXPECT_EQ(candidate.note, "This is the newest folder for this platform.");
            }
        }
    }
}

TEST(SpotDiscovery, AppCachesAreNamedByTheirApplication) {
    DiscoveryFixture f;
    // The installed map ties an application id to its desktop file. That file has two decoys
    // before the right line: a Name in an action group and a German Name[de]. The expected name
    // comes from the plain Name in the Desktop Entry group, with the \s escape turned into a
    // space.
    f.installed["org.example.Editor"] =
        f.fixture.write(".local/share/applications/org.example.Editor.desktop",
                        "[Desktop Action New]\nName=New window\n[Desktop "
                        "Entry]\nType=Application\nName[de]=Editor\nName=Example\\sEditor\n");
    // This desktop file holds no Name at all, so the id is used as the name. The application still
    // counts as installed, and its candidate gets no class override.
    f.installed["org.example.Plain"] = f.fixture.write(".local/share/applications/org.example.Plain.desktop", "x");
    // Browsers' folders, in the macOS and the Linux forms, are the browser spot's.
    for (const char* name :
         {"org.example.Editor", "org.example.Plain", "some.tool", "com.google.Chrome", "Google", "com.apple.Safari",
          "FIREFOX", ".hidden", "google-chrome", "chromium", "mozilla", "microsoft-edge"})
        f.fixture.mkdir(std::string(".cache/") + name);
    // A plain file directly in the cache folder belongs to no application and is not offered.
    f.fixture.write(".cache/file.txt");
    // Sandboxed applications: Flatpak and Snap, each application's cache one item.
    f.fixture.mkdir(".var/app/org.x/cache/fontconfig");
    // An application folder without a cache folder gives nothing; snap/bare below is the same case
    // for Snap.
    f.fixture.mkdir(".var/app/org.y/data");
    f.fixture.mkdir(".var/app/org.mozilla.firefox/cache/mozilla");
    f.fixture.mkdir(".var/app/com.google.Chrome/cache/google-chrome");
    f.fixture.mkdir(".var/app/org.chromium.Chromium/cache/chromium");
    f.fixture.mkdir("snap/spotify/common/.cache");
    f.fixture.mkdir("snap/firefox/common/.cache");
    f.fixture.mkdir("snap/chromium/common/.cache/chromium");
    f.fixture.mkdir("snap/bare/common");
    // macOS containers have no place here.
    f.fixture.mkdir("Library/Containers/org.z/Data/Library/Caches");
    f.fixture.mkdir("Library/Group Containers/group.shared/Data/Library/Caches");

    auto found = f.discover("app.caches");
    // Three outcomes are covered. An installed id takes its desktop name and the default class.
    // some.tool has no installed entry, so it keeps its folder name and is marked for review.
    // Sandboxed caches are marked for review too and carry a note, and their owner is the
    // application folder's name, not the name of the cache folder.
    const std::vector<Candidate> expected = {
        {.path = f.fixture / ".cache/org.example.Editor", .name = "Example Editor", .owner = "org.example.Editor"},
        {.path = f.fixture / ".cache/org.example.Plain", .name = "org.example.Plain", .owner = "org.example.Plain"},
        {.path = f.fixture / ".cache/some.tool",
         .name = "some.tool",
         .owner = "some.tool",
         .classOverride = SpotClass::review},
        {.path = f.fixture / ".var/app/org.x/cache",
         .name = "org.x",
         .owner = "org.x",
         .classOverride = SpotClass::review,
         .note = "This cache belongs to an app container."},
        {.path = f.fixture / "snap/spotify/common/.cache",
         .name = "spotify",
         .owner = "spotify",
         .classOverride = SpotClass::review,
         .note = "This cache belongs to an app container."},
    };
    // The order counts: the cache folder comes first, then Flatpak, then Snap. FIREFOX in capitals
    // and .hidden are missing from the list on purpose.
    EXPECT_EQ(found, expected);
}

TEST(SpotDiscovery, BrowserCachesOfProfiles) {
    DiscoveryFixture f;
    // Default and Guest Profile are accepted by name, and "Profile " must be followed by digits
    // alone. So "Profile 1" and "Profile 12" pass, while "Profile", "Profile ", "Profile 1a" and
    // "System Profile" do not.
    for (const char* profile :
         {"Default", "Guest Profile", "Profile 1", "Profile 12", "Profile", "Profile ", "Profile 1a", "System Profile"})
        f.fixture.mkdir(std::string(".cache/google-chrome/") + profile + "/Cache");
    // One profile can hold both Cache and Code Cache, and each is a candidate of its own.
    f.fixture.mkdir(".cache/google-chrome/Default/Code Cache");
    f.fixture.mkdir(".cache/chromium/Default/Cache");
    f.fixture.mkdir(".cache/BraveSoftware/Brave-Browser/Profile 2/Code Cache");
    f.fixture.mkdir(".cache/microsoft-edge/Default/Cache");
    f.fixture.mkdir(".cache/mozilla/firefox/abc.default-release/cache2");
    // A Firefox profile without cache2 gives nothing.
    f.fixture.mkdir(".cache/mozilla/firefox/nocache");
    f.fixture.mkdir("snap/firefox/common/.cache/mozilla/firefox/s1.default/cache2");
    f.fixture.mkdir(".var/app/org.mozilla.firefox/cache/mozilla/firefox/f1.default/cache2");
    f.fixture.mkdir(".var/app/com.google.Chrome/cache/google-chrome/Default/Cache");
    f.fixture.mkdir("snap/chromium/common/.cache/chromium/Profile 3/Code Cache");
    f.fixture.mkdir(".var/app/com.microsoft.Edge/cache/microsoft-edge/Guest Profile/Cache");
    // The macOS places, and their expansions, find nothing on Linux.
    f.fixture.mkdir(".local/share/Google/Chrome/Default/Cache");
    f.fixture.mkdir(".cache/Firefox/Profiles/old.default/cache2");
    f.fixture.mkdir("Library/Containers/com.apple.Safari/Data/Library/Caches/com.apple.Safari/WebKitCache");
    f.fixture.mkdir(".cache/com.apple.Safari/NetworkCache");
    f.fixture.mkdir(".cache/Arc/Default/Cache");
    f.fixture.mkdir(".local/share/Arc/Default/Cache");
    const std::string chrome = f.fixture / ".cache/google-chrome/";
    auto found = f.discover("browser.cache");
    // Results are grouped by browser, with the ordinary cache folder before the sandboxed ones.
    // The owner tells the installations apart: google-chrome for the ordinary folder,
    // com.google.Chrome for Flatpak, and a doubled form such as chromium_chromium for Snap.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {chrome + "Default/Cache", "google-chrome"},
        {chrome + "Default/Code Cache", "google-chrome"},
        {chrome + "Guest Profile/Cache", "google-chrome"},
        {chrome + "Profile 1/Cache", "google-chrome"},
        {chrome + "Profile 12/Cache", "google-chrome"},
        {f.fixture / ".var/app/com.google.Chrome/cache/google-chrome/Default/Cache", "com.google.Chrome"},
        {f.fixture / ".cache/chromium/Default/Cache", "chromium"},
        {f.fixture / "snap/chromium/common/.cache/chromium/Profile 3/Code Cache", "chromium_chromium"},
        {f.fixture / ".cache/mozilla/firefox/abc.default-release/cache2", "firefox"},
        {f.fixture / "snap/firefox/common/.cache/mozilla/firefox/s1.default/cache2", "firefox_firefox"},
        {f.fixture / ".var/app/org.mozilla.firefox/cache/mozilla/firefox/f1.default/cache2", "org.mozilla.firefox"},
        {f.fixture / ".cache/BraveSoftware/Brave-Browser/Profile 2/Code Cache", "brave-browser"},
        {f.fixture / ".cache/microsoft-edge/Default/Cache", "microsoft-edge"},
        {f.fixture / ".var/app/com.microsoft.Edge/cache/microsoft-edge/Guest Profile/Cache", "com.microsoft.Edge"},
    };
    std::vector<std::pair<std::string, std::string>> got;
    // A missing owner becomes an empty string. No expected owner is empty, so such a candidate
    // fails the comparison instead of being dereferenced.
    for (const Candidate& c : found) got.emplace_back(c.path, c.owner.value_or(""));
    EXPECT_EQ(got, expected);
    // Each lies under one of the spot's roots, as the gate demands.
    const auto roots = test::catalogSpot("browser.cache").allowedRoots(f.scanner_->paths, f.settings);
    for (const Candidate& c : found)
        EXPECT_TRUE(std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
            return FSPath::containsExact(root, c.path);
        })) << c.path;
}

TEST(SpotDiscovery, DownloadsSplitIntoInstallersAndOldDownloads) {
    DiscoveryFixture f;
    // The names probe the edges of the extension test: capitals in b.PKG still match, i.debian is
    // not a .deb, and tool.zip.part is an unfinished name that is no installer.
    for (const char* name : {"a.dmg", "b.PKG", "c.txt", ".DS_Store", "tool.zip.part", "d.deb", "e.rpm", "f.AppImage",
                             "g.flatpakref", "h.snap", "i.debian"})
        f.fixture.write(std::string("Downloads/") + name);
    f.fixture.mkdir("Downloads/folder");
    // Names that cannot be recorded: each counted once, under the spot that
    // would have offered it.
    f.fixture.write("Downloads/setup-\xff.deb");
    f.fixture.write("Downloads/notes-\xfe.txt");
    f.fixture.write("Downloads/notes-\xfd.txt");
    const std::vector<std::string> installers = {
        f.fixture / "Downloads/a.dmg", f.fixture / "Downloads/b.PKG",      f.fixture / "Downloads/d.deb",
        f.fixture / "Downloads/e.rpm", f.fixture / "Downloads/f.AppImage", f.fixture / "Downloads/g.flatpakref",
        f.fixture / "Downloads/h.snap"};
    EXPECT_EQ(pathsOf(f.discover("files.installers")), installers);
    // The .deb name counts here because its extension would have made it an installer.
    EXPECT_EQ(f.budget().skipCount(SkipReason::nameNotUTF8), 1);
    auto old = f.discover("files.downloads.old");
    // The two notes files count here and the .deb does not count again. The readings 1 and 2 add
    // up to the three bad names.
    EXPECT_EQ(f.budget().skipCount(SkipReason::nameNotUTF8), 2);
    // Installers appear in this list as well as in the first, so the two spots overlap. The folder
    // and the unfinished download appear here alone, and .DS_Store is in neither.
    EXPECT_EQ(pathsOf(old),
              (std::vector<std::string>{
                  f.fixture / "Downloads/a.dmg", f.fixture / "Downloads/b.PKG", f.fixture / "Downloads/c.txt",
                  f.fixture / "Downloads/d.deb", f.fixture / "Downloads/e.rpm", f.fixture / "Downloads/f.AppImage",
                  f.fixture / "Downloads/folder", f.fixture / "Downloads/g.flatpakref", f.fixture / "Downloads/h.snap",
                  f.fixture / "Downloads/i.debian", f.fixture / "Downloads/tool.zip.part"}));
    EXPECT_EQ(old[0].rule, CandidateRule::download);
}

TEST(SpotDiscovery, TemporaryItemsMustBeOldAndOwnedByTheUser) {
    DiscoveryFixture f;
    // One second past three days, so the file is old enough without resting on the exact limit.
    const double old = f.now.sinceEpoch - 3 * oneDay - 1;
    setModified(f.fixture.dir.write("tmp/old-own"), old);
    setModified(f.fixture.dir.write("tmp/recent-own"), f.now.sinceEpoch - oneDay);
    const std::string other = f.fixture.dir.write("tmp/old-other");
    setModified(other, old);
    // Giving a file to another user needs root. Without root, old-other stays the user's own file,
    // and the test then expects it to be found.
    const bool root = ::getuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
    }
    auto found = f.discover("tmp.user");
    std::vector<std::string> expected = {f.fixture.tmp + "/old-own"};
    // old-other sorts before old-own, so it goes to the front to match the order of the results.
    if (!root) expected.insert(expected.begin(), other);
    EXPECT_EQ(pathsOf(found), expected);
    // old-own is last in both variants, so back() is the user's own file whether or not the test
    // runs as root.
    EXPECT_EQ(found.back().rule, CandidateRule::temporary);
}

TEST(SpotDiscovery, RuntimesCarryTheirDeleteCommand) {
    DiscoveryFixture f;
    // The folder name is an identifier in lower case, and the command below must carry it in
    // capitals.
    f.fixture.mkdir(
        "Library/Developer/CoreSimulator/Profiles/Runtimes/0a1b2c3d-0000-4000-8000-00000000abcd.simruntime");
    // "iOS 17" is no identifier, so this runtime is listed with the same note but without a
    // command.
    f.fixture.mkdir("Library/Developer/CoreSimulator/Profiles/Runtimes/iOS 17.simruntime");
    auto found = f.discover("sim.runtimes");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].ownerCommand, "xcrun simctl runtime delete 0A1B2C3D-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(found[1].ownerCommand, std::nullopt);
    for (const Candidate& c : found) EXPECT_EQ(c.note, "Use the runtime identifier to delete a runtime.");
}

TEST(SpotDiscovery, DockerImageIsARegularFileBelowTheRoot) {
    DiscoveryFixture f;
    const std::string vms = ".docker/desktop/vms/";
    const std::string image = f.fixture.write(vms + "0/data/Docker.raw", "x");
    // Folder 1 gets a symbolic link named Docker.raw to the real image. It must be skipped, or the
    // image would be offered under two paths.
    f.fixture.mkdir(vms + "1");
    ::symlink(image.c_str(), (f.fixture / (vms + "1/Docker.raw")).c_str());
    // Here a folder has the image's name. The folder itself is not offered, but the walk goes on
    // inside it and finds the file.
    const std::string nested = f.fixture.write(vms + "2/Docker.raw/Docker.raw", "y");
    auto found = f.discover("docker"); // in the walk's order
    // Sorting makes the comparison independent of the order in which the folders were read.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
    ASSERT_EQ(pathsOf(found), (std::vector<std::string>{image, nested}));
    EXPECT_EQ(found[0],
              (Candidate{.path = image, .name = "Docker.raw", .note = "The disk image is sparse.", .logical = true}));
}

TEST(SpotDiscovery, PhotoLibrariesByExtension) {
    DiscoveryFixture f;
    // The mixed case in the extension is deliberate: the library must be recognised without an
    // exact lower-case match.
    f.fixture.mkdir("Pictures/Photos Library.PhotosLibrary");
    f.fixture.write("Pictures/beach.jpg");
    EXPECT_EQ(pathsOf(f.discover("photos")),
              std::vector<std::string>{f.fixture / "Pictures/Photos Library.PhotosLibrary"});
}

TEST(SpotDiscovery, SnapshotsAreListedByTheScanner) {
    DiscoveryFixture f;
    EXPECT_TRUE(f.discover("snapshots.local").empty());
    // The empty list is the expected answer for this spot and must not count as a gap in coverage.
    EXPECT_TRUE(f.budget().coverage().complete);
}

TEST(SpotDiscovery, MetadataTextIsSmallTrimmedPlainText) {
    struct Case {
        std::string contents;
        std::optional<std::string> text;
    };
    // Trimming covers Unicode spaces such as U+00A0 and U+2028, and text that is blank after
    // trimming gives no value instead of an empty one. The explicit length 3 keeps the zero byte,
    // which would otherwise end the string at "a". The size limit includes 16384 bytes, and one
    // byte more is refused.
    const std::vector<Case> cases = {
        {"  ref: refs/heads/main \n", "ref: refs/heads/main"},
        {"\u00a0caf\u00e9\u2028", "caf\u00e9"},
        {" \n\t ", std::nullopt},
        {"", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"a\u200bb", std::nullopt}, // a format character
        {"\xff\xfe", std::nullopt}, // not UTF-8
        {std::string(16384, 'x'), std::string(16384, 'x')},
        {std::string(16385, 'x'), std::nullopt},
    };
    DiscoveryFixture f;
    SpotDiscovery discovery = f.context();
    int n = 0;
    for (const Case& c : cases) {
        // The file number is taken before n grows, so a failure message shows one more than the
        // file's name: a failure in meta/0 prints 1.
        const std::string path = f.fixture.write("meta/" + std::to_string(n++), c.contents);
        EXPECT_EQ(discovery.metadataText(path), c.text) << n;
    }
    EXPECT_EQ(discovery.metadataText(f.fixture / "meta/missing"), std::nullopt);
    EXPECT_EQ(discovery.metadataText(f.fixture / "meta"), std::nullopt); // a folder
    ::symlink((f.fixture / "meta/0").c_str(), (f.fixture / "meta/link").c_str());
    // The link leads to meta/0, whose text is accepted when read directly, so the refusal comes
    // from the link itself.
    EXPECT_EQ(discovery.metadataText(f.fixture / "meta/link"), std::nullopt);

    DiscoveryFixture g;
    // The fixture's scanner is replaced before context() is called, so that the changed flag is in
    // force for the read below.
    g.scanner_ = std::make_unique<Scanner>(g.scanner());
    g.scanner_->materializationDisabled = false;
    const std::string path = g.fixture.write("plain", "text");
    // The file is ordinary and readable, but nothing may be read while reading could trigger a
    // download.
    EXPECT_EQ(g.context().metadataText(path), std::nullopt);
}

} // namespace
} // namespace bw
