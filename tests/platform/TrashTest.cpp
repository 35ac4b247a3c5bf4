/*
 * Moves real files into a home trash inside a temporary folder and checks the result on disk. A
 * test writes an item, calls trashPath or Trash::moveToTrash with an open parent folder, then
 * looks at the item under files/ and its partner under info/. The cases cover name collisions, a
 * swapped parent folder, a failing rename, refused arguments and a restore by the desktop's own
 * tools. The fixture fixes clock and time zone, so dates can be compared as text.
 */
#include "platform/Trash.hpp"

#include "TrashFixture.hpp"
#include "platform/TrashDirs.hpp"
#include "platform/UniqueFd.hpp"
#include "support/BusDaemon.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

using test::exists;
using test::nameOf;
using test::openFolder;
using test::parentOf;
using test::TrashTest;

namespace fs = std::filesystem;

TEST_F(TrashTest, MoveLandsInHomeTrashWithMatchingInfoFile) {
    // The name is kept byte for byte in files/ but escaped in the Path line, where "100%" and the
    // two-byte letter become "100%25%C3%A9".
    std::string item = tmp.write("work/Q1 report 100%\xC3\xA9.txt", "numbers");
    auto moved = trashPath(item);
    ASSERT_TRUE(moved.ok()) << moved.error().step << " " << moved.error().code;

    EXPECT_EQ(moved->trash, trash);
    EXPECT_EQ(moved->path, trash + "/files/Q1 report 100%\xC3\xA9.txt");
    EXPECT_EQ(moved->infoPath, trash + "/info/Q1 report 100%\xC3\xA9.txt.trashinfo");
    EXPECT_FALSE(exists(item));
    EXPECT_EQ(test::slurp(moved->path), "numbers");
    // The fixture's clock stands at 1709285405.75, which is 09:30:05 UTC on 1 March 2024; the
    // fraction is dropped, not rounded up.
    EXPECT_EQ(test::slurp(moved->infoPath), "[Trash Info]\nPath=" + Trash::encodePath(tmp.path()) +
                                                "/work/Q1%20report%20100%25%C3%A9.txt\n"
                                                "DeletionDate=2024-03-01T09:30:05\n");
    struct stat st {};
    ASSERT_EQ(::stat(trash.c_str(), &st), 0);
    // The mask leaves the permission bits alone: only the owner may look into the trash.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto info = Trash::readInfo(moved->path);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->originalPath, item);
    EXPECT_EQ(info->deletionDate, "2024-03-01T09:30:05");

    ASSERT_TRUE(Trash::removeInfo(moved->path).ok());
    EXPECT_FALSE(exists(moved->infoPath));
    EXPECT_TRUE(Trash::removeInfo(moved->path).ok()); // already gone: nothing to do
}

TEST_F(TrashTest, CollisionsGetAnotherNameAndLongNamesAreShortened) {
    std::string first = tmp.write("a/dup", "1");
    std::string second = tmp.write("b/dup", "2");
    std::string third = tmp.write("c/dup", "3");
    ASSERT_TRUE(trashPath(first).ok());
    ASSERT_TRUE(trashPath(second).ok());
    // An entry in files/ without its info file (left by another program) is
    // never replaced: the move goes on to the next name.
    std::ofstream(trash + "/files/dup.3") << "orphan";
    auto moved = trashPath(third);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved->path, trash + "/files/dup.4");
    EXPECT_EQ(test::slurp(trash + "/files/dup"), "1");
    EXPECT_EQ(test::slurp(trash + "/files/dup.2"), "2");
    EXPECT_EQ(test::slurp(trash + "/files/dup.3"), "orphan");
    EXPECT_EQ(test::slurp(trash + "/files/dup.4"), "3");
    // The name that was passed over must not keep an info file either, as it would describe an
    // entry that is not ours.
    EXPECT_FALSE(exists(trash + "/info/dup.3.trashinfo"));
    EXPECT_EQ(Trash::readInfo(moved->path)->originalPath, third);

    // A name too long for "NAME.trashinfo" is cut (never inside a UTF-8
    // sequence); the info file keeps the whole original path.
    std::string longName(243, 'x');
    longName += "\xC3\xA9\xC3\xA9.bin"; // 252 bytes
    std::string item = tmp.write("d/" + longName, "long");
    auto cut = trashPath(item);
    ASSERT_TRUE(cut.ok()) << cut.error().step << " " << cut.error().code;
    EXPECT_LE(nameOf(cut->infoPath).size(), 255u);
    // A file name may have 255 bytes and ".trashinfo" takes 10, so 245 remain: 243 times x and one
    // two-byte letter fit exactly, and the rest is cut.
    EXPECT_EQ(nameOf(cut->path), std::string(243, 'x') + "\xC3\xA9");
    EXPECT_EQ(Trash::readInfo(cut->path)->originalPath, item);
}

TEST_F(TrashTest, RenameIsRelativeToTheHeldParentNotThePath) {
    std::string item = tmp.write("outer/inner/target", "original");
    // An open descriptor stays with the folder itself when an ancestor is renamed, so it still
    // leads to the original file after the swap.
    UniqueFd parent = openFolder(tmp / "outer/inner");
    ASSERT_TRUE(parent.valid());
    // After the caller checked and opened the parent, someone swaps an
    // ancestor and plants another file under the same path.
    fs::rename(tmp / "outer", tmp / "outer-moved");
    std::string planted = tmp.write("outer/inner/target", "planted");

    // item now names the planted file, so a move that went by this path would take the wrong one;
    // the descriptor and "target" decide.
    auto moved = Trash::moveToTrash(parent.get(), "target", item, options);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(test::slurp(moved->path), "original");
    EXPECT_EQ(test::slurp(planted), "planted");
    EXPECT_FALSE(exists(tmp / "outer-moved/inner/target"));
}

TEST_F(TrashTest, FailedRenameRemovesItsInfoFileAndLeavesTheItem) {
    std::string item = tmp.write("work/keep", "data");
    // Fails the way the system call does, with -1 and errno set, so the error code can be followed
    // up to the caller.
    options.renameNoReplace = [](int, const char*, int, const char*) {
        errno = EACCES;
        return -1;
    };
    auto moved = trashPath(item);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().code, EACCES);
    EXPECT_STREQ(moved.error().step, "rename");
    EXPECT_EQ(test::slurp(item), "data");
    // The info file is written before the rename, so a failed rename has to take it back.
    EXPECT_TRUE(fs::is_empty(trash + "/info"));
    EXPECT_TRUE(fs::is_empty(trash + "/files"));
}

TEST_F(TrashTest, BadArgumentsAreRefused) {
    tmp.write("work/x");
    UniqueFd parent = openFolder(tmp / "work");
    // None of these names a direct child of the parent: they are empty, the folder itself, the one
    // above it, or an entry further down.
    for (const char* name : {"", ".", "..", "a/b"}) {
        auto r = Trash::moveToTrash(parent.get(), name, tmp / "work/x", options);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().code, EINVAL) << name;
    }
    // The name is fine here; the original path is refused because it is not absolute.
    auto relative = Trash::moveToTrash(parent.get(), "x", "work/x", options);
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error().code, EINVAL);
    auto missing = Trash::moveToTrash(parent.get(), "nothing", tmp / "work/nothing", options);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
}

// The desktop's own Trash tools (GLib's gio with its trash backend) see what
// we moved and can put it back.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    // A shell that could not be started gives the same empty text as a command without output, and
    // the exit status is not passed on, so callers must check the effects.
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

TEST_F(TrashTest, DesktopTrashListsAndRestoresTheItem) {
    if (!exists("/usr/bin/gio") || !exists("/usr/bin/dbus-run-session") || !exists("/usr/libexec/gvfsd") ||
        !exists("/usr/libexec/gvfsd-trash")) {
        GTEST_SKIP() << "gio, dbus-run-session or the gvfs trash backend is missing";
    }
    std::string item = tmp.write("work/kept notes.md", "notes");
    auto moved = trashPath(item);
    ASSERT_TRUE(moved.ok());

    std::string runtime = tmp.mkdir("run");
    ::chmod(runtime.c_str(), 0700);
    // A bus of the test's own that can start the gvfs daemon and nothing else.
    const std::string bus = test::writeBusConfig(tmp.mkdir("bus"));
    test::writeBusService(tmp / "bus/services", "org.gtk.vfs.Daemon", "/usr/libexec/gvfsd");
    // HOME and XDG_DATA_HOME lead gio to the trash the item went to, and timeout ends the whole
    // session after 60 seconds if a daemon hangs.
    std::string env = "env HOME='" + home + "' XDG_DATA_HOME='" + home + "/.local/share' XDG_RUNTIME_DIR='" + runtime +
                      "' timeout 60 dbus-run-session --config-file='" + bus + "' -- ";
    std::string listed = run(env + "gio trash --list 2>/dev/null");
    // The listing escapes the name in the trash but shows the original path after the tab as it
    // is.
    EXPECT_NE(listed.find("trash:///kept%20notes.md\t" + item + "\n"), std::string::npos) << listed;

    run(env + "gio trash --restore 'trash:///kept%20notes.md' 2>/dev/null");
    EXPECT_EQ(test::slurp(item), "notes");
    EXPECT_FALSE(exists(moved->path));
    EXPECT_FALSE(exists(moved->infoPath));
}

} // namespace
} // namespace bw
