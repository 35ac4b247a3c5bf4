/*
 * Checks directory listing against real temporary trees, with each test opening its own descriptor
 * and lending it, with a buffer, to a reader. An entry comes back as a result around an optional:
 * a failed result is an error, while a good but empty one is the end. Reading moves the
 * descriptor's own offset, so readers that share one affect each other, and a fresh listing needs
 * a rewind first.
 */
#include "platform/DirectoryReader.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

// Uses EXPECT because ASSERT cannot return from a non-void function; after a failed open the test
// goes on with a descriptor of -1.
UniqueFd openRoot(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return UniqueFd(fd);
}

// Every entry of the directory, with unreadable names as "<unreadable>".
std::multiset<std::string> listAll(int fd, DirectoryBuffer& buffer) {
    DirectoryReader reader(fd, buffer);
    std::multiset<std::string> names;
    for (;;) {
        auto entry = reader.next();
        EXPECT_TRUE(entry.ok());
        // Stops on an error as well as at the end. EXPECT_TRUE alone does not leave the loop, and
        // an error that repeats would keep it running forever.
        if (!entry || !*entry) break;
        names.insert((*entry)->unreadable ? std::string("<unreadable>") : std::string((*entry)->name));
    }
    return names;
}

TEST(DirectoryReader, ListsEveryEntryAcrossManySmallBatches) {
    test::TempDir dir;
    std::multiset<std::string> expected;
    // Each name has 30 characters plus its number, so 2000 names exceed 60,000 bytes and cannot
    // fit in one 4096-byte batch. The multiset comparison catches entries repeated or lost between
    // batches.
    for (int i = 0; i < 2000; ++i) {
        std::string name = "entry-with-a-fairly-long-name-" + std::to_string(i);
        dir.write("d/" + name);
        expected.insert(name);
    }
    UniqueFd root = openRoot(dir / "d");
    DirectoryBuffer small(4096); // many refills
    EXPECT_EQ(listAll(root.get(), small), expected);

    // After the end, the reader keeps answering the end.
    DirectoryReader reader(root.get(), small);
    // Drains whatever is left, since listAll has already moved this descriptor's offset.
    while (true) {
        auto entry = reader.next();
        ASSERT_TRUE(entry.ok());
        if (!*entry) break;
    }
    auto again = reader.next();
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_value());
}

TEST(DirectoryReader, FlagsNamesThatAreNotUTF8AndReportsTypes) {
    test::TempDir dir;
    dir.mkdir("d/sub");
    dir.write("d/plain");
    // The byte 0xE9 opens a three-byte UTF-8 sequence, but the name ends there, so it is invalid.
    std::string bad = dir / "d/caf\xe9";
    int fd = ::open(bad.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    UniqueFd root = openRoot(dir / "d");
    DirectoryBuffer buffer;
    DirectoryReader reader(root.get(), buffer);
    std::set<std::string> seen;
    int unreadable = 0;
    while (true) {
        auto entry = reader.next();
        ASSERT_TRUE(entry.ok());
        if (!*entry) break;
        const auto& e = **entry;
        if (e.unreadable) {
            ++unreadable;
            EXPECT_EQ(e.name, "caf\xe9"); // the raw bytes stay available
            continue;
        }
        seen.insert(std::string(e.name));
        EXPECT_EQ(std::string(e.cName), std::string(e.name));
        if (e.name == "sub") {
            // Some file systems do not report entry types, so unknown is accepted too.
            EXPECT_TRUE(e.type == DirectoryReader::Type::directory || e.type == DirectoryReader::Type::unknown);
        }
        EXPECT_NE(e.inode, 0u);
    }
    EXPECT_EQ(unreadable, 1);
    // Exact equality also proves that "." and ".." are not returned.
    EXPECT_EQ(seen, (std::set<std::string>{"plain", "sub"}));
}

TEST(DirectoryReader, SkippingFilesStopsWhenThePredicateSaysSo) {
    test::TempDir dir;
    dir.mkdir("d/a");
    dir.mkdir("d/b");
    for (int i = 0; i < 10; ++i) dir.write("d/f" + std::to_string(i));
    UniqueFd root = openRoot(dir / "d");
    DirectoryBuffer buffer;

    {
        DirectoryReader reader(root.get(), buffer);
        std::set<std::string> seen;
        while (true) {
            auto entry = reader.nextSkippingFiles([] { return true; });
            ASSERT_TRUE(entry.ok());
            if (!*entry) break;
            seen.insert(std::string((*entry)->name));
        }
        EXPECT_EQ(seen, (std::set<std::string>{"a", "b"}));
    }
    // The first reader left the offset at the end; without this rewind the second would meet no
    // file and never ask the predicate.
    ASSERT_EQ(::lseek(root.get(), 0, SEEK_SET), 0);
    {
        // A false answer at the first file ends the listing at once.
        DirectoryReader reader(root.get(), buffer);
        int asked = 0;
        int directories = 0;
        while (true) {
            auto entry = reader.nextSkippingFiles([&] {
                ++asked;
                return false;
            });
            ASSERT_TRUE(entry.ok());
            if (!*entry) break;
            ++directories;
        }
        EXPECT_EQ(asked, 1);
        // Directory order is unspecified, so zero to two directories may precede the first file.
        // With the order a, f3, b, one directory is counted and b is never returned.
        EXPECT_LE(directories, 2);
        // The stop belongs to the reader, not just to that call: plain next() reports the end too,
        // even with entries unread.
        auto after = reader.next();
        ASSERT_TRUE(after.ok());
        EXPECT_FALSE(after->has_value());
    }
}

TEST(DirectoryReader, OpenAtNeverFollowsALinkAndRefusesFiles) {
    test::TempDir dir;
    dir.mkdir("real");
    dir.write("file");
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    UniqueFd root = openRoot(dir.path());

    // The link's target opens under its own name, so the link's failure below comes from the link
    // itself.
    EXPECT_TRUE(DirectoryReader::openAt(root.get(), "real").ok());
    struct Case {
        const char* name;
        int error;
    } cases[] = {{"link", ELOOP}, {"file", ENOTDIR}, {"missing", ENOENT}};
    for (const auto& c : cases) {
        auto opened = DirectoryReader::openAt(root.get(), c.name);
        ASSERT_FALSE(opened.ok()) << c.name;
        // A symbolic link opened with O_NOFOLLOW | O_DIRECTORY gives ELOOP or ENOTDIR.
        if (c.error == ELOOP) EXPECT_TRUE(opened.error() == ELOOP || opened.error() == ENOTDIR);
        else EXPECT_EQ(opened.error(), c.error) << c.name;
    }
    auto opened = DirectoryReader::openAt(root.get(), "real");
    ASSERT_TRUE(opened.ok());
    // Without this flag, programs started by exec would inherit the descriptor.
    EXPECT_NE(::fcntl(opened->get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(DirectoryReader, AReadErrorIsReportedAndSticks) {
    test::TempDir dir;
    dir.write("file");
    // Opened without O_DIRECTORY so that the open succeeds on a regular file and the error arises
    // only on reading.
    int fd = ::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    UniqueFd file(fd);
    DirectoryBuffer buffer;
    DirectoryReader reader(file.get(), buffer);
    auto first = reader.next();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), ENOTDIR);
    // The error must come again rather than an end, or a caller could take a failed listing for a
    // complete one.
    auto second = reader.next();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), ENOTDIR);
}

} // namespace
} // namespace bw
