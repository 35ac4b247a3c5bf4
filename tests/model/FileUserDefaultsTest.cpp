#include "model/FileUserDefaults.hpp"

#include "platform/AtomicFile.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
