/*
 * Replaces a file by renaming a finished temporary over it, and reads files back under a size
 * limit. replace creates the temporary beside the target; commit fills, closes and renames it, and
 * unlinks it if a step up to the rename fails. A process that dies in between leaves the temporary
 * behind, and removeLeftovers finds it by its name, so temporaryTemplate and isTemporaryOf must
 * change together. Errors travel back as errno values, in some functions paired with the step that
 * failed.
 */
#include "platform/AtomicFile.hpp"

#include "platform/BoundedRead.hpp"
#include "platform/DirectoryReader.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/WriteAll.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw::AtomicFile {
Result<std::optional<std::string>, int> read(const std::string& path, std::size_t limit) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; readOpened then
    // refuses anything but a regular file.
    UniqueFd fd(retryOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        // A missing file, or a parent that is not a folder, is an empty result and not an error.
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
        return fail(errno);
    }
    auto text = readOpened(fd.get(), limit);
    if (!text) return fail(text.error().code);
    return std::optional<std::string>(std::move(*text));
}

Result<std::string, ReadError> readOpened(int fd, std::size_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(ReadError{ReadError::Step::status, errno});
    if (!S_ISREG(st.st_mode)) return fail(ReadError{ReadError::Step::shape, S_ISDIR(st.st_mode) ? EISDIR : EINVAL});
    if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(ReadError{ReadError::Step::shape, EFBIG});
    // The file can grow after fstat, so one byte above the limit is asked for: with a limit of 10,
    // an 11-byte result shows that the file is too large.
    auto text = BoundedRead::fromDescriptor(fd, limit + 1);
    if (!text) return fail(ReadError{ReadError::Step::read, text.error()});
    if (text->size() > limit) return fail(ReadError{ReadError::Step::shape, EFBIG});
    return std::move(*text);
}

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Result<void, int> makeFolders(const std::string& folder, mode_t mode) {
    if (folder.empty()) return fail(ENOENT);
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Each round ends one part further: "/a/b" makes "/a", then "/a/b". Starting at pos + 1
        // skips a leading slash.
        pos = folder.find('/', pos + 1);
        std::string part = folder.substr(0, pos);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return fail(errno);
    }
    // EEXIST above also covers a plain file of that name, so the final path is checked to be a
    // folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return fail(errno);
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    return {};
}

// Waits until the exclusive lock is free. The lock belongs to the returned descriptor, so the
// caller must keep that open for as long as it needs the lock.
Result<UniqueFd, int> lockFolder(const std::string& folder) {
    UniqueFd fd(retryOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(errno);
    if (retryEINTR([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) return fail(errno);
    return fd;
}

namespace {

// The last part of a path.
std::string_view baseOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

// The temporary stays in the target's folder, since rename cannot cross file systems. For "/x/a"
// the result is "/x/.a", the mark and six X that mkostemp overwrites.
std::string temporaryTemplate(const std::string& path) {
    const std::string_view base = baseOf(path);
    std::string name = path.substr(0, path.size() - base.size());
    name += '.';
    name += base;
    name += temporaryMark;
    name += "XXXXXX";
    return name;
}

Result<void, int> replace(const std::string& path, const std::string& contents, mode_t mode, Sync sync) {
    std::string temporary = temporaryTemplate(path);
    UniqueFd fd(retryEINTR([&] { return ::mkostemp(temporary.data(), O_CLOEXEC); }));
    if (!fd) return fail(errno);
    // mkostemp creates the file for its owner only; fchmod sets the exact mode, which the umask
    // does not reduce.
    if (::fchmod(fd.get(), mode) != 0) {
        // Saved first, because unlink may change errno.
        int error = errno;
        ::unlink(temporary.c_str());
        return fail(error);
    }
    auto committed = commit(std::move(fd), temporary, path, contents, sync);
    if (!committed) return fail(committed.error().code);
    return {};
}

Result<std::string, int> linkAside(const std::string& path, std::string_view suffix, int names) {
    for (int n = 1; n <= names; ++n) {
        std::string name = path + std::string(suffix);
        if (n > 1) name += "-" + std::to_string(n);
        // linkat fails with EEXIST instead of replacing a file, so a taken name leads to the next:
        // with suffix ".old", "f.old", then "f.old-2", up to `names` tries.
        if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), 0) == 0) return name;
        if (errno != EEXIST) return fail(errno);
    }
    return fail(EEXIST);
}

namespace {

// Whether `name` is the name of a temporary file of `base` as mkstemp fills
// in temporaryTemplate: a dot, `base`, the mark and six ASCII letters or digits.
bool isTemporaryOf(std::string_view name, std::string_view base) {
    constexpr std::size_t random = 6;
    // The exact length is checked first, which keeps each substr below in range.
    if (name.size() != 1 + base.size() + temporaryMark.size() + random) return false;
    if (name.front() != '.' || name.substr(1, base.size()) != base) return false;
    if (name.substr(1 + base.size(), temporaryMark.size()) != temporaryMark) return false;
    for (const char c : name.substr(name.size() - random)) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) return false;
    }
    return true;
}

bool before(const struct timespec& a, const struct timespec& b) {
    // Strictly earlier: a file stamped at the very instant of startedAt is not before it and
    // stays.
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

Result<std::size_t, int> removeLeftovers(const std::string& path, const struct timespec& startedAt,
                                         std::size_t entryLimit) {
    const std::string_view base = baseOf(path);
    // A path ending in a slash has no last part to match.
    if (base.empty()) return fail(EINVAL);
    UniqueFd folder(retryOpen(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return fail(errno);
    return removeLeftoversAt(folder.get(), base, startedAt, entryLimit);
}

Result<std::size_t, int> removeLeftoversAt(int folder, std::string_view base, const struct timespec& startedAt,
                                           std::size_t entryLimit) {
    if (base.empty()) return fail(EINVAL);
    DirectoryBuffer buffer;
    DirectoryReader reader(folder, buffer);
    const uid_t me = ::geteuid();
    std::size_t removed = 0;
    int firstError = 0;
    // The limit counts every entry read, not just matches, so a large folder may be searched only
    // in part.
    for (std::size_t seen = 0; seen < entryLimit; ++seen) {
        auto entry = reader.next();
        if (!entry) return fail(entry.error());
        if (!*entry) break;
        const auto& e = **entry;
        if (!isTemporaryOf(e.name, base)) continue;
        struct stat st {};
        if (::fstatat(folder, e.cName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // ENOENT means the entry is already gone, which is the wanted outcome. Of other errors
            // the first is kept and the loop goes on, so a failure may be returned although some
            // files were removed.
            if (errno != ENOENT && firstError == 0) firstError = errno;
            continue;
        }
        // A file of the mark with a second name is not a temporary file that
        // a writer of ours made and nobody renamed: it stays.
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != me || !before(st.st_mtim, startedAt)) continue;
        // unlinkat removes the entry itself, whatever took its place since.
        if (::unlinkat(folder, e.cName, 0) != 0) {
            if (errno != ENOENT && firstError == 0) firstError = errno;
            continue;
        }
        ++removed;
    }
    if (firstError != 0) return fail(firstError);
    return removed;
}

Result<void, CommitError> commit(UniqueFd fd, const std::string& temporary, const std::string& path,
                                 std::string_view contents, Sync sync) {
    using Step = CommitError::Step;
    // Callers pass errno as an argument, so it is read before unlink can change it.
    auto abandon = [&temporary](Step step, int error) -> Result<void, CommitError> {
        ::unlink(temporary.c_str());
        return fail(CommitError{step, error});
    };
    if (!writeAll(fd.get(), contents)) return abandon(Step::write, errno);
    // The contents are synced before the rename, so that after a crash the path does not name a
    // file whose data never reached the disk.
    if (sync == Sync::durable && retryFsync(fd.get()) != 0) return abandon(Step::sync, errno);
    // release gives up ownership, so the descriptor is not closed a second time.
    if (closeSafely(fd.release()) != 0) return abandon(Step::sync, errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(Step::rename, errno);
    if (sync == Sync::none) return {};
    // Syncing the folder makes the rename itself durable. A failure from here on leaves the new
    // contents in place under `path`, and there is no temporary left to unlink.
    UniqueFd dir(retryOpen(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail(CommitError{Step::syncFolder, errno});
    if (retryFsync(dir.get()) != 0) return fail(CommitError{Step::syncFolder, errno});
    return {};
}

} // namespace bw::AtomicFile
