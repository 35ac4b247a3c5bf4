#include "model/FileUserDefaults.hpp"

#include "platform/AtomicFile.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

std::string readBytes(const std::string& path) {
    auto text = AtomicFile::read(path, 1 << 20);
    return text.ok() && *text ? **text : std::string("<none>");
}

TEST(FileUserDefaults, StandardPathFollowsXDGConfigHome) {
    test::ScopedEnv home("HOME", "/home/u");
    {
        test::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(FileUserDefaults::standardPath(), "/home/u/.config/Brimwell/defaults.json");
    }
    test::ScopedEnv config("XDG_CONFIG_HOME", "/etc/xdg-u");
    EXPECT_EQ(FileUserDefaults::standard().path(), "/etc/xdg-u/Brimwell/defaults.json");
}

TEST(FileUserDefaults, KeepsOtherKeysAndWritesAPrivateFile) {
    test::TempDir dir;
    FileUserDefaults defaults(dir / "deep/er/defaults.json");
    EXPECT_FALSE(defaults.value("BWMenuSize")->has_value());
    ASSERT_TRUE(defaults.setValue("BWMenuSize", "true").ok());
    ASSERT_TRUE(defaults.setValue("BWSettings.v1", R"({"b":1,"a":"\/x"})").ok());
    EXPECT_EQ(**defaults.value("BWMenuSize"), "true");
    EXPECT_EQ(**defaults.value("BWSettings.v1"), R"({"a":"\/x","b":1})");
    EXPECT_EQ(readBytes(defaults.path()), "{\"BWMenuSize\":true,\"BWSettings.v1\":{\"a\":\"\\/x\",\"b\":1}}\n");

    struct stat st {};
    ASSERT_EQ(::stat(defaults.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Declining to change leaves the file untouched; a value that is not JSON is refused.
    std::string before = readBytes(defaults.path());
    auto declined = defaults.update("BWMenuSize", [](const std::optional<std::string>& current) {
        EXPECT_EQ(current, std::optional<std::string>("true"));
        return std::optional<std::string>();
    });
    ASSERT_TRUE(declined.ok());
    EXPECT_FALSE(*declined);
    auto invalid = defaults.setValue("BWMenuSize", "{oops");
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error(), UserDefaultsError::invalidValue);
    EXPECT_EQ(readBytes(defaults.path()), before);
}

// Stamps the file (not a link's target) with a last change `seconds` from `at`.
void stamp(const std::string& path, const struct timespec& at, long seconds) {
    const struct timespec times[2] = {{at.tv_sec + seconds, 0}, {at.tv_sec + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Only what a killed save left goes: its temporary files carry their own mark
// (a leading dot and the writer's word), and people's copies named like
// "defaults.json.backup" or "defaults.json.old123" stay, as does every entry
// with the mark that a save cannot have left.
TEST(FileUserDefaults, AStartRemovesOnlyTheTemporaryFilesOfKilledSaves) {
    test::TempDir dir;
    test::TempDir elsewhere;
    FileUserDefaults defaults(dir / "Brimwell/defaults.json");
    struct timespec start {};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &start), 0);
    // No folder yet: nothing to do.
    ASSERT_TRUE(defaults.removeLeftovers(start).ok());
    EXPECT_EQ(*defaults.removeLeftovers(start), 0u);
    ASSERT_TRUE(defaults.setValue("BWMenuSize", "true").ok());
    const std::string folder = dir / "Brimwell";

    // Temporary files made the way a save makes them, left by saves killed before the start.
    std::vector<std::string> leftovers;
    for (int i = 0; i < 3; ++i) {
        std::string name = AtomicFile::temporaryTemplate(defaults.path());
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "{\"BWMen", 7), 7);
        ::close(fd);
        stamp(name, start, -3 * 86400);
        leftovers.push_back(name);
    }
    EXPECT_TRUE(leftovers.front().starts_with(folder + "/.defaults.json.bwtmp-")) << leftovers.front();

    std::vector<std::string> kept = {defaults.path()};
    const auto keep = [&kept, &folder](const std::string& name) { return kept.emplace_back(folder + "/" + name); };
    // A person's copies, in the old form of the temporary name and others.
    for (const char* name :
         {"defaults.json.backup", "defaults.json.old123", "defaults.json.damaged", "defaults.json.damaged-2",
          "defaults.json.ab12", "defaults.json.abc-12", "defaults.jsonXabc123", "other.json.abc123",
          ".defaults.json.abc123", ".defaults.json.bwtmp-abc12", ".defaults.json.bwtmp-abc1234",
          ".defaults.json.bwtmp-abc-12", ".other.json.bwtmp-abc123", "defaults.json.bwtmp-abc123"}) {
        dir.write("Brimwell/" + std::string(name), "copy");
        keep(name);
    }
    ASSERT_EQ(::link(defaults.path().c_str(), keep("defaults.json.Hard01").c_str()), 0);
    // The mark on what a save cannot have left: a second name, a link (and
    // its target stays), a FIFO, a folder, a file made after the start, and
    // (where this test may give one away) another user's file.
    const std::string target = elsewhere.write("target", "target");
    ASSERT_EQ(::link(target.c_str(), keep(".defaults.json.bwtmp-Hard02").c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), keep(".defaults.json.bwtmp-Lnk123").c_str()), 0);
    ASSERT_EQ(::mkfifo(keep(".defaults.json.bwtmp-Fif123").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(keep(".defaults.json.bwtmp-Dir123").c_str(), 0700), 0);
    dir.write("Brimwell/.defaults.json.bwtmp-Later1", "new");
    const std::string later = keep(".defaults.json.bwtmp-Later1");
    if (::geteuid() == 0) {
        dir.write("Brimwell/.defaults.json.bwtmp-Other1", "theirs");
        ASSERT_EQ(::chown(keep(".defaults.json.bwtmp-Other1").c_str(), 65534, 65534), 0);
    }
    stamp(target, start, -3 * 86400);
    for (const std::string& path : kept) stamp(path, start, path == later ? 60 : -3 * 86400);

    auto removed = defaults.removeLeftovers(start);
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(*removed, leftovers.size());
    struct stat st {};
    for (const std::string& path : leftovers) EXPECT_NE(::lstat(path.c_str(), &st), 0) << path;
    for (const std::string& path : kept) EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(readBytes(target), "target");
    EXPECT_EQ(readBytes(folder + "/defaults.json.backup"), "copy");
    EXPECT_EQ(**defaults.value("BWMenuSize"), "true");
    EXPECT_EQ(*defaults.removeLeftovers(start), 0u);
}

// Only a store that cannot be read is replaced, and it is kept beside the new
// one first: never over an earlier copy, never when it cannot be kept.
TEST(FileUserDefaults, ReplacingAnUnreadableStoreKeepsItBeside) {
    test::TempDir dir;
    FileUserDefaults defaults(dir / "Brimwell/defaults.json");
    const auto readable = [](const std::string& value) { return value.front() == '{'; };
    const std::string path = defaults.path();

    // Nothing stored: the value is stored, nothing kept.
    auto replaced = defaults.replaceUnreadable("BWSettings.v1", readable, R"({"a":1})");
    ASSERT_TRUE(replaced.ok());
    EXPECT_TRUE(replaced->stored);
    EXPECT_FALSE(replaced->keptAs);
    // A readable value stays.
    replaced = defaults.replaceUnreadable("BWSettings.v1", readable, R"({"a":2})");
    ASSERT_TRUE(replaced.ok());
    EXPECT_FALSE(replaced->stored);
    EXPECT_EQ(readBytes(path), "{\"BWSettings.v1\":{\"a\":1}}\n");

    struct Case {
        const char* what;
        std::string before;
        std::string after; // the new file
    };
    const Case cases[] = {
        {"a truncated file", "{\"BWMenuSize\":true,\"BWSett", "{\"BWSettings.v1\":{\"a\":3}}\n"},
        {"a file over the size limit", std::string(FileUserDefaults::sizeLimit + 1, ' '),
         "{\"BWSettings.v1\":{\"a\":3}}\n"},
        {"a value that does not read: the other keys stay", "{\"BWMenuSize\":true,\"BWSettings.v1\":[1]}",
         "{\"BWMenuSize\":true,\"BWSettings.v1\":{\"a\":3}}\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        dir.write("Brimwell/defaults.json", c.before);
        replaced = defaults.replaceUnreadable("BWSettings.v1", readable, R"({"a":3})");
        ASSERT_TRUE(replaced.ok()) << c.what;
        EXPECT_TRUE(replaced->stored) << c.what;
        // The first copy is ".damaged", later ones count on; none is overwritten.
        const std::string kept = path + ".damaged" + (n == 0 ? "" : "-" + std::to_string(n + 1));
        EXPECT_EQ(replaced->keptAs, std::optional<std::string>(kept)) << c.what;
        EXPECT_EQ(readBytes(kept), c.before.size() > 1000 ? "<none>" : c.before) << c.what;
        EXPECT_EQ(std::filesystem::file_size(kept), c.before.size()) << c.what;
        EXPECT_EQ(readBytes(path), c.after) << c.what;
        ++n;
    }
    EXPECT_EQ(readBytes(path + ".damaged"), cases[0].before);

    // Every name taken: nothing is written and the file stays.
    for (int i = n + 1; i <= 100; ++i) dir.write("Brimwell/defaults.json.damaged-" + std::to_string(i), "taken");
    dir.write("Brimwell/defaults.json", "{trunc");
    replaced = defaults.replaceUnreadable("BWSettings.v1", readable, R"({"a":4})");
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error(), UserDefaultsError::notKept);
    EXPECT_EQ(readBytes(path), "{trunc");

    // A file that cannot be opened is not known to be damaged: it stays.
    std::filesystem::remove(path);
    dir.mkdir("Brimwell/defaults.json");
    replaced = defaults.replaceUnreadable("BWSettings.v1", readable, R"({"a":5})");
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error(), UserDefaultsError::unreadable);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(FileUserDefaults, AFileThatIsNotAnObjectIsNeverOverwritten) {
    test::TempDir dir;
    for (const std::string contents : {"[1,2]", "{\"a\":", "\xff"}) {
        std::string path = dir.write("defaults.json", contents);
        FileUserDefaults defaults(path);
        EXPECT_EQ(defaults.value("a").error(), UserDefaultsError::unreadable);
        EXPECT_EQ(defaults.setValue("a", "1").error(), UserDefaultsError::unreadable);
        EXPECT_EQ(readBytes(path), contents);
    }
    // Too large to be a defaults file.
    std::string big = dir.write("big.json", "[" + std::string(FileUserDefaults::sizeLimit, ' ') + "]");
    EXPECT_EQ(FileUserDefaults(big).value("a").error(), UserDefaultsError::unreadable);
}

} // namespace
} // namespace bw
