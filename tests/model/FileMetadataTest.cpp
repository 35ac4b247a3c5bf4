/*
 * Takes FileMetadata snapshots of real files in a temporary directory, and of values built by
 * hand, and checks what the fields hold, when two snapshots count as the same entry, and what
 * survives a trip through JSON. Snapshots come from a path, from an open descriptor or from a
 * FileStatus already read. Two comparisons run through the tests: sameEntry() tells whether both
 * describe one file system entry, while == compares the recorded state as well, so an edited file
 * passes the first and fails the second.
 */
#include "model/FileMetadata.hpp"

#include "model/BWJSON.hpp"
#include "model/PlainJSON.hpp"
#include "platform/FileStatus.hpp"
#include "platform/UniqueFd.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

TEST(FileMetadata, SymlinkSnapshotDescribesTheLinkNotItsTarget) {
    test::TempDir dir;
    std::string target = dir.write("target", std::string(5000, 'x'));
    std::string link = dir / "link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    auto linkMeta = FileMetadata::at(link);
    auto targetMeta = FileMetadata::at(target);
    ASSERT_TRUE(linkMeta.ok());
    ASSERT_TRUE(targetMeta.ok());
    EXPECT_TRUE(linkMeta->isSymlink());
    EXPECT_FALSE(linkMeta->isRegular());
    // A link's size is the length of the path it stores, so this expects the length of the string
    // in target, not the 5000 bytes written to that file.
    EXPECT_EQ(linkMeta->logical, static_cast<std::int64_t>(target.size()));
    EXPECT_NE(linkMeta->identity, targetMeta->identity);
    EXPECT_TRUE(targetMeta->isRegular());
    EXPECT_EQ(targetMeta->logical, 5000);
    // The lower bound is 0 and not 5000 because a file system may allocate late or store data
    // compactly. The figure is in bytes, counted in units of 512.
    EXPECT_GE(targetMeta->blocks, 0);
    EXPECT_EQ(targetMeta->blocks % 512, 0);

    // The same through a parent descriptor, and the descriptor form.
    UniqueFd parent(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The bare name resolves against the descriptor and not the working directory, and the last
    // component is still not followed.
    auto relative = FileMetadata::at("link", parent.get());
    ASSERT_TRUE(relative.ok());
    EXPECT_TRUE(relative->isSymlink());
    EXPECT_TRUE(relative->sameEntry(*linkMeta));
    auto ofParent = FileMetadata::of(parent.get());
    ASSERT_TRUE(ofParent.ok());
    EXPECT_TRUE(ofParent->isDirectory());
    EXPECT_TRUE(ofParent->hasReadBits());
}

TEST(FileMetadata, SnapshotCarriesWholeStatusAndBirthTime) {
    test::TempDir dir;
    std::string path = dir.write("f", "abc");
    // Sets the mode outright, since the one a new file gets depends on the umask.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    auto status = FileStatus::ofPath(path);
    ASSERT_TRUE(status.ok());
    auto m = FileMetadata::from(*status);
    EXPECT_EQ(m.identity.device, status->device);
    EXPECT_EQ(m.identity.inode, status->inode);
    EXPECT_EQ(m.kind, S_IFREG);
    // mode keeps the type bits along with the permissions, while kind holds the type bits alone.
    EXPECT_EQ(m.mode, S_IFREG | 0640);
    EXPECT_EQ(m.uid, ::getuid());
    EXPECT_EQ(m.links, 1);
    EXPECT_EQ(m.logical, 3);
    ASSERT_TRUE(m.mtime && m.ctime);
    EXPECT_EQ(m.mtime->seconds, status->modified.seconds);
    // modified is the same instant as mtime in floating-point seconds. A double cannot hold
    // present-day times to the nanosecond, which is why the exact pair is kept beside it.
    EXPECT_DOUBLE_EQ(m.modified.sinceEpoch,
                     static_cast<double>(status->modified.seconds) + status->modified.nanoseconds / 1e9);
    // Not every file system reports a birth time. Without one the field stays at the zero-argument
    // Timestamp, so such snapshots still compare equal on it.
    if (status->hasBirth) {
        EXPECT_EQ(m.birth.seconds, status->birth.seconds);
        EXPECT_EQ(m.birth.nanoseconds, status->birth.nanoseconds);
    } else {
        EXPECT_EQ(m.birth, FileMetadata::Timestamp{});
    }
    EXPECT_EQ(m.flags, 0u);
    EXPECT_FALSE(m.isDataless());
}

TEST(FileMetadata, DeviceNumbersAreKeptWhole) {
    FileStatus status;
    status.device = 0x0000'0123'4567'89abULL; // beyond 32 bits
    status.mode = S_IFREG | 0644;
    // In units of 512 bytes this count is far beyond 64 bits; a plain multiplication would wrap to
    // a small or negative size.
    status.blocks = ~0ULL; // saturates instead of wrapping
    auto m = FileMetadata::from(status);
    EXPECT_EQ(m.identity.device, 0x0000'0123'4567'89abULL);
    EXPECT_EQ(m.blocks, std::numeric_limits<std::int64_t>::max());

    FileMetadata other = m;
    other.identity.device = 0x89ab; // the same low 32 bits on another device
    EXPECT_FALSE(m.sameEntry(other));
}

TEST(FileMetadata, SameEntrySurvivesChangesButNotRecreation) {
    test::TempDir dir;
    std::string path = dir.write("f", "one");
    auto before = FileMetadata::at(path);
    ASSERT_TRUE(before.ok());

    // Rewriting the file and changing its mode keep the inode and birth time. The size goes from 3
    // to 16 bytes, so full equality fails while sameEntry() holds.
    dir.write("f", "changed contents");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    auto changed = FileMetadata::at(path);
    ASSERT_TRUE(changed.ok());
    EXPECT_TRUE(before->sameEntry(*changed));
    EXPECT_NE(*before, *changed);

    // A new file renamed over the old name: the old one is still open, so the
    // new one cannot reuse its inode.
    UniqueFd keep(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // The contents are "one" again, as in the first snapshot, so only the entry's identity can
    // tell the two files apart.
    std::string fresh = dir.write("f.new", "one");
    ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
    auto recreated = FileMetadata::at(path);
    ASSERT_TRUE(recreated.ok());
    EXPECT_FALSE(before->sameEntry(*recreated));

    // The rule itself: kind and birth count, other fields do not.
    FileMetadata a = *before;
    FileMetadata b = a;
    // Flips the permission bits only; the type bits in mode and the separate kind stay as they
    // were.
    b.mode ^= 0777;
    b.links = 7;
    b.mtime.reset();
    EXPECT_TRUE(a.sameEntry(b));
    b.birth.nanoseconds += 1;
    EXPECT_FALSE(a.sameEntry(b));
    // Starts again from a, so that kind is the only difference left and not the birth time changed
    // above.
    b = a;
    b.kind = S_IFDIR;
    EXPECT_FALSE(a.sameEntry(b));
}

TEST(FileMetadata, FailuresCarryTheErrorNumber) {
    test::TempDir dir;
    std::string file = dir.write("file");
    auto missing = FileMetadata::at(dir / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), ENOENT);
    // The number is also left in errno. This has to be checked before the next file operation,
    // which may overwrite it.
    EXPECT_EQ(errno, ENOENT);
    // Here a regular file stands where a directory is needed, so the lookup ends with ENOTDIR and
    // not ENOENT.
    auto throughFile = FileMetadata::at(file + "/x");
    ASSERT_FALSE(throughFile.ok());
    EXPECT_EQ(throughFile.error(), ENOTDIR);
    auto badFd = FileMetadata::of(-1);
    ASSERT_FALSE(badFd.ok());
    EXPECT_EQ(badFd.error(), EBADF);
}

TEST(FileMetadata, ReadBitsNeedSearchBitsOnDirectories) {
    struct Case {
        std::uint16_t mode;
        bool expected;
    };
    // A read bit for group or others is enough, as 0044 shows, so this is about the bits and not
    // about what the current user may open. A directory also needs a search bit: 0500 has both,
    // 0444 lacks search and 0111 lacks read.
    const Case cases[] = {
        {S_IFREG | 0400, true}, {S_IFREG | 0044, true},  {S_IFREG | 0300, false},
        {S_IFDIR | 0500, true}, {S_IFDIR | 0444, false}, {S_IFDIR | 0111, false},
    };
    for (const auto& c : cases) {
        FileMetadata m;
        m.mode = c.mode;
        // A value built by hand has nothing to derive kind from mode, so both are set to agree as
        // in a real snapshot.
        m.kind = c.mode & S_IFMT;
        EXPECT_EQ(m.hasReadBits(), c.expected) << std::oct << c.mode;
    }
}

TEST(FileMetadata, TimestampsOrderBySecondsThenNanoseconds) {
    using T = FileMetadata::Timestamp;
    // The larger nanosecond part must not outweigh the smaller second.
    EXPECT_LT((T{1, 999}), (T{2, 0}));
    EXPECT_LT((T{2, 1}), (T{2, 2}));
    EXPECT_EQ((T{2, 2}), (T{2, 2}));
}

TEST(FileMetadata, JSONFormRoundTripsWithBothCoders) {
    FileMetadata m;
    m.identity = {0x0000'0fff'ffff'ffffULL, 0xffff'ffff'ffff'fff0ULL}; // above the signed range
    m.kind = S_IFREG;
    m.mode = S_IFREG | 0644;
    m.uid = 501;
    // A whole second, so the text form without a fraction gives back an equal value.
    m.modified = Date::fromEpoch(1700000000.0);
    m.mtime = FileMetadata::Timestamp{1700000000, 0};
    m.birth = {1600000000, 123};
    m.links = 2;
    m.blocks = 4096;
    m.logical = 10;

    auto text = BWJSON::encode(m);
    ASSERT_TRUE(text.ok());
    // Keys come out sorted, and ctime, which was not set, is left out. The inode is 2^64 - 16 and
    // must appear digit for digit, which a detour through a double would spoil. mode is 33188,
    // that is 32768 for a regular file plus 420 for 0644.
    EXPECT_EQ(*text, "{\"birth\":{\"nanoseconds\":123,\"seconds\":1600000000},\"blocks\":4096,"
                     "\"flags\":0,\"identity\":{\"device\":17592186044415,\"inode\":18446744073709551600},"
                     "\"kind\":32768,\"links\":2,\"logical\":10,\"mode\":33188,"
                     "\"modified\":\"2023-11-14T22:13:20Z\",\"mtime\":{\"nanoseconds\":0,\"seconds\":1700000000},"
                     "\"uid\":501}");
    auto back = BWJSON::decode<FileMetadata>(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, m);

    auto plain = PlainJSON::encode(m);
    ASSERT_TRUE(plain.ok());
    auto plainBack = PlainJSON::decode<FileMetadata>(*plain);
    ASSERT_TRUE(plainBack.ok());
    EXPECT_EQ(*plainBack, m);
}

TEST(FileMetadata, DecodedWithoutExactTimesIsStillTheSameEntry) {
    test::TempDir dir;
    auto fresh = FileMetadata::at(dir.write("f", "x"));
    ASSERT_TRUE(fresh.ok());
    auto json = encodeJSON(*fresh);
    ASSERT_TRUE(json.ok());
    // Rebuilds the object without the two optional times, as a snapshot stored without them would
    // look.
    JSON::Object kept;
    for (auto& member : *json->object()) {
        if (member.first != "mtime" && member.first != "ctime") kept.push_back(member);
    }
    auto decoded = decodeJSON<FileMetadata>(JSON(kept));
    ASSERT_TRUE(decoded.ok());
    EXPECT_FALSE(decoded->mtime.has_value());
    EXPECT_FALSE(decoded->ctime.has_value());
    // Neither time takes part in sameEntry(), but == sees that they are gone.
    EXPECT_TRUE(decoded->sameEntry(*fresh));
    EXPECT_NE(*decoded, *fresh);

    // A missing required key or a negative inode fails the whole snapshot.
    auto withoutBirth = *json;
    JSON::Object noBirth;
    for (auto& member : *withoutBirth.object()) {
        if (member.first != "birth") noBirth.push_back(member);
    }
    EXPECT_FALSE(decodeJSON<FileMetadata>(JSON(noBirth)).ok());
    // The inode is unsigned, so -1 has to be refused and not wrapped to the largest 64-bit value.
    EXPECT_FALSE(BWJSON::decode<FileIdentity>("{\"device\":1,\"inode\":-1}").ok());
}

} // namespace
} // namespace bw
