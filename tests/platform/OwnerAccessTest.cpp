// The access shortcut against the kernel: over a table of real entries, every
// grant the shortcut decides must be one faccessat gives too, and the entries
// the user owns with owner bits that grant must be decided without asking.
// Root passes every check the kernel makes, so the table also runs in a child
// that has become nobody, over entries made for nobody.

#include "platform/OwnerAccess.hpp"

#include "platform/UniqueFd.hpp"
#include "support/AsNobody.hpp"
#include "support/PrivateMount.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

constexpr std::uint32_t nobody = 65534;
constexpr std::uint32_t stranger = 4242; // owns what the caller does not

enum class Kind { file, folder, link };
enum class Extra { none, aclNamesCaller, aclOwnerWithoutRights, immutable, appendOnly };

struct Row {
    const char* name;
    Kind kind;
    mode_t mode;
    bool callerOwns;
    bool callerGroup; // the caller's group owns it (else the stranger's)
    Extra extra;
    bool certain; // the shortcut decides a grant without asking
};

const std::vector<Row>& table() {
    static const std::vector<Row> rows = {
        {"owner-rw", Kind::file, 0600, true, true, Extra::none, true},
        {"owner-r", Kind::file, 0400, true, true, Extra::none, true},
        {"owner-no-bits-others-read", Kind::file, 0044, true, true, Extra::none, false},
        {"owner-write-only", Kind::file, 0244, true, true, Extra::none, false},
        {"owner-folder-rwx", Kind::folder, 0700, true, true, Extra::none, true},
        {"owner-folder-no-search", Kind::folder, 0600, true, true, Extra::none, false},
        {"owner-link", Kind::link, 0777, true, true, Extra::none, false},
        {"group-only", Kind::file, 0040, false, true, Extra::none, false},
        {"stranger-world-readable", Kind::file, 0644, false, false, Extra::none, false},
        {"stranger-folder-world", Kind::folder, 0755, false, false, Extra::none, false},
        {"acl-names-caller", Kind::file, 0600, false, false, Extra::aclNamesCaller, false},
        {"acl-owner-without-rights", Kind::file, 0600, true, true, Extra::aclOwnerWithoutRights, true},
        {"immutable", Kind::file, 0600, true, true, Extra::immutable, false},
        {"append-only", Kind::file, 0600, true, true, Extra::appendOnly, false},
    };
    return rows;
}

// system.posix_acl_access in the kernel's form: version 2, then (tag, perm, id)
// entries sorted by tag.
std::vector<char> aclValue(const std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>>& entries) {
    std::vector<char> out;
    auto put = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    for (auto [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return out;
}

constexpr std::uint16_t userObj = 0x01, namedUser = 0x02, groupObj = 0x04, mask = 0x10, other = 0x20;
constexpr std::uint32_t noID = 0xffffffff;

// Sets a file flag (a negative `flag` clears immutable and append-only);
// false with the reason in `why` when it cannot.
bool setFlag(const std::string& path, int flag, std::string& why) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    int flags = 0;
    if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) {
        why = std::string("file flags cannot be read: ") + std::strerror(errno);
        return false;
    }
    flags = flag < 0 ? flags & ~(FS_IMMUTABLE_FL | FS_APPEND_FL) : flags | flag;
    if (::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0) {
        why = std::string("the file system or this user cannot set the flag: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// The table's entries in `folder` for a caller (uid, gid), made by `build`.
// Rows that cannot be made here are left out, each with its reason in
// `skipped`.
class Table {
public:
    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    void build(const std::string& folder, std::uint32_t uid, std::uint32_t gid) {
        const bool root = ::geteuid() == 0;
        for (const Row& row : table()) {
            const std::string path = folder + "/" + row.name;
            if (!row.callerOwns && !root) {
                skipped_ << row.name << ": making another user's entry needs root\n";
                continue;
            }
            if (row.kind == Kind::folder) {
                ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
            } else if (row.kind == Kind::link) {
                ASSERT_EQ(::symlink("owner-rw", path.c_str()), 0) << path;
            } else {
                UniqueFd fd(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
                ASSERT_TRUE(fd.valid()) << path;
            }
            if (root) {
                ASSERT_EQ(::lchown(path.c_str(), row.callerOwns ? uid : stranger, row.callerGroup ? gid : stranger), 0);
            }
            if (row.kind != Kind::link) {
                ASSERT_EQ(::chmod(path.c_str(), row.mode), 0) << path;
            }
            std::string why;
            if (!makeExtra(row, path, uid, why)) {
                skipped_ << row.name << ": " << why << "\n";
                ::unlink(path.c_str());
                continue;
            }
            rows_.push_back(&row);
        }
    }
    ~Table() {
        std::string ignored;
        for (const std::string& path : flagged_) setFlag(path, -1, ignored);
    }

    const std::vector<const Row*>& rows() const { return rows_; }
    std::string skipped() const { return skipped_.str(); }

    // Disagreements of the shortcut with the kernel for the calling process,
    // one line each; empty when all agree. With `possible`, the rows marked
    // certain must be decided by the shortcut.
    std::string check(const std::string& folder, bool expectPossible) const {
        std::ostringstream out;
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return "cannot open " + folder + "\n";
        const OwnerAccess access = OwnerAccess::forVolumeOf(dir.get());
        if (access.possible() != expectPossible) {
            out << "shortcut " << (access.possible() ? "possible" : "impossible") << " on " << folder << "\n";
        }
        for (const Row* row : rows_) {
            auto status = FileStatus::at(dir.get(), row->name);
            if (!status) {
                out << row->name << ": no status\n";
                continue;
            }
            const int mode = row->kind == Kind::folder ? (R_OK | X_OK) : R_OK;
            const bool kernel = ::faccessat(dir.get(), row->name, mode, AT_SYMLINK_NOFOLLOW) == 0;
            const bool granted = access.granted(*status);
            if (granted && !kernel) out << row->name << ": shortcut grants, the kernel refuses\n";
            if (expectPossible && granted != row->certain) {
                out << row->name << ": shortcut " << (granted ? "decides" : "asks") << ", expected "
                    << (row->certain ? "decides" : "asks") << "\n";
            }
        }
        return out.str();
    }

private:
    bool makeExtra(const Row& row, const std::string& path, std::uint32_t uid, std::string& why) {
        std::vector<char> acl;
        switch (row.extra) {
        case Extra::none: return true;
        case Extra::immutable:
        case Extra::appendOnly:
            if (!setFlag(path, row.extra == Extra::immutable ? FS_IMMUTABLE_FL : FS_APPEND_FL, why)) return false;
            flagged_.push_back(path);
            return true;
        case Extra::aclNamesCaller:
            acl = aclValue(
                {{userObj, 6, noID}, {namedUser, 4, uid}, {groupObj, 0, noID}, {mask, 4, noID}, {other, 0, noID}});
            break;
        case Extra::aclOwnerWithoutRights:
            acl = aclValue(
                {{userObj, 6, noID}, {namedUser, 0, uid}, {groupObj, 0, noID}, {mask, 0, noID}, {other, 0, noID}});
            break;
        }
        if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
            why = std::string("no POSIX ACLs here: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    std::vector<const Row*> rows_;
    std::vector<std::string> flagged_;
    std::ostringstream skipped_;
};

// Whether the temporary folder's volume can take the shortcut at all (a
// local file system with the kernel's generic check, no judging security
// module); the rows marked certain are expected only there.
bool shortcutPossible(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() && OwnerAccess::forVolumeOf(dir.get()).possible();
}

TEST(OwnerAccess, AgreesWithTheKernelForTheCallerAndForNobody) {
    test::TempDir temp;
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    const std::string mine = temp.mkdir("mine");
    const bool possible = shortcutPossible(mine);
    if (!possible) std::printf("the temporary folder's volume never takes the shortcut; agreement only\n");

    Table table;
    ASSERT_NO_FATAL_FAILURE(table.build(mine, ::getuid(), ::getgid()));
    if (!table.skipped().empty()) std::printf("rows left out:\n%s", table.skipped().c_str());
    EXPECT_EQ(table.check(mine, possible), "");

    if (::geteuid() != 0) GTEST_SKIP() << "switching to nobody needs root";
    const std::string theirs = temp.mkdir("nobody");
    ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
    Table forNobody;
    ASSERT_NO_FATAL_FAILURE(forNobody.build(theirs, nobody, nobody));
    // The child reports through a pipe what disagreed.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    int status = test::exitAsNobody([&] {
        std::string found = forNobody.check(theirs, possible);
        return ::write(writeEnd.get(), found.data(), found.size()) == static_cast<ssize_t>(found.size()) &&
               found.empty();
    });
    writeEnd.reset();
    char buffer[4096];
    ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    const std::string disagreements = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    EXPECT_EQ(status, 0) << disagreements;
}

// A read-only bind mount of the same folder: the shortcut steps aside and
// the kernel answers every question, for root and for nobody.
TEST(OwnerAccess, StepsAsideOnAReadOnlyMount) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    test::TempDir temp;
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    const std::string source = temp.mkdir("source");
    const std::string at = temp.mkdir("bound");
    ASSERT_EQ(::chmod(source.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(at.c_str(), 0755), 0);
    Table forNobody;
    ASSERT_NO_FATAL_FAILURE(forNobody.build(source, nobody, nobody));
    std::string why;
    auto mount = test::PrivateMount::bind(source, at, true, why);
    if (!mount) GTEST_SKIP() << why;

    EXPECT_EQ(forNobody.check(at, false), "");
    EXPECT_EQ(test::exitAsNobody([&] { return forNobody.check(at, false).empty(); }), 0);
    // The same entries through the writable path are decided again.
    if (shortcutPossible(source)) {
        EXPECT_EQ(test::exitAsNobody([&] { return forNobody.check(source, true).empty(); }), 0);
    }
}

} // namespace
} // namespace bw
