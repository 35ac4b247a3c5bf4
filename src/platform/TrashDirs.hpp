#pragma once
// Where the desktop's Trash lives, after the freedesktop.org Trash
// specification. A Trash folder holds `files/` (the trashed items) and
// `info/` (one NAME.trashinfo per item). The home Trash serves every file on
// the file system of the home Trash; a file on another volume goes to that
// volume's Trash, below its mount point (the "top directory").

#include <string>
#include <sys/types.h>
#include <vector>

namespace bw::TrashDirs {

// The home Trash folder: $XDG_DATA_HOME/Trash when XDG_DATA_HOME is an absolute
// path, else <home>/.local/share/Trash, the home folder being $HOME or, when
// that is unset or empty, the password database's entry for the real user.
// Empty when no home folder can be found.
std::string homeTrash();

// The same rule for a given home folder and XDG_DATA_HOME value (null: unset).
std::string homeTrash(const std::string& home, const char* xdgDataHome);

// The items and the info files of a Trash folder.
std::string filesDir(const std::string& trash);
std::string infoDir(const std::string& trash);

// `folder` and `name` joined by one "/" ("/" and "x" give "/x").
std::string join(const std::string& folder, const std::string& name);

// True when <mount>/.Trash is a shared Trash set up by an administrator: a
// folder (not a symbolic link) with its sticky bit set.
bool sharedTrashUsable(const std::string& mount);

// The Trash folders of the volume mounted at `mount` for user `uid`, in the
// order a move tries them: <mount>/.Trash/<uid> when the shared Trash is
// usable, then <mount>/.Trash-<uid>. Lookups must search both.
std::vector<std::string> volumeTrashes(const std::string& mount, uid_t uid);

// The top directory a volume Trash folder belongs to (the folder that
// relative Path= lines of its info files start from): the parent of
// ".Trash-<uid>", the grandparent of ".Trash/<uid>", else the parent.
std::string topDirectoryOf(const std::string& trash);

} // namespace bw::TrashDirs
