/*
 * Exercises a directory reader on real temporary folders: what a listing yields, how a caller's
 * predicate steers it, and who owns the descriptor. The listing tests open a folder, hand its
 * descriptor to the stream and drain it through one helper that passes the predicate to each call.
 * The file system decides the order of entries, so the checks sort names or bound counts instead
 * of expecting a sequence.
 */
#include "model/DirectoryStream.hpp"

#include "model/FileMetadata.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

UniqueFd openDir(const std::string& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// An empty optional is the normal end of the stream. A failed read is recorded as a test failure
// and ends the loop as well, so a lasting error cannot keep it running.
std::vector<DirectoryStream::Entry> readAll(DirectoryStream& stream, const std::function<bool()>& skip = {}) {
    std::vector<DirectoryStream::Entry> out;
    for (;;) {
        auto next = stream.next(skip);
        EXPECT_TRUE(next.ok());
        if (!next.ok() || !*next) break;
        out.push_back(**next);
    }
    return out;
}

// A folder with a file A, a file whose name is not UTF-8 and a subfolder D.
struct Fixture {
    test::TempDir dir;
    Fixture() {
        dir.write("A", "a");
        // The explicit length takes "bad" and the two bytes after it. 0xff and 0xfe never occur in
        // UTF-8, so the name cannot be decoded.
        dir.write(std::string("bad\xff\xfe", 5), "b");
        dir.mkdir("D");
    }
};

TEST(DirectoryStream, UndecodableNameIsUnreadableWhileSiblingsAreRead) {
    Fixture f;
    auto stream = DirectoryStream::open(openDir(f.dir.path()));
    ASSERT_TRUE(stream.ok());
    auto entries = readAll(*stream);
    ASSERT_EQ(entries.size(), 3u);
    std::vector<std::string> names;
    int unreadable = 0;
    for (const auto& e : entries) {
        if (e.unreadable) {
            ++unreadable;
            EXPECT_TRUE(e.name.empty());
        } else {
            names.push_back(e.name);
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(unreadable, 1);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "D"}));
    // At the end it stays at the end.
    auto again = stream->next();
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_value());
}

TEST(DirectoryStream, PredicatePassesOverFilesOrEndsTheStream) {
    Fixture f;
    {
        auto stream = DirectoryStream::open(openDir(f.dir.path()));
        ASSERT_TRUE(stream.ok());
        int calls = 0;
        auto entries = readAll(*stream, [&calls] {
            ++calls;
            return true;
        });
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], DirectoryStream::Entry::named("D"));
        // Asked once per file: A and the undecodable name make two calls, while the folder D is
        // returned without asking.
        EXPECT_EQ(calls, 2);
    }
    {
        auto stream = DirectoryStream::open(openDir(f.dir.path()));
        ASSERT_TRUE(stream.ok());
        int calls = 0;
        auto entries = readAll(*stream, [&calls] {
            ++calls;
            return false;
        });
        // The first refusal ends the stream, so the second file is never asked about, whichever
        // file comes first.
        EXPECT_EQ(calls, 1);
        // Only D can come before the first file; the stream ends at that file.
        EXPECT_LE(entries.size(), 1u);
        auto after = stream->next();
        ASSERT_TRUE(after.ok());
    }
}

// A folder is read only while it is the entry examined before: not once
// another folder has taken its place, nor through a link.
TEST(DirectoryStream, OpenExaminedReadsOnlyTheSameFolder) {
    Fixture f;
    const std::string folder = f.dir / "D";
    const FileMetadata examined = *FileMetadata::at(folder);
    auto same = DirectoryStream::openExamined(folder, examined);
    ASSERT_TRUE(same);
    EXPECT_TRUE(readAll(*same).empty());

    // The link leads to the very folder that was examined, so only its being a link can cause the
    // refusal.
    ASSERT_EQ(::symlink(folder.c_str(), (f.dir / "link").c_str()), 0);
    EXPECT_FALSE(DirectoryStream::openExamined(f.dir / "link", examined));
    // A rename keeps the folder's identity, so it can still be read as "old". The new D exists
    // beside it and must therefore have another identity.
    ASSERT_EQ(::rename(folder.c_str(), (f.dir / "old").c_str()), 0);
    f.dir.mkdir("D");
    EXPECT_FALSE(DirectoryStream::openExamined(folder, examined));
    EXPECT_TRUE(DirectoryStream::openExamined(f.dir / "old", examined));
    EXPECT_FALSE(DirectoryStream::openExamined(f.dir / "gone", examined));
}

TEST(DirectoryStream, RefusesAFileDescriptorAndClosesIt) {
    test::TempDir dir;
    std::string file = dir.write("plain", "x");
    // The bare number is kept next to its owner so that the closing can be observed below. Nothing
    // may open a descriptor before that check, or the number could be in use again.
    int raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    auto stream = DirectoryStream::open(UniqueFd(raw));
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.error(), ENOTDIR);
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);

    auto invalid = DirectoryStream::open(UniqueFd());
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error(), EBADF);
}

TEST(DirectoryStream, ReleasingTheStreamClosesItsDescriptor) {
    test::TempDir dir;
    int raw = -1;
    {
        auto stream = DirectoryStream::open(openDir(dir.path()));
        ASSERT_TRUE(stream.ok());
        raw = stream->descriptor();
        ASSERT_GE(raw, 0);
        // The descriptor number must travel with the move. The moved-from stream must not close
        // it, and the end of this block must.
        DirectoryStream moved = std::move(*stream);
        EXPECT_EQ(moved.descriptor(), raw);
        auto empty = moved.next();
        ASSERT_TRUE(empty.ok());
        EXPECT_FALSE(empty->has_value());
    }
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

} // namespace
} // namespace bw
