#include "platform/Trash.hpp"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/TrashDirs.hpp"
#include "platform/UniqueFd.hpp"
#include "support/TempDir.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

UniqueFd openFolder(const std::string& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

std::string parentOf(const std::string& p) { return fs::path(p).parent_path().string(); }
std::string nameOf(const std::string& p) { return fs::path(p).filename().string(); }

// A home folder inside a temporary folder, with a fixed clock in UTC.
struct TrashMove : ::testing::Test {
    test::TempDir tmp;
    std::string home = tmp.mkdir("home");
    test::ScopedEnv homeEnv{"HOME", home.c_str()};
    test::ScopedEnv xdgEnv{"XDG_DATA_HOME", nullptr};
    test::ScopedEnv tz{"TZ", "UTC0"};
    std::string trash = home + "/.local/share/Trash";
    Trash::Options options;

    TrashMove() {
        ::tzset();
        options.clock = [] { return Date::fromEpoch(1709285405.75); };
    }
    ~TrashMove() override { ::tzset(); }

    Result<TrashedItem, TrashError> trashPath(const std::string& path) {
        UniqueFd parent = openFolder(parentOf(path));
        EXPECT_TRUE(parent.valid()) << path;
        return Trash::moveToTrash(parent.get(), nameOf(path), path, options);
    }
};

TEST_F(TrashMove, MoveLandsInHomeTrashWithMatchingInfoFile) {
    std::string item = tmp.write("work/Q1 report 100%\xC3\xA9.txt", "numbers");
    auto moved = trashPath(item);
    ASSERT_TRUE(moved.ok()) << moved.error().step << " " << moved.error().code;

    EXPECT_EQ(moved->trash, trash);
    EXPECT_EQ(moved->path, trash + "/files/Q1 report 100%\xC3\xA9.txt");
    EXPECT_EQ(moved->infoPath, trash + "/info/Q1 report 100%\xC3\xA9.txt.trashinfo");
    EXPECT_FALSE(exists(item));
    EXPECT_EQ(test::slurp(moved->path), "numbers");
    EXPECT_EQ(test::slurp(moved->infoPath), "[Trash Info]\nPath=" + Trash::encodePath(tmp.path()) +
                                          "/work/Q1%20report%20100%25%C3%A9.txt\n"
                                          "DeletionDate=2024-03-01T09:30:05\n");
    struct stat st {};
    ASSERT_EQ(::stat(trash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto info = Trash::readInfo(moved->path);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->originalPath, item);
    EXPECT_EQ(info->deletionDate, "2024-03-01T09:30:05");

    ASSERT_TRUE(Trash::removeInfo(moved->path).ok());
    EXPECT_FALSE(exists(moved->infoPath));
    EXPECT_TRUE(Trash::removeInfo(moved->path).ok());   // already gone: nothing to do
}

TEST_F(TrashMove, CollisionsGetAnotherNameAndLongNamesAreShortened) {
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
    EXPECT_FALSE(exists(trash + "/info/dup.3.trashinfo"));
    EXPECT_EQ(Trash::readInfo(moved->path)->originalPath, third);

    // A name too long for "NAME.trashinfo" is cut (never inside a UTF-8
    // sequence); the info file keeps the whole original path.
    std::string longName(243, 'x');
    longName += "\xC3\xA9\xC3\xA9.bin";   // 252 bytes
    std::string item = tmp.write("d/" + longName, "long");
    auto cut = trashPath(item);
    ASSERT_TRUE(cut.ok()) << cut.error().step << " " << cut.error().code;
    EXPECT_LE(nameOf(cut->infoPath).size(), 255u);
    EXPECT_EQ(nameOf(cut->path), std::string(243, 'x') + "\xC3\xA9");
    EXPECT_EQ(Trash::readInfo(cut->path)->originalPath, item);
}

TEST_F(TrashMove, RenameIsRelativeToTheHeldParentNotThePath) {
    std::string item = tmp.write("outer/inner/target", "original");
    UniqueFd parent = openFolder(tmp / "outer/inner");
    ASSERT_TRUE(parent.valid());
    // After the caller checked and opened the parent, someone swaps an
    // ancestor and plants another file under the same path.
    fs::rename(tmp / "outer", tmp / "outer-moved");
    std::string planted = tmp.write("outer/inner/target", "planted");

    auto moved = Trash::moveToTrash(parent.get(), "target", item, options);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(test::slurp(moved->path), "original");
    EXPECT_EQ(test::slurp(planted), "planted");
    EXPECT_FALSE(exists(tmp / "outer-moved/inner/target"));
}

TEST_F(TrashMove, FailedRenameRemovesItsInfoFileAndLeavesTheItem) {
    std::string item = tmp.write("work/keep", "data");
    options.renameNoReplace = [](int, const char*, int, const char*) {
        errno = EACCES;
        return -1;
    };
    auto moved = trashPath(item);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().code, EACCES);
    EXPECT_STREQ(moved.error().step, "rename");
    EXPECT_EQ(test::slurp(item), "data");
    EXPECT_TRUE(fs::is_empty(trash + "/info"));
    EXPECT_TRUE(fs::is_empty(trash + "/files"));
}

TEST_F(TrashMove, BadArgumentsAreRefused) {
    tmp.write("work/x");
    UniqueFd parent = openFolder(tmp / "work");
    for (const char* name : {"", ".", "..", "a/b"}) {
        auto r = Trash::moveToTrash(parent.get(), name, tmp / "work/x", options);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().code, EINVAL) << name;
    }
    auto relative = Trash::moveToTrash(parent.get(), "x", "work/x", options);
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error().code, EINVAL);
    auto missing = Trash::moveToTrash(parent.get(), "nothing", tmp / "work/nothing", options);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
}

// Folders on /dev/shm, a file system other than the temporary folder's.
struct OtherVolume : TrashMove {
    std::unique_ptr<test::TempDir> shm;
    void SetUp() override {
        struct stat a {}, b {};
        if (::stat("/dev/shm", &a) != 0 || ::stat(tmp.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
            GTEST_SKIP() << "no second file system at /dev/shm";
        }
        test::ScopedEnv where("TMPDIR", "/dev/shm");
        shm = std::make_unique<test::TempDir>();
    }
};

TEST_F(OtherVolume, ItemGoesToItsVolumeTrashWithARelativePath) {
    // The temporary folder plays the volume's mount point.
    std::string top = shm->path();
    options.mountPointOf = [top](int) -> Result<std::string, int> { return top; };
    std::string item = shm->write("docs/plan b.txt", "plan");
    auto moved = trashPath(item);
    ASSERT_TRUE(moved.ok()) << moved.error().step << " " << moved.error().code;
    std::string volumeTrash = top + "/.Trash-" + std::to_string(::getuid());
    EXPECT_EQ(moved->path, volumeTrash + "/files/plan b.txt");
    EXPECT_EQ(test::slurp(moved->infoPath), "[Trash Info]\nPath=docs/plan%20b.txt\nDeletionDate=2024-03-01T09:30:05\n");
    EXPECT_EQ(Trash::readInfo(moved->path)->originalPath, item);
    EXPECT_FALSE(exists(trash));   // the home Trash was not touched

    // An administrator's shared .Trash with its sticky bit is preferred.
    ASSERT_EQ(::mkdir((top + "/.Trash").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((top + "/.Trash").c_str(), 01777), 0);
    std::string second = shm->write("docs/other", "o");
    auto shared = trashPath(second);
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(shared->path, top + "/.Trash/" + std::to_string(::getuid()) + "/files/other");
    EXPECT_EQ(Trash::readInfo(shared->path)->originalPath, second);
}

TEST_F(OtherVolume, MoveAcrossFileSystemsIsRefusedNeverCopied) {
    // The Trash chosen for the item lies on another file system (as with a
    // bind mount): the rename fails and nothing is copied.
    std::string top = tmp.mkdir("elsewhere");
    options.mountPointOf = [top](int) -> Result<std::string, int> { return top; };
    std::string item = shm->write("big", "payload");
    auto moved = trashPath(item);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().code, EXDEV);
    EXPECT_EQ(test::slurp(item), "payload");
    std::string volumeTrash = top + "/.Trash-" + std::to_string(::getuid());
    EXPECT_TRUE(fs::is_empty(volumeTrash + "/files"));
    EXPECT_TRUE(fs::is_empty(volumeTrash + "/info"));
}

// The desktop's own Trash tools (GLib's gio with its trash backend) see what
// we moved and can put it back.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

TEST_F(TrashMove, DesktopTrashListsAndRestoresTheItem) {
    if (!exists("/usr/bin/gio") || !exists("/usr/bin/dbus-run-session") || !exists("/usr/libexec/gvfsd-trash")) {
        GTEST_SKIP() << "gio, dbus-run-session or the gvfs trash backend is missing";
    }
    std::string item = tmp.write("work/kept notes.md", "notes");
    auto moved = trashPath(item);
    ASSERT_TRUE(moved.ok());

    std::string runtime = tmp.mkdir("run");
    ::chmod(runtime.c_str(), 0700);
    std::string env = "env HOME='" + home + "' XDG_DATA_HOME='" + home + "/.local/share' XDG_RUNTIME_DIR='" +
                      runtime + "' timeout 60 dbus-run-session -- ";
    std::string listed = run(env + "gio trash --list 2>/dev/null");
    EXPECT_NE(listed.find("trash:///kept%20notes.md\t" + item + "\n"), std::string::npos) << listed;

    run(env + "gio trash --restore 'trash:///kept%20notes.md' 2>/dev/null");
    EXPECT_EQ(test::slurp(item), "notes");
    EXPECT_FALSE(exists(moved->path));
    EXPECT_FALSE(exists(moved->infoPath));
}

TEST(TrashInfo, ParsesWhatTheTrashFormatAllowsAndRefusesTheRest) {
    struct Case {
        std::string_view text;
        const char* path;   // null: refused
    } cases[] = {
        {"[Trash Info]\nPath=/a/b\nDeletionDate=2024-01-01T00:00:00\n", "/a/b"},
        {"# comment\n\n[Trash Info]\r\nPath=%2Fx%20y\r\n", "/x y"},
        {"[Trash Info]\nPath = rel/p%25\n[Other]\nPath=/ignored\n", "rel/p%"},
        {"[Trash Info]\nPath=/raw%FF\n", "/raw\xFF"},
        {"Path=/a\n", nullptr},
        {"[Other]\nPath=/a\n", nullptr},
        {"[Trash Info]\nDeletionDate=2024-01-01T00:00:00\n", nullptr},
        {"[Trash Info]\nPath=/a\nPath=/b\n", nullptr},
        {"[Trash Info]\nPath=/a%G1\n", nullptr},
        {"[Trash Info]\nPath=/a%2\n", nullptr},
        {"[Trash Info]\nPath=/a%00b\n", nullptr},
        {std::string_view("[Trash Info]\nPath=/a\0b\n", 23), nullptr},
        {"[Trash Info]\nPath=\n", nullptr},
        {"[Trash Info]\nno equals sign\n", nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = Trash::parseInfo(c.text);
        if (c.path) {
            ASSERT_TRUE(parsed.ok()) << c.text;
            EXPECT_EQ(parsed->originalPath, c.path) << c.text;
        } else {
            EXPECT_FALSE(parsed.ok()) << c.text;
        }
    }
    std::string bytes = "/a b/%/\xFF\x01~_.-/Z9";
    EXPECT_EQ(Trash::encodePath(bytes), "/a%20b/%25/%FF%01~_.-/Z9");
    EXPECT_EQ(*Trash::decodePath(Trash::encodePath(bytes)), bytes);
    EXPECT_EQ(Trash::infoPathFor("/t/Trash/files/x"), "/t/Trash/info/x.trashinfo");
    EXPECT_EQ(Trash::infoPathFor("/t/Trash/other/x"), "");
}

} // namespace
} // namespace bw
