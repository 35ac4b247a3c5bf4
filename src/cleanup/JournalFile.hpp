#pragma once
// The journal file `journal.jsonl` at the level of lines: safe opening (no
// symbolic link anywhere on the path, a folder and a file only the user can
// reach, a file with one link), a shared flock for every replay and an
// exclusive one for every append, a durable append that first cuts off a torn
// last line and is taken back when it fails. FileJournal codes the events.

#include "platform/Result.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace bw {

// The calls an append makes on the file, replaceable by tests.
struct JournalFileCalls {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write; // empty: write(2)
    std::function<int(int fd)> fsync;                                         // empty: fsync(2)
};

struct JournalFileError {
    enum class Kind : std::uint8_t {
        unavailable, // opening, checking, locking, seeking, the tail, truncating, writing or syncing failed
        readFailed,  // reading a chunk of the file failed (code: errno)
        stopped,     // the caller's line function asked to stop
    };
    Kind kind = Kind::unavailable;
    int code = 0;

    friend bool operator==(const JournalFileError&, const JournalFileError&) = default;
};

class JournalFile {
public:
    static constexpr std::string_view fileName = "journal.jsonl";
    static constexpr std::size_t chunkSize = 64 * 1024;
    // A line longer than this fails the replay as readFailed(EFBIG): journal
    // lines are written by this program and are far shorter.
    static constexpr std::size_t lineLimit = 64u << 20;

    explicit JournalFile(std::string directory, JournalFileCalls calls = {});

    const std::string& directory() const { return directory_; }
    std::string path() const;

    // Calls `line` with every complete, non-empty line in file order (without
    // its line feed) under a shared lock. A last line without its line feed
    // is a torn write and is not passed on. `line` answers false to stop the
    // replay, which then fails with `stopped`. A missing folder or file is
    // an empty journal.
    Result<void, JournalFileError> replayLines(const std::function<bool(std::string_view)>& line) const;

    // Appends `line` (which must not hold a line feed) and a line feed under an
    // exclusive lock and returns once both are on disk. Makes the folder (one
    // level, mode 0700) and the file (0600) when missing. On failure the file
    // is as it was before the write.
    Result<void, JournalFileError> appendLine(std::string_view line) const;

private:
    std::string directory_;
    JournalFileCalls calls_;
};

} // namespace bw
