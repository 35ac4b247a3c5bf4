#include "cleanup/RestoreChecks.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace bw {
namespace {

ScanRecord recordFor(const std::string& path) {
    ScanRecord r;
    r.path = path;
    r.file = *FileMetadata::at(path);
    r.parent = FileMetadata::at(path.substr(0, path.rfind('/')))->identity;
    r.spotID = "pm.npm";
    return r;
}

TEST(RestoreChecks, ScanTimePlaceFreeOnlyWhenSameFolderAndNameUnused) {
    test::TempDir tmp;
    const std::string item = tmp.write("home/cache/item", "x");
    const ScanRecord record = recordFor(item);

    // The item is still there: its name is taken.
    EXPECT_FALSE(canRestore(record));

    ::unlink(item.c_str());
    EXPECT_TRUE(canRestore(record));

    // A dangling symbolic link takes the name too.
    ASSERT_EQ(::symlink("/nonexistent", item.c_str()), 0);
    EXPECT_FALSE(canRestore(record));
    ::unlink(item.c_str());

    // The folder replaced by another under the same path.
    std::filesystem::rename(tmp / "home/cache", tmp / "home/cache.old");
    tmp.mkdir("home/cache");
    EXPECT_FALSE(canRestore(record));

    // The folder gone.
    std::filesystem::remove_all(tmp / "home/cache");
    EXPECT_FALSE(canRestore(record));
}

TEST(RestoreChecks, SameEntryAndChangeTime) {
    test::TempDir tmp;
    const std::string item = tmp.write("Trash/files/item", "x");
    const FileMetadata file = *FileMetadata::at(item);
    const FileIdentity parent = FileMetadata::at(tmp / "Trash/files")->identity;
    const std::string changed = "The Trash item changed.";

    EXPECT_TRUE(requireRestoreIdentity(file, item, parent, file.ctime));

    auto absent = requireRestoreIdentity(file, item, parent, std::nullopt);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), EngineError::actionNotAllowed(changed));

    // Another folder identity, or the entry replaced under the same name.
    EXPECT_FALSE(requireRestoreIdentity(file, item, FileIdentity{1, 1}, file.ctime));
    ::unlink(item.c_str());
    tmp.write("Trash/files/item", "y");
    EXPECT_FALSE(requireRestoreIdentity(file, item, parent, file.ctime));
}

} // namespace
} // namespace bw
