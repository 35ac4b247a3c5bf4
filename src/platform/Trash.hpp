#pragma once
// Moving an item to the desktop's Trash, after the freedesktop.org Trash
// specification, and the bookkeeping that putting it back needs.
//
// A move writes the info file whole under a hidden temporary name in info/
// and reserves a name by renaming it to info/NAME.trashinfo only while that
// is free (so no reader of the Trash ever sees a part of it), then renames
// the item into files/NAME with renameat2(RENAME_NOREPLACE) relative
// to the parent folder descriptor the caller holds, so that a folder swapped
// in above that parent after the caller checked it can never redirect the
// move. Nothing is ever copied: an item that cannot be renamed into a Trash on
// its own file system stays where it is.

#include "platform/Date.hpp"
#include "platform/Result.hpp"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace bw {

struct TrashError {
    int code = 0;          // errno of the step that failed
    const char* step = ""; // short tag of that step, such as "rename" or "create-info"

    friend bool operator==(const TrashError& a, const TrashError& b) { return a.code == b.code; }
};

struct TrashedItem {
    std::string path;     // the item's new path: <trash>/files/NAME
    std::string infoPath; // its info file: <trash>/info/NAME.trashinfo
    std::string trash;    // the Trash folder that holds both
};

// A name chosen for an item in a Trash before it moves: files/NAME and
// info/NAME.trashinfo were both free when it was chosen. A move given the
// name and the deletion date (Options::trashName, Options::deletedAt) writes
// exactly `info` into its info file, so that what a move of ours left there
// can be told from a file another program made under the same name.
struct TrashSlot {
    std::string name;     // NAME
    std::string infoPath; // <trash>/info/NAME.trashinfo
    Date deletedAt;       // the deletion date the info file records
    std::string info;     // the info file's whole text
};

struct TrashInfo {
    std::string originalPath; // absolute path the item was trashed from
    std::string deletionDate; // as written: local time, YYYY-MM-DDThh:mm:ss
};

// Exclusive rename between two folders: 0 on success, else -1 with errno.
using TrashRename = std::function<int(int fromDir, const char* fromName, int toDir, const char* toName)>;

struct TrashOptions {
    std::string homeTrash; // empty: TrashDirs::homeTrash()
    uid_t uid = ::getuid();
    WallClock clock = systemWallClock();
    // The mount point (top directory) of the file system of an open folder.
    std::function<Result<std::string, int>(int fd)> mountPointOf; // empty: MountInfo
    TrashRename renameNoReplace;                                  // empty: renameat2
    // The name the move must take (a slot's name); it fails with EEXIST when
    // that name is taken by then. Empty: the first free name.
    std::string trashName;
    // The deletion date the info file records (a slot's). Empty: the clock's.
    std::optional<Date> deletedAt;
};

class Trash {
public:
    using Options = TrashOptions;

    // Moves the entry `name` of the open folder `parentFd` to the Trash of its
    // file system: the home Trash when the item is on the home Trash's file
    // system, else the Trash of the item's volume (made when missing).
    // `originalPath` is the item's absolute path, recorded in the info file.
    // Errors: EINVAL for a bad name or a relative path, EXDEV when the item
    // cannot be renamed into that Trash (never copied), EEXIST when no free
    // name was found, else the errno of the failing step. On failure the item
    // is where it was and no info file of this move is left.
    static Result<TrashedItem, TrashError> moveToTrash(int parentFd, const std::string& name,
                                                       const std::string& originalPath, const Options& options = {});

    // The name a move of the same item would take now: the Trash it would go
    // to (made when missing, as the move makes it) and the first candidate
    // name free in both its files/ and info/ folders, with the info file's
    // text for `originalPath` and the clock's date. Nothing is reserved:
    // pass the name and the date as Options::trashName and
    // Options::deletedAt so that the move takes exactly that name and
    // writes exactly that text. Errors as for moveToTrash.
    static Result<TrashSlot, TrashError> freeSlot(int parentFd, const std::string& name,
                                                  const std::string& originalPath, const Options& options = {});

    // Removes the info file `infoPath` (<trash>/info/NAME.trashinfo) that a
    // move of the item at `originalPath` made when that move never reached
    // its rename: only a regular file with one link whose Path= names exactly that item
    // and, with `expectedText`, that holds exactly that text; and only while
    // <trash>/files/NAME does not exist, unlinked relative to the info
    // folder. True when it was removed; false when there is nothing to
    // remove (no such file, another file, its item is there, or a path that
    // is no info file of a Trash). Errors are errno values of the folders or
    // the file that could not be read.
    static Result<bool, int> removeStrayInfo(const std::string& infoPath, const std::string& originalPath,
                                             const std::optional<std::string>& expectedText = std::nullopt);

    // Removes from the info/ folder of the Trash folder `trash` what moves
    // killed before their info file got its name left there: the temporary
    // files of that info file (by their name), when they are regular files
    // with no other name, owned by this user and last changed before
    // `before`. Nothing else is touched; a missing folder holds none.
    // Answers how many were removed; errors are errno values.
    static Result<std::size_t, int> removeLeftovers(const std::string& trash, const struct timespec& before);

    // The info file of an item in a Trash's files/ folder ("" when `trashedPath`
    // is not of the form <trash>/files/NAME).
    static std::string infoPathFor(const std::string& trashedPath);

    // Reads the info file of an item in a Trash's files/ folder. A relative
    // Path= is resolved against the Trash's top directory. Errors are errno
    // values; EBADMSG for a file that is not a valid trash info.
    static Result<TrashInfo, int> readInfo(const std::string& trashedPath);

    // Removes the info file of an item after it was put back. A missing info
    // file is no error.
    static Result<void, int> removeInfo(const std::string& trashedPath);

    // Parses the text of a .trashinfo file (Path= still relative when written so).
    static Result<TrashInfo, int> parseInfo(std::string_view text);

    // Percent-encoding of a path for Path= (every byte but unreserved
    // characters and "/" as %XX), and its inverse (nothing on a bad escape).
    static std::string encodePath(std::string_view path);
    static Result<std::string, int> decodePath(std::string_view encoded);
};

} // namespace bw
