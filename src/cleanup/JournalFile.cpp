/*
 * Reads and appends newline-terminated records in one private file. Both paths go through
 * openJournal, which checks the folder and the file on their open descriptors, and then take a
 * flock held until the descriptor closes. A replay rebuilds lines from fixed-size chunks and hands
 * them to the caller. An append finds the end of the last complete line, truncates there, writes
 * and syncs, and truncates again if either step fails.
 */
#include "cleanup/JournalFile.hpp"

#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/UniqueFd.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

using Kind = JournalFileError::Kind;

// The default argument reads errno at the call, so a bare unavailable() has to follow the failed
// call directly, before anything else can change errno.
Failure<JournalFileError> unavailable(int code = errno) { return fail(JournalFileError{Kind::unavailable, code}); }

constexpr std::size_t tailBlock = 4096;

// Whether a snapshot may hold the journal: owned by the real user, with no
// permission bit for group or others.
bool privateToUser(const FileMetadata& m) { return m.uid == ::getuid() && (m.mode & 077) == 0; }

} // namespace

JournalFile::JournalFile(std::string directory, JournalFileCalls calls)
    : directory_(std::move(directory)), calls_(std::move(calls)) {
    if (!calls_.write)
        calls_.write = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
    if (!calls_.fsync) calls_.fsync = [](int fd) { return ::fsync(fd); };
}

std::string JournalFile::path() const { return FSPath::join(directory_, fileName); }

namespace {

// Opens the journal for an append (`write`) or a replay. An invalid
// descriptor means there is no journal to read.
Result<UniqueFd, JournalFileError> openJournal(const std::string& directory, bool write,
                                               const std::function<int(int)>& syncCall) {
    auto sync = [&](int fd) { return retryEINTR([&] { return syncCall(fd); }); };
    auto folder = FSPath::openDirectory(directory);
    if (!folder) {
        // Only ENOENT means that the folder is missing; any other error is a failure even for a
        // replay, so an unreadable journal is not taken for an empty one.
        if (folder.error() != ENOENT) return unavailable(folder.error());
        if (!write) return UniqueFd();
        // Make the support folder itself, never its ancestors.
        auto parent = FSPath::openDirectory(FSPath::parent(directory));
        if (!parent) return unavailable(parent.error());
        std::string name = FSPath::name(directory);
        // EEXIST is accepted because another process may have made the folder since the first
        // attempt. It is opened again and passes the same checks below.
        if (::mkdirat(parent->get(), name.c_str(), 0700) != 0 && errno != EEXIST) return unavailable();
        // Syncing the parent makes the new folder's own entry durable; without it a crash could
        // lose the folder along with a synced journal.
        if (sync(parent->get()) != 0) return unavailable();
        folder = FSPath::openDirectory(directory);
        if (!folder) return unavailable(folder.error());
    }
    auto folderMeta = FileMetadata::of(folder->get());
    if (!folderMeta) return unavailable(folderMeta.error());
    // Mode 0700 & 077 gives 0 and passes; 0750 & 077 gives 050 and is refused.
    if (!privateToUser(*folderMeta)) return unavailable(EPERM);

    int flags = write ? (O_RDWR | O_APPEND | O_CREAT) : O_RDONLY;
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file check then refuses.
    // O_NOFOLLOW makes a symbolic link under the journal's name fail.
    const int raw = retryOpenat(folder->get(), std::string(JournalFile::fileName).c_str(),
                                flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (raw < 0) {
        if (errno == ENOENT && !write) return UniqueFd();
        return unavailable();
    }
    UniqueFd file(raw);
    auto meta = FileMetadata::of(file.get());
    if (!meta) return unavailable(meta.error());
    if (!meta->isRegular() || meta->links != 1 || !privateToUser(*meta)) return unavailable(EPERM);
    // A newly made file's folder entry must be durable too.
    if (write && sync(folder->get()) != 0) return unavailable();
    return file;
}

} // namespace

Result<void, JournalFileError> JournalFile::replayLines(const std::function<bool(std::string_view)>& line) const {
    auto opened = openJournal(directory_, false, calls_.fsync);
    if (!opened) return fail(opened.error());
    UniqueFd file = std::move(*opened);
    if (!file) return {};
    if (retryEINTR([&] { return ::flock(file.get(), LOCK_SH); }) != 0) return unavailable();

    std::vector<char> chunk(chunkSize);
    // Holds the start of a line that runs past its chunk. With chunks "ab" and "c\nd", it holds
    // "ab", the caller gets "abc", and "d" is kept for the next chunk.
    std::string pending;
    for (;;) {
        const ssize_t got = retryRead(file.get(), chunk.data(), chunk.size());
        if (got < 0) return fail(JournalFileError{Kind::readFailed, errno});
        if (got == 0) break;
        std::string_view data(chunk.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t lf = data.find('\n'); lf != std::string_view::npos; lf = data.find('\n', start)) {
            std::string_view piece = data.substr(start, lf - start);
            start = lf + 1;
            // A line lying within one chunk is passed without copying. Either way the view points
            // into a buffer that is reused, so it is valid only during the callback.
            std::string_view whole = piece;
            if (!pending.empty()) {
                if (pending.size() + piece.size() > lineLimit) return fail(JournalFileError{Kind::readFailed, EFBIG});
                pending.append(piece);
                whole = pending;
            }
            if (!whole.empty() && !line(whole)) return fail(JournalFileError{Kind::stopped, 0});
            pending.clear();
        }
        // Checked before the bytes are added, so a file without line feeds cannot grow the buffer
        // past the limit.
        if (pending.size() + (data.size() - start) > lineLimit) return fail(JournalFileError{Kind::readFailed, EFBIG});
        pending.append(data.substr(start));
    }
    // Bytes after the last line feed are a torn line; the next append cuts them off.
    return {};
}

Result<void, JournalFileError> JournalFile::appendLine(std::string_view line) const {
    // An embedded line feed would make one record read back as two lines.
    if (line.find('\n') != std::string_view::npos) return unavailable(EINVAL);
    std::string record;
    record.reserve(line.size() + 1);
    record.append(line);
    record.push_back('\n');

    auto opened = openJournal(directory_, true, calls_.fsync);
    if (!opened) return fail(opened.error());
    UniqueFd file = std::move(*opened);
    int fd = file.get();
    if (retryEINTR([&] { return ::flock(fd, LOCK_EX); }) != 0) return unavailable();

    // Measured under the exclusive lock, so no other append that takes the lock can move the end
    // between this and the write.
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return unavailable();

    // Cut point: just after the last line feed, 0 when there is none.
    off_t cut = 0;
    char block[tailBlock];
    // Searches backwards a block at a time. With 5000 bytes, the first pass reads 904 to 5000 and
    // the second, if needed, 0 to 904.
    for (off_t pos = end; pos > 0;) {
        off_t from = std::max<off_t>(0, pos - static_cast<off_t>(tailBlock));
        std::size_t want = static_cast<std::size_t>(pos - from);
        std::size_t have = 0;
        while (have < want) {
            const ssize_t got = retryPread(fd, block + have, want - have, from + static_cast<off_t>(have));
            // Zero bytes here means the file is now shorter than measured, reported as EIO because
            // read sets no errno for it.
            if (got <= 0) return unavailable(got < 0 ? errno : EIO);
            have += static_cast<std::size_t>(got);
        }
        std::string_view view(block, want);
        auto lf = view.rfind('\n');
        if (lf != std::string_view::npos) {
            cut = from + static_cast<off_t>(lf) + 1;
            break;
        }
        pos = from;
    }
    // For "a\nbc" the end is 4 and the cut is 2, so "bc" goes; otherwise the new record would be
    // joined to it as one line.
    if (cut != end) {
        const int rc = retryEINTR([&] { return ::ftruncate(fd, cut); });
        if (rc != 0) return unavailable();
    }

    auto syncFile = [&] { return retryEINTR([&] { return calls_.fsync(fd); }) == 0; };
    bool written = true;
    int code = 0;
    std::string_view rest = record;
    // write may accept only part of the data, so the loop continues with the remainder; O_APPEND
    // puts each piece at the end of the file.
    while (!rest.empty()) {
        const ssize_t n = retryEINTR([&] { return calls_.write(fd, rest.data(), rest.size()); });
        if (n <= 0) {
            written = false;
            code = n < 0 ? errno : EIO;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (written && !syncFile()) {
        written = false;
        code = errno;
    }
    // The truncation goes back to the cut, not the old end, so a torn line removed above stays
    // removed. The error code was saved earlier because these calls may overwrite errno.
    if (!written) {
        // Take the append back; what this costs cannot be reported better
        // than the failure itself.
        retryEINTR([&] { return ::ftruncate(fd, cut); });
        syncFile();
        return unavailable(code);
    }
    return {};
}

} // namespace bw
