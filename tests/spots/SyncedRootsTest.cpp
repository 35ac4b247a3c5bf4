#include "spots/SyncedRoots.hpp"

#include "spots/SyncedNames.hpp"
#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace bw {
namespace {

TEST(SyncedRootsTest, ICloudRootsFollowTheUbiquityTest) {
    test::TempDir dir;
    dir.mkdir("Desktop");
    dir.mkdir("Documents");
    const EnginePaths paths = test::pathsAtHome(dir.path());
    const std::string mobile = dir / "Library/Mobile Documents";

    EXPECT_EQ(SyncedRoots::find(paths).iCloud, (std::vector<std::string>{mobile}));
    auto all = [](const std::string&) { return true; };
    EXPECT_EQ(SyncedRoots::find(paths, all).iCloud,
              (std::vector<std::string>{mobile, dir / "Desktop", dir / "Documents"}));
    auto documents = [&](const std::string& p) { return p == dir / "Documents"; };
    EXPECT_EQ(SyncedRoots::find(paths, documents).iCloud,
              (std::vector<std::string>{mobile, dir / "Documents"}));

    // A Desktop that is a link is judged by the link, not its target.
    test::TempDir other;
    other.mkdir("real");
    ASSERT_EQ(::symlink(other.path().c_str(), (other / "Desktop").c_str()), 0);
    EXPECT_EQ(SyncedRoots::find(test::pathsAtHome(other.path()), all).iCloud.size(), 1u);
}

TEST(SyncedRootsTest, RemovalOnlyStrictlyInsideAnICloudRoot) {
    const EnginePaths paths = test::pathsAtHome("/h");
    SyncedRoots roots({"/h/Library/Mobile Documents", "/h/Documents"}, {});
    EXPECT_EQ(roots.iCloudRoot("/h/Library/Mobile Documents"), std::nullopt);
    EXPECT_EQ(roots.iCloudRoot("/h/Library/Mobile Documents/"), std::nullopt);
    EXPECT_EQ(roots.iCloudRoot("/h/Library/Mobile Documents/a"), "/h/Library/Mobile Documents");
    EXPECT_TRUE(roots.allowsRemoval("/h/Documents/a.txt", paths));
    EXPECT_FALSE(roots.allowsRemoval("/h/Documents", paths));
    EXPECT_FALSE(roots.allowsRemoval("/h/Library/CloudStorage/Drive/a", paths));
    EXPECT_FALSE(SyncedRoots({"/h/Library/Mobile Documents"}, {}).allowsRemoval("/h/Documents/a.txt", paths));
}

TEST(SyncedFilesTest, ConflictCopyNames) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Report 2.pdf", "Report.pdf"}, {"Report 9", "Report"},         {"Report 1.pdf", std::nullopt},
        {"Report 10.pdf", std::nullopt}, {"Report2.pdf", std::nullopt}, {"Report 2.tar.gz", std::nullopt},
        {"Report  2.pdf", std::nullopt}, {" 2.pdf", std::nullopt},      {"Report\t2.pdf", std::nullopt},
        {". 2", std::nullopt},           {"Report 2 2.pdf", "Report 2.pdf"},
        // White space of any kind before the blank and the number: no original name.
        {"Report\xc2\xa0 2.pdf", std::nullopt},     // U+00A0 no-break space
        {"Report\xe3\x80\x80 2.pdf", std::nullopt}, // U+3000 ideographic space
        {"Report\xe2\x80\xa8 2", std::nullopt},     // U+2028 line separator
        {"Report\xc2\x85 2", std::nullopt},         // U+0085 next line
        {"Report\xc2\xa0" "2.pdf", std::nullopt},   // no-break space in place of the blank
        // Other characters, and bytes that are not UTF-8, keep the copy's original.
        {"Caf\xc3\xa9 2.pdf", "Caf\xc3\xa9.pdf"},   {"Report\xff 2.pdf", "Report\xff.pdf"},
        {"Report\xe2\x80 2", "Report\xe2\x80"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(SyncedNames::originalName(name), expected) << name;
    EXPECT_EQ(SyncedNames::originalPath("/d/Report 3.key"), "/d/Report.key");
    EXPECT_EQ(SyncedNames::originalPath("/d/Report.key"), std::nullopt);
}

TEST(SyncedFilesTest, DevelopmentFolders) {
    test::TempDir dir;
    dir.write("rust/Cargo.toml", "[package]");
    dir.mkdir("rust/target");
    dir.mkdir("other/target");
    dir.mkdir("app/node_modules/x/node_modules");
    EXPECT_TRUE(SyncedNames::isDevFolder(dir / "app/node_modules"));
    EXPECT_TRUE(SyncedNames::isDevFolder(dir / "rust/target"));
    EXPECT_FALSE(SyncedNames::isDevFolder(dir / "other/target"));
    EXPECT_FALSE(SyncedNames::isDevFolder(dir / "app/Node_Modules"));
    EXPECT_TRUE(SyncedNames::isNestedDevFolder(dir / "app/node_modules/x/node_modules", dir.path()));
    EXPECT_FALSE(SyncedNames::isNestedDevFolder(dir / "app/node_modules", dir.path()));
    EXPECT_FALSE(SyncedNames::isNestedDevFolder("/elsewhere/node_modules/x/node_modules", dir.path()));
}

} // namespace
} // namespace bw
