#include "spots/SyncedNames.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace bw {
namespace {

TEST(SyncedNames, ConflictCopyNames) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Report 2.pdf", "Report.pdf"},
        {"Report 9", "Report"},
        {"Report 1.pdf", std::nullopt},
        {"Report 10.pdf", std::nullopt},
        {"Report2.pdf", std::nullopt},
        {"Report 2.tar.gz", std::nullopt},
        {"Report  2.pdf", std::nullopt},
        {" 2.pdf", std::nullopt},
        {"Report\t2.pdf", std::nullopt},
        {". 2", std::nullopt},
        {"Report 2 2.pdf", "Report 2.pdf"},
        // White space of any kind before the blank and the number: no original name.
        {"Report\xc2\xa0 2.pdf", std::nullopt},     // U+00A0 no-break space
        {"Report\xe3\x80\x80 2.pdf", std::nullopt}, // U+3000 ideographic space
        {"Report\xe2\x80\xa8 2", std::nullopt},     // U+2028 line separator
        {"Report\xc2\x85 2", std::nullopt},         // U+0085 next line
        {"Report\xc2\xa0"
         "2.pdf",
         std::nullopt}, // no-break space in place of the blank
        // Other characters, and bytes that are not UTF-8, keep the copy's original.
        {"Caf\xc3\xa9 2.pdf", "Caf\xc3\xa9.pdf"},
        {"Report\xff 2.pdf", "Report\xff.pdf"},
        {"Report\xe2\x80 2", "Report\xe2\x80"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(SyncedNames::originalName(name), expected) << name;
    EXPECT_EQ(SyncedNames::originalPath("/d/Report 3.key"), "/d/Report.key");
    EXPECT_EQ(SyncedNames::originalPath("/d/Report.key"), std::nullopt);
}

TEST(SyncedNames, DevelopmentFolders) {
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

// A numbered sibling (" 2" to " 9") makes a file an original.
TEST(SyncedNames, IsOriginal) {
    test::TempDir dir;
    const std::string report = dir.write("Report.pdf");
    EXPECT_FALSE(SyncedNames::isOriginal(report));
    dir.write("Report 1.pdf");
    dir.write("Report 10.pdf");
    EXPECT_FALSE(SyncedNames::isOriginal(report));
    dir.write("Report 5.pdf");
    EXPECT_TRUE(SyncedNames::isOriginal(report));
    dir.mkdir("Plain 2"); // any kind of entry counts
    EXPECT_TRUE(SyncedNames::isOriginal(dir / "Plain"));
}

} // namespace
} // namespace bw
