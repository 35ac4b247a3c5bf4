#pragma once
// Small files that are replaced whole: a bounded read, an atomic replacement
// (temporary file in the same folder, fsync, rename, fsync of the folder) and
// an exclusive lock on the folder that serialises writers across processes.
// Errors are errno values.

#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace bw::AtomicFile {

// The whole file, or nothing when it does not exist (ENOENT, or ENOTDIR for a
// file on the way). A file larger than `limit` bytes fails with EFBIG.
Result<std::optional<std::string>, int> read(const std::string& path, std::size_t limit);

// Why reading an open file failed: its status could not be taken, it is not
// a regular file (EISDIR or EINVAL) or larger than the limit (EFBIG), or
// reading failed (the errno).
struct ReadError {
    enum class Step { status, shape, read } step;
    int code;
};

// The whole contents of an open regular file of at most `limit` bytes.
Result<std::string, ReadError> readOpened(int fd, std::size_t limit);

// The folder part of a path: "." for a bare name, "/" for a file at the root.
std::string folderOf(const std::string& path);

// Creates the folder and its missing parents with the given mode.
Result<void, int> makeFolders(const std::string& folder, mode_t mode);

// Holds an exclusive flock(2) on `folder` until the returned descriptor is
// released. Waits for other holders (EINTR is retried).
Result<UniqueFd, int> lockFolder(const std::string& folder);

// Whether a replacement is made to last a crash of the system (the new file
// and its folder synced), or only to be seen whole while the system runs (a
// file that speaks of the running process only).
enum class Sync { durable, none };

// Replaces `path` with `contents` so that readers see either the old or the
// new file, never a part: the new bytes go to a temporary file in the same
// folder, which is synced, renamed over `path`, and the folder synced (no
// syncs with Sync::none). On failure the temporary file is removed and `path`
// is left as it was.
Result<void, int> replace(const std::string& path, const std::string& contents, mode_t mode, Sync sync = Sync::durable);

// Gives the file at `path` a second name beside it, `path` + `suffix`, or
// when that is taken `path` + `suffix` + "-2", "-3" … up to "-" + `names`,
// never replacing an existing entry (link(2), so the bytes are not copied and
// a link at `path` is not followed). Answers the name given; fails with the
// errno, EEXIST when every name is taken.
Result<std::string, int> linkAside(const std::string& path, std::string_view suffix, int names = 100);

// The mark of replace()'s temporary files: the file's name behind a dot
// (hidden, as a person's copy is not), then this word and six letters or
// digits, so "defaults.json" is replaced through ".defaults.json.bwtmp-a1B2c3".
// A name a person gives a copy ("defaults.json.backup", "defaults.json.old123")
// never has it.
inline constexpr std::string_view temporaryMark = ".bwtmp-";

// The mkstemp(3) template of replace()'s temporary file for `path`: in the
// same folder, the mark's six random characters still "XXXXXX".
std::string temporaryTemplate(const std::string& path);

// Removes what replace(path, ...) left behind when its process died between
// making its temporary file and renaming it: entries of the folder of `path`
// named exactly like such a temporary file of `path` (with the mark above),
// that are regular files with no other name (a link is never followed, only
// passed over) owned by this user and last changed before `before`. Nothing
// else in the folder is touched. The caller
// holds lockFolder on the folder, so that no running replacement loses its
// file. At most `entryLimit` entries are read. Answers how many were removed;
// fails with the errno when the folder cannot be listed or a removal failed
// (the others are still removed).
Result<std::size_t, int> removeLeftovers(const std::string& path, const struct timespec& before,
                                         std::size_t entryLimit = 10'000);

// The same for the open folder `folder` and the file name `base`: removes the
// entries named like temporaryTemplate(base) fills it in that are regular
// files with one link, owned by this user and last changed before `before`.
Result<std::size_t, int> removeLeftoversAt(int folder, std::string_view base, const struct timespec& before,
                                           std::size_t entryLimit = 10'000);

// The step of a commit that failed, with its errno.
struct CommitError {
    enum class Step { write, sync, rename, syncFolder } step;
    int code;
};

// The second half of a replacement, for callers that create the temporary
// file themselves: writes `contents` to `fd` (open on `temporary`, in the
// same folder as `path`), syncs it, renames it over `path` and syncs the
// folder. A failure before the rename removes the temporary file and leaves
// `path` as it was; the descriptor is closed on every path.
Result<void, CommitError> commit(UniqueFd fd, const std::string& temporary, const std::string& path,
                                 std::string_view contents, Sync sync = Sync::durable);

} // namespace bw::AtomicFile
