/*
 * Checks how trash folders are chosen and named: the home trash from HOME and XDG_DATA_HOME, the
 * candidates on a volume from what lies at its top, and the way back from a trash folder to the
 * folder that holds it. The volume case works on real folders, because the mode and kind of .Trash
 * decide the answer.
 */
#include "platform/TrashDirs.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

TEST(TrashDirs, HomeTrashFollowsXdgDataHomeOnlyWhenAbsolute) {
    struct Case {
        const char* home;
        const char* xdg;
        const char* expected;
    } cases[] = {
        {"/home/a", nullptr, "/home/a/.local/share/Trash"},
        {"/home/a", "/data/a", "/data/a/Trash"},
        {"/home/a", "/data/a/", "/data/a/Trash"},
        {"/home/a", "relative/data", "/home/a/.local/share/Trash"},
        {"/home/a", "", "/home/a/.local/share/Trash"},
        {"/", nullptr, "/.local/share/Trash"},
        {"", nullptr, ""},
        {"", "/x", "/x/Trash"},
    };
    // An empty or relative XDG value falls back to HOME, and with neither usable the result is
    // empty. A HOME of "/" must not lead to a double slash.
    for (const auto& c : cases) {
        EXPECT_EQ(TrashDirs::homeTrash(c.home, c.xdg), c.expected) << c.home << " " << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(TrashDirs, HomeTrashReadsTheEnvironment) {
    test::ScopedEnv home("HOME", "/home/someone");
    test::ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(TrashDirs::homeTrash(), "/home/someone/.local/share/Trash");
    EXPECT_EQ(TrashDirs::filesDir(TrashDirs::homeTrash()), "/home/someone/.local/share/Trash/files");
    EXPECT_EQ(TrashDirs::infoDir("/x/Trash"), "/x/Trash/info");
}

TEST(TrashDirs, VolumeTrashUsesTheSharedFolderOnlyWithStickyBitAndNoLink) {
    test::TempDir tmp;
    std::string uid = std::to_string(::getuid());
    std::string sticky = tmp.mkdir("sticky");
    ASSERT_EQ(::mkdir((sticky + "/.Trash").c_str(), 01777), 0);
    // mkdir applies the umask to its mode, so chmod sets the full 01777 afterwards.
    ASSERT_EQ(::chmod((sticky + "/.Trash").c_str(), 01777), 0);
    std::string plain = tmp.mkdir("plain");
    ASSERT_EQ(::mkdir((plain + "/.Trash").c_str(), 0777), 0);
    std::string linked = tmp.mkdir("linked");
    // The link leads to a folder that is accepted under its own path, so being a link is what
    // rules it out.
    ASSERT_EQ(::symlink((sticky + "/.Trash").c_str(), (linked + "/.Trash").c_str()), 0);
    std::string none = tmp.mkdir("none");

    // The order counts too: the shared folder comes before the user's own one.
    EXPECT_EQ(TrashDirs::volumeTrashes(sticky, ::getuid()),
              (std::vector<std::string>{sticky + "/.Trash/" + uid, sticky + "/.Trash-" + uid}));
    for (const auto& mount : {plain, linked, none}) {
        EXPECT_EQ(TrashDirs::volumeTrashes(mount, ::getuid()), (std::vector<std::string>{mount + "/.Trash-" + uid}))
            << mount;
    }
    EXPECT_EQ(TrashDirs::volumeTrashes("/", 1000), (std::vector<std::string>{"/.Trash-1000"}));
}

TEST(TrashDirs, TopDirectoryOfATrashFolder) {
    EXPECT_EQ(TrashDirs::topDirectoryOf("/media/d/.Trash-1000"), "/media/d");
    EXPECT_EQ(TrashDirs::topDirectoryOf("/media/d/.Trash/1000"), "/media/d");
    EXPECT_EQ(TrashDirs::topDirectoryOf("/.Trash-0"), "/");
    EXPECT_EQ(TrashDirs::topDirectoryOf("/home/a/.local/share/Trash"), "/home/a/.local/share");
}

} // namespace
} // namespace bw
