/*
 * Covers the bounded read and the atomic replace used for small private files. Reading tells a
 * missing file from an empty one and refuses whatever is not a regular file within the limit;
 * replacing creates the folder, sets private modes and leaves just the target behind.
 */
#include "fleet/FleetFile.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

using test::TempDir;

TEST(FleetFileTest, BoundedReadsOfRegularFilesOnly) {
    TempDir tmp;
    tmp.write("empty", "");
    tmp.write("four", "1234");
    tmp.mkdir("folder");
    ASSERT_EQ(::symlink((tmp / "four").c_str(), (tmp / "link").c_str()), 0);

    EXPECT_EQ(FleetFile::read(tmp / "missing", 4).value(), std::nullopt);
    EXPECT_EQ(FleetFile::read(tmp / "empty", 4).value(), std::string());
    EXPECT_EQ(FleetFile::read(tmp / "four", 4).value(), std::string("1234"));
    // The limit is inclusive, and an oversized file is refused rather than cut: four bytes pass
    // with limit 4 and fail with limit 3.
    EXPECT_EQ(std::get<FleetKeyError>(FleetFile::read(tmp / "four", 3).error()), FleetKeyError::invalidRecord());
    EXPECT_EQ(std::get<FleetKeyError>(FleetFile::read(tmp / "folder", 4).error()), FleetKeyError::invalidRecord());
    // ELOOP shows that the link itself is refused at open, even though its target is a readable
    // file.
    EXPECT_EQ(std::get<SocketError>(FleetFile::read(tmp / "link", 4).error()), SocketError("fleet-file-open", ELOOP));
}

TEST(FleetFileTest, ReplaceIsAtomicPrivateAndLeavesNoTemporaryFile) {
    TempDir tmp;
    const std::string path = tmp / "new/fleet-peers.json";
    ASSERT_TRUE(FleetFile::replace(path, "[1]"));
    ASSERT_TRUE(FleetFile::replace(path, "[1,2]"));
    EXPECT_EQ(test::slurp(path), "[1,2]");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so those must be
    // clear too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((tmp / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp / "new")) ++entries;
    EXPECT_EQ(entries, 1u);

    const std::string uuid = FleetFile::newUUID();
    ASSERT_EQ(uuid.size(), 36u);
    // Index 14 follows eight digits, a dash, four digits and a dash: it is the version digit.
    EXPECT_EQ(uuid[14], '4');
    EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos);
}

} // namespace
} // namespace bw
