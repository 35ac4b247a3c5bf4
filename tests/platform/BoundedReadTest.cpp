/*
 * Reads real files through the size-limited reader, covering limits above, below and at zero, and
 * the errno values it returns on failure.
 */
#include "platform/BoundedRead.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace bw {
namespace {

TEST(BoundedRead, StopsAtTheLimitAndReadsSmallerFilesWhole) {
    test::TempDir dir;
    std::string big(200 * 1024 + 3, 'x');
    std::string path = dir.write("big", big);

    auto whole = BoundedRead::file(path, big.size() + 1);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(*whole, big);

    // Reaching the limit is a success with shortened content, so callers cannot tell truncation
    // from the result's status.
    auto capped = BoundedRead::file(path, 1000);
    ASSERT_TRUE(capped.ok());
    EXPECT_EQ(capped->size(), 1000u);

    auto none = BoundedRead::file(path, 0);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

TEST(BoundedRead, ReadsKernelFilesAndReportsErrno) {
    // Files under /proc report a size of 0, so the reader must read until the end instead of
    // relying on that size.
    auto meminfo = BoundedRead::file("/proc/meminfo", 64 * 1024);
    ASSERT_TRUE(meminfo.ok());
    EXPECT_NE(meminfo->find("MemTotal:"), std::string::npos);

    auto missing = BoundedRead::file("/nonexistent/file", 10);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), ENOENT);

    test::TempDir dir;
    // On Linux a folder can be opened for reading and the read itself then fails, so errors after
    // opening must be reported too.
    auto folder = BoundedRead::file(dir.path(), 10);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), EISDIR);
}

} // namespace
} // namespace bw
