/*
 * Tests how a folder layout is built and queried: defaults from the environment, macOS-style
 * places mapped to Linux ones, paths shortened for display, and the Trash folders of volumes. Most
 * tests pass their own home and folders, so the expected strings do not depend on the machine; the
 * test of the defaults sets the environment variables instead. Only the Trash test builds a real
 * tree, because the type and mode of a shared Trash decide whether it is used.
 */
#include "model/EnginePaths.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace bw {
namespace {

// The order is cache, data, Trash.
StandardFolders fixtureFolders() { return {"/h/.cache", "/h/.local/share", "/h/.local/share/Trash/files"}; }

TEST(EnginePaths, ConstructionNormalisesAndSortsTemporaryRoots) {
    EnginePaths paths({.home = "/h//",
                       .support = "/h/s/./",
                       .temporaryRoots = {{"/tmp/", "/b", "/tmp", "/a/../b"}},
                       .systemRoot = "/fixture/",
                       .fixtureMount = "/x//"});
    EXPECT_EQ(paths.home, "/h");
    EXPECT_EQ(paths.support, "/h/s");
    // Four roots become two: "/tmp/" and "/tmp" are the same place once normalised, and "/a/../b"
    // is "/b".
    EXPECT_EQ(paths.temporaryRoots, (std::vector<std::string>{"/b", "/tmp"}));
    EXPECT_EQ(paths.systemRoot, "/fixture");
    // Unlike the other paths, this one is kept exactly as given, slashes included.
    EXPECT_EQ(paths.fixtureMount, "/x//");
}

TEST(EnginePaths, DefaultsFollowTheEnvironment) {
    test::ScopedEnv home("HOME", "/home/u");
    test::ScopedEnv data("XDG_DATA_HOME", nullptr);
    test::ScopedEnv cache("XDG_CACHE_HOME", "/var/cache/u");
    test::ScopedEnv state("XDG_STATE_HOME", "relative/ignored");
    test::ScopedEnv tmp("TMPDIR", "/run/user/1000/tmp/");
    test::ScopedEnv support("BRIMWELL_SUPPORT_DIR", nullptr);
    EnginePaths paths;
    EXPECT_EQ(paths.home, "/home/u");
    EXPECT_EQ(paths.support, "/home/u/.local/share/Brimwell");
    // The folder from TMPDIR is added to "/tmp" and does not replace it.
    EXPECT_EQ(paths.temporaryRoots, (std::vector<std::string>{"/run/user/1000/tmp", "/tmp"}));
    EXPECT_EQ(paths.systemRoot, "/");
    EXPECT_FALSE(paths.includeMountedTrash);
    EXPECT_EQ(paths.folders,
              (StandardFolders{"/var/cache/u", "/home/u/.local/share", "/home/u/.local/share/Trash/files"}));
    {
        test::ScopedEnv dir("BRIMWELL_SUPPORT_DIR", "/elsewhere");
        // The variable replaces the whole support path; no application folder is appended to it.
        EXPECT_EQ(EnginePaths().support, "/elsewhere");
    }
}

TEST(EnginePaths, ExpandMapsStandardFoldersAndSystemRoot) {
    EnginePaths paths({.home = "/h",
                       .support = "/s",
                       .temporaryRoots = {{"/tmp"}},
                       .systemRoot = "/fixture",
                       .folders = fixtureFolders()});
    // Places match by whole components, so "CachesX" is not the cache folder and stays under the
    // home. MobileSync is an exception to the Application Support mapping, while "MobileSyncX" is
    // mapped as usual. Only absolute paths gain the system root; "Library" and "~user/x" come back
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"~", "/h"},
        {"~/Downloads", "/h/Downloads"},
        {"~/Library/Caches", "/h/.cache"},
        {"~/Library/Caches/com.example", "/h/.cache/com.example"},
        {"~/Library/CachesX", "/h/Library/CachesX"},
        {"~/Library/Application Support/App", "/h/.local/share/App"},
        {"~/Library/Logs/x.log", "/h/Library/Logs/x.log"},
        {"~/Library/Application Support/MobileSync/Backup", "/h/Library/Application Support/MobileSync/Backup"},
        {"~/Library/Application Support/MobileSyncX", "/h/.local/share/MobileSyncX"},
        {"~/Library/Developer", "/h/Library/Developer"},
        {"~/.Trash", "/h/.local/share/Trash/files"},
        {"/Library", "/fixture/Library"},
        {"Library", "Library"},
        {"~user/x", "~user/x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(paths.expand(in), out) << in;

    // A home of "/" must not produce "//x", and with no system root given an absolute path stays
    // as it is.
    EnginePaths live({.home = "/", .support = "/s", .temporaryRoots = {{"/tmp"}}, .folders = fixtureFolders()});
    EXPECT_EQ(live.expand("/Library"), "/Library");
    EXPECT_EQ(live.expand("~/x"), "/x");
}

// Places that software keeps elsewhere on Linux: the cache folder's rows
// follow it wherever the environment puts it, patterns keep their "*", and a
// place without rows keeps its expansion.
TEST(EnginePaths, LinuxRootsReplaceThePlacesTheyName) {
    StandardFolders folders = fixtureFolders();
    folders.caches = "/xdg/cache";
    EnginePaths paths({.home = "/h", .support = "/s", .temporaryRoots = {{"/tmp"}}, .folders = folders});
    std::vector<std::pair<std::string, std::string>> chrome;
    for (const auto& root : paths.linuxRoots("~/Library/Caches/Google/Chrome"))
        chrome.emplace_back(root.path, root.owner);
    // Order counts in this comparison. The plain rows follow the moved cache folder, while the
    // Flatpak and snap rows stay under the home, where those sandboxes keep their own caches. Each
    // owner names the package or application the row belongs to.
    EXPECT_EQ(chrome, (std::vector<std::pair<std::string, std::string>>{
                          {"/xdg/cache/google-chrome", "google-chrome"},
                          {"/xdg/cache/google-chrome-beta", "google-chrome-beta"},
                          {"/xdg/cache/google-chrome-unstable", "google-chrome-unstable"},
                          {"/h/.var/app/com.google.Chrome/cache/google-chrome", "com.google.Chrome"},
                          {"/xdg/cache/chromium", "chromium"},
                          {"/h/.var/app/org.chromium.Chromium/cache/chromium", "org.chromium.Chromium"},
                          {"/h/snap/chromium/common/.cache/chromium", "chromium_chromium"}}));
    // Only the fixed folders are returned here, whereas linuxRoots keeps the pattern that follows
    // them.
    EXPECT_EQ(paths.expandRoot("~/Library/Containers"), (std::vector<std::string>{"/h/.var/app", "/h/snap"}));
    EXPECT_EQ(paths.linuxRoots("~/Library/Containers").back().path, "/h/snap/*/common/.cache");
    // The cut is made at the "*" component: the fixed folder before it, then the tail after it. A
    // path without "*" is returned whole with an empty tail.
    EXPECT_EQ(EnginePaths::splitPattern("/h/snap/*/common/.cache"),
              (std::pair<std::string, std::string>{"/h/snap", "common/.cache"}));
    EXPECT_EQ(EnginePaths::splitPattern("/h/.docker"), (std::pair<std::string, std::string>{"/h/.docker", ""}));
    EXPECT_EQ(paths.expandRoot("~/Library/Containers/com.docker.docker/Data/vms"),
              (std::vector<std::string>{"/h/.docker/desktop/vms"}));
    // An empty list means the place has no Linux counterpart. That differs from Logs on the next
    // line, which has no rows of its own and falls back to the plain expansion.
    EXPECT_TRUE(paths.expandRoot("~/Library/Group Containers").empty());
    EXPECT_EQ(paths.expandRoot("~/Library/Logs"), (std::vector<std::string>{"/h/Library/Logs"}));
    EXPECT_EQ(paths.expandRoot("~/Library/Caches/pip"), (std::vector<std::string>{"/xdg/cache/pip"}));
    // Yarn names its folder in lower case here; CocoaPods keeps none here.
    EXPECT_EQ(paths.linuxPlaces("~/Library/Caches/Yarn"), (std::vector<std::string>{"/xdg/cache/yarn"}));
    EXPECT_TRUE(paths.expandRoot("~/Library/Caches/CocoaPods").empty());
    EXPECT_TRUE(paths.linuxPlaces("~/Library/Caches/CocoaPods").empty());
    EXPECT_TRUE(paths.linuxRoots("~/Library/Caches/Google/Chrome/Default").empty()); // exact places only
}

TEST(EnginePaths, DisplayShortensOnlyTheHomeFolder) {
    EnginePaths paths({.home = "/home/a", .support = "/s", .temporaryRoots = {{"/tmp"}}, .folders = fixtureFolders()});
    EXPECT_EQ(paths.display("/home/a"), "~");
    EXPECT_EQ(paths.display("/home/a/x/y"), "~/x/y");
    // "/home/a2" begins with the same letters as the home but is another component, and the next
    // case differs only in case. Neither may be shortened.
    EXPECT_EQ(paths.display("/home/a2/x"), "/home/a2/x");
    EXPECT_EQ(paths.display("/home/A/x"), "/home/A/x");
}

TEST(EnginePaths, TrashRootsListHomeTrashThenBothTrashesOfEachLocalVolume) {
    test::TempDir dir;
    // One volume has a usable shared Trash (a folder with its sticky bit),
    // another has a shared Trash that is a link and may not be used.
    std::string shared = dir.mkdir("shared/.Trash");
    // The mode is set with chmod because the umask could strip bits from a mode given at creation.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    dir.mkdir("linked");
    ASSERT_EQ(::symlink(shared.c_str(), (dir / "linked/.Trash").c_str()), 0);

    std::vector<MountedVolume> volumes = {
        {dir / "zeta", true},   {dir / "shared", true}, {"/net/remote", false},
        {dir / "linked", true}, {dir / "zeta", true}, // listed twice (bind mount)
    };
    EnginePaths paths({.home = "/h",
                       .support = "/s",
                       .temporaryRoots = {{"/tmp"}},
                       .includeMountedTrash = true,
                       .folders = fixtureFolders()});
    auto roots = paths.trashRoots(volumes, 1000);
    // User 1000 gets ".Trash-1000" on each local volume, and "1000" inside a shared Trash only
    // where that is usable. The remote volume is left out and the repeated one appears once. The
    // home Trash leads and the rest are sorted; "-" sorts before "/", which puts ".Trash-1000"
    // ahead of ".Trash/1000". The zeta folder was never created, so a listed root need not exist.
    EXPECT_EQ(roots, (std::vector<std::string>{
                         "/h/.local/share/Trash/files",
                         dir / "linked/.Trash-1000/files",
                         dir / "shared/.Trash-1000/files",
                         dir / "shared/.Trash/1000/files",
                         dir / "zeta/.Trash-1000/files",
                     }));

    paths.includeMountedTrash = false;
    EXPECT_EQ(paths.trashRoots(volumes, 1000), (std::vector<std::string>{"/h/.local/share/Trash/files"}));
    EXPECT_EQ(paths.trashRoots().front(), "/h/.local/share/Trash/files");
}

} // namespace
} // namespace bw
