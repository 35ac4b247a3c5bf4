/*
 * Tests path helpers, some on text alone and some on real folders. Normalising, comparison keys,
 * containment and splitting are checked with tables of inputs and results; opening, resolving and
 * volume lookups use temporary folders with links and closed modes. The policy key ties much of
 * this together: it is a normalised, lower-case, composed form of a path, by which differently
 * spelled paths compare equal. A walk can extend such a key one name at a time, so the tests hold
 * that shortcut to the result of the full computation.
 */
#include "model/FSPath.hpp"

#include "model/FileMetadata.hpp"
#include "platform/Unicode.hpp"
#include "support/AsNobody.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

TEST(FSPath, NormalizeIsLexical) {
    // A ".." removes the component before it without asking the file system, and at the root it
    // has nothing to remove, so "/../../x" gives "/x". Only absolute paths are rewritten: relative
    // ones, "~/x" and the empty string come back as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"//a/./b/", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/var/folders/x/../y", "/var/folders/y"},
        {"/..", "/"},
        {"/../../x", "/x"},
        {"/", "/"},
        {"///", "/"},
        {"/tmp/x", "/tmp/x"}, // Linux has no /private aliases
        {"/Tmp/x", "/Tmp/x"},
        {"relative/../x", "relative/../x"},
        {"~/x", "~/x"},
        {"", ""},
        {"/a/\xff/../b", "/a/b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(FSPath::normalize(in), out) << in;
}

TEST(FSPath, PolicyKeyLowersCaseAndComposes) {
    const std::string composed = "/home/a/Caf\xc3\xa9";    // é as one code point
    const std::string decomposed = "/home/a/Cafe\xcc\x81"; // e + combining acute
    EXPECT_EQ(FSPath::policy(composed), FSPath::policy(decomposed));
    EXPECT_EQ(FSPath::policy(composed), "/home/a/caf\xc3\xa9");
    EXPECT_EQ(FSPath::policy("/HOME/A//b/"), "/home/a/b");
    // Lower case, not case folding: one key for "ABC" and "abc", two for "Straße" and "STRASSE".
    const std::tuple<std::string, std::string, bool> keys[] = {
        {"/x/ABC", "/x/abc", true},
        {"/x/\xc3\x89T\xc3\x89", "/x/e\xcc\x81t\xc3\xa9", true},
        {"/x/Stra\xc3\x9f"
         "e",
         "/x/STRASSE", false},
        {"/x/stra\xc3\x9f"
         "e",
         "/x/strasse", false},
    };
    for (const auto& [a, b, same] : keys) EXPECT_EQ(FSPath::policy(a) == FSPath::policy(b), same) << a << " " << b;
    EXPECT_EQ(FSPath::contains("/x/Stra\xc3\x9f"
                               "e",
                               "/x/STRASSE/f"),
              false);
    // Bytes that are not UTF-8 are kept, so distinct names stay distinct.
    EXPECT_NE(FSPath::policy("/a/\xff"), FSPath::policy("/a/\xfe"));
    // The invalid byte is kept while the valid letter after it is still lowered, so one bad name
    // does not switch off the rest of the key.
    EXPECT_EQ(FSPath::policy("/A/\xff/\xc3\x89"), "/a/\xff/\xc3\xa9");
}

// What a walk does: the key of the folder, extended one name at a time, must be
// the key of the joined path, for every folder spelling and every kind of name.
TEST(FSPath, AppendedPolicyKeyEqualsTheKeyOfTheJoinedPath) {
    // Several folders end in a cut-off UTF-8 sequence, which must not take bytes from the name
    // appended next. Others reduce to "/", where adding a name must not double the separator.
    const std::vector<std::string> folders = {
        "/",
        "/home/U",
        "//home//u//",
        "/home/./u/.",
        "/a/b/../C",
        "/..",
        "/a/..",
        "/Caf\xc3\xa9",
        "/Cafe\xcc\x81",
        "/x/\xff\xfe",
        "/x/caf\xe9",
        "/x/\xe2\x82",
        "/x/\xf0\x9f",
        "/\xc3\x85ngstr\xc3\xb6m",
        "/x/e\xcc",
        "/STRA\xc3\x9f"
        "E",
        "/x/\xe1\xba\x9e",
        "relative/Dir",
        "",
        "~/Docs",
        "/" + std::string(300, 'N') + "\xcc\x81",
    };
    // Names that start with a combining mark or a Hangul vowel would join the letter before them
    // if no separator stood between. Others hold letters with unusual lower-case forms, or invalid
    // bytes such as an encoded surrogate or an overlong slash. Names like "..." and ".git" are
    // ordinary in spite of their dots.
    const std::vector<std::string> names = {
        "file",
        "MiXeD.TXT",
        "Caf\xc3\xa9",
        "Cafe\xcc\x81",
        "\xcc\x81"
        "acute-first",
        "\xcc\xa3\xcc\x81"
        "marks",
        "\xe1\x84\x80\xe1\x85\xa1",
        "\xe1\x85\xa1"
        "jamo",
        "Stra\xc3\x9f"
        "e",
        "\xef\xac\x80",
        "\xe2\x84\xaa"
        "elvin",
        "\xc5\xbf",
        "\xce\xa3\xce\x9f\xce\xa3",
        "\xce\x90",
        "\xff",
        "\x80start",
        "end\xe2\x82",
        "a\xed\xa0\x80"
        "b",
        "\xf4\x90\x80\x80",
        "\xc0\xaf",
        ".hidden",
        "...",
        ".git",
        std::string(255, 'Z'),
        std::string(120, 'e') + "\xcc\x81",
    };
    for (const std::string& folder : folders) {
        for (const std::string& name : names) {
            // Made afresh for each name, because appendPolicy changes the key in place.
            std::string key = FSPath::policy(folder);
            ASSERT_TRUE(FSPath::appendPolicy(key, name)) << folder << " + " << name;
            EXPECT_EQ(key, FSPath::policy(FSPath::join(folder, name))) << folder << " + " << name;
        }
        // Names that change the normal form are left to the full computation.
        for (const char* name : {"", ".", "..", "a/b", "/"}) {
            std::string key = FSPath::policy(folder);
            const std::string before = key;
            // A refusal must leave the key untouched, so that a caller can go on to compute the
            // key from the joined path. None of these names adds exactly one component: ".." takes
            // one away and "a/b" adds two.
            EXPECT_FALSE(FSPath::appendPolicy(key, name)) << folder << " + " << name;
            EXPECT_EQ(key, before);
        }
    }
    // Every code point next to the separator, on both sides: composition,
    // reordering of marks and case folding never reach across it.
    for (char32_t c = 0x80; c <= 0x10FFFF; c += (c < 0x30000 ? 1 : 0x3F)) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string character;
        Unicode::appendUTF8(character, c);
        const std::string folder = "/A" + character;
        // The acute mark can combine with the character before it inside the name, while the copy
        // that ends the folder must stay out of reach.
        const std::string name = character +
                                 "\xcc\x81"
                                 "B" +
                                 character;
        std::string key = FSPath::policy(folder);
        ASSERT_TRUE(FSPath::appendPolicy(key, name));
        ASSERT_EQ(key, FSPath::policy(folder + "/" + name)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(FSPath, ContainmentRules) {
    struct Case {
        const char* parent;
        const char* child;
        bool contains;
        bool exact;
    };
    // The two answers part only where case differs, as in "/Home/a" and "/home/A/b"; composed and
    // decomposed accents match under both rules. Paths are normalised first, so "/home/a/../b" is
    // "/home/b" and lies outside. The root contains even a relative path.
    const Case cases[] = {
        {"/home/a", "/home/a", true, true},     {"/home/a", "/home/a/b", true, true},
        {"/home/a", "/home/ab", false, false},  {"/home/a/", "/home/a/b", true, true},
        {"/Home/a", "/home/A/b", true, false},  {"/home/a/Cafe\xcc\x81", "/home/a/Caf\xc3\xa9/x", true, true},
        {"/", "/anything", true, true},         {"/", "relative", true, true},
        {"/home/a/b", "/home/a", false, false}, {"/home/a", "/home/a/../b", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FSPath::contains(c.parent, c.child), c.contains) << c.parent << " " << c.child;
        EXPECT_EQ(FSPath::containsExact(c.parent, c.child), c.exact) << c.parent << " " << c.child;
    }
}

TEST(FSPath, ContainsOnVolumeFallsBackToCaseOnlyOnCaseInsensitiveVolumes) {
    test::TempDir dir;
    std::string parent = dir.mkdir("Pkg");
    EXPECT_TRUE(FSPath::containsOnVolume(parent, parent + "/x"));
    // The temporary folder's file system compares case (ext4, tmpfs).
    EXPECT_FALSE(FSPath::containsOnVolume(parent, dir / "PKG/x"));
    // "Pkgx" only begins with the same letters, so no rule about case could make it a child.
    EXPECT_FALSE(FSPath::containsOnVolume(parent, dir / "Pkgx"));
    // An unreadable volume gives false.
    EXPECT_FALSE(FSPath::containsOnVolume("/no/such/Folder", "/no/such/folder/x"));
}

TEST(FSPath, JoinParentAndName) {
    EXPECT_EQ(FSPath::join("/", "x"), "/x");
    EXPECT_EQ(FSPath::join("/a", "x"), "/a/x");
    // Trailing and repeated slashes do not count as components. The root is its own parent and its
    // own name, and a single relative name has an empty parent.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/a/b", "/a", "b"}, {"/a/b/", "/a", "b"}, {"/a", "/", "a"},   {"/", "/", "/"},
        {"a", "", "a"},      {"", "", ""},         {"a//b", "a", "b"}, {"//a", "/", "a"},
    };
    for (const auto& [path, parent, name] : cases) {
        EXPECT_EQ(FSPath::parent(path), parent) << path;
        EXPECT_EQ(FSPath::name(path), name) << path;
    }
}

TEST(FSPath, OpenDirectoryNeverFollowsLinks) {
    test::TempDir dir;
    std::string real = dir.mkdir("real/inner");
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    std::string file = dir.write("file");

    auto opened = FSPath::openDirectory(real);
    ASSERT_TRUE(opened.ok());
    auto meta = FileMetadata::of(opened->get());
    ASSERT_TRUE(meta.ok());
    // The identity read through the descriptor must match the one found by path, which shows that
    // the intended folder was opened.
    EXPECT_EQ(meta->identity, FileMetadata::at(real)->identity);
    // Read-only (not O_PATH): it can be listed.
    EXPECT_NE(::fcntl(opened->get(), F_GETFL) & O_ACCMODE, O_PATH);
    EXPECT_TRUE(::fcntl(opened->get(), F_GETFD) & FD_CLOEXEC);

    struct Case {
        std::string path;
        int error;
    };
    // The link leads to an existing folder that does contain "inner", so ELOOP can only be about
    // the link and not about a missing target. Paths that are not absolute are refused with
    // EINVAL.
    const Case failures[] = {
        {dir / "link", ELOOP},       // last component is a link
        {dir / "link/inner", ELOOP}, // a link on the way
        {dir / "file", ENOTDIR},
        {dir / "file/x", ENOTDIR},
        {dir / "missing", ENOENT},
        {"relative/path", EINVAL},
        {"", EINVAL},
    };
    for (const auto& c : failures) {
        // Cleared so that a value left by an earlier call cannot satisfy the errno check below;
        // the code must appear both in the result and in errno.
        errno = 0;
        auto result = FSPath::openDirectory(c.path);
        ASSERT_FALSE(result.ok()) << c.path;
        EXPECT_EQ(result.error(), c.error) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }

    auto root = FSPath::openDirectory("/");
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(FileMetadata::of(root->get())->identity, FileMetadata::at("/")->identity);
    // ".." is resolved lexically, never through the link.
    EXPECT_TRUE(FSPath::openDirectory(dir / "link/../real").ok());
}

TEST(FSPath, OpenDirectoryReportsRefusal) {
    test::TempDir dir;
    std::string locked = dir.mkdir("locked/inner");
    // The mode is taken from the parent, so the inner folder is unreachable although its own mode
    // is unchanged.
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
    // As nobody, the closed folder cannot be searched.
    const int status = test::exitAsNobody([&] {
        auto result = FSPath::openDirectory(locked);
        return !result.ok() && result.error() == EACCES;
    });
    ::chmod((dir / "locked").c_str(), 0700);
    // The mode has been restored by now, so neither the skip nor a failed check leaves the folder
    // closed. Root passes over permission checks, which is why the attempt itself runs as another
    // user.
    if (::getuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    EXPECT_EQ(status, 0);
}

TEST(FSPath, MountedVolumesFromTheMountTable) {
    // A table made by hand keeps the result independent of the machine. The type decides the flag:
    // ext4 and vfat count as local, nfs4 does not. The trailing slash of the second mount point is
    // dropped.
    std::vector<MountEntry> table(3);
    table[0].mountPoint = "/";
    table[0].fsType = "ext4";
    table[1].mountPoint = "/media/u/My Disk/";
    table[1].fsType = "vfat";
    table[2].mountPoint = "/net/Share";
    table[2].fsType = "nfs4";
    auto volumes = FSPath::mountedVolumes(table);
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0], (MountedVolume{"/", true}));
    EXPECT_EQ(volumes[1], (MountedVolume{"/media/u/My Disk", true}));
    EXPECT_EQ(volumes[2], (MountedVolume{"/net/Share", false}));

    auto keys = FSPath::mountPaths(volumes);
    // The stored paths and the path asked about are brought to the same key, so case and a
    // trailing slash do not matter. A folder that merely leads to a mount point is not one.
    EXPECT_TRUE(FSPath::isMount("/media/u/my disk", keys));
    EXPECT_TRUE(FSPath::isMount("/net/share/", keys));
    EXPECT_FALSE(FSPath::isMount("/media/u", keys));

    // The live table includes the root.
    EXPECT_TRUE(FSPath::isMount("/", FSPath::mountPaths()));
}

TEST(FSPath, ResolvedFollowsLinks) {
    test::TempDir dir;
    std::string real = dir.mkdir("real");
    ASSERT_EQ(::symlink(real.c_str(), (dir / "link").c_str()), 0);
    auto resolved = FSPath::resolved(dir / "link");
    ASSERT_TRUE(resolved.has_value());
    // The expected value is resolved too, because the temporary folder may itself be reached
    // through a link.
    EXPECT_EQ(*resolved, *FSPath::resolved(real));
    EXPECT_FALSE(FSPath::resolved(dir / "missing").has_value());
}

TEST(FSPath, VolumeIdentifierOfReachablePaths) {
    test::TempDir dir;
    std::string file = dir.write("f");
    auto ofFile = FSPath::volumeUUID(file);
    auto ofDir = FSPath::volumeUUID(dir.path());
    ASSERT_TRUE(ofFile.has_value());
    // A file and the folder that holds it lie on the same volume here, so they must share one
    // identifier.
    EXPECT_EQ(ofFile, ofDir);
    EXPECT_FALSE(FSPath::volumeUUID(dir / "missing").has_value());
}

} // namespace
} // namespace bw
