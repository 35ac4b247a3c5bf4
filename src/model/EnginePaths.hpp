#pragma once
// The roots one engine works with (home, support folder, temporary roots,
// system root), the expansion and display of paths relative to them, and the
// list of Trash folders.
//
// Catalog roots are written in their macOS places ("~/Library/Caches/x");
// expansion maps a few of them to the Linux desktop's folders (the table
// beside `expand`), so the catalog's unexpanded roots stay exactly as written.

#include "model/FSPath.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace bw {

struct StandardFolders {
    std::string caches;
    std::string applicationSupport;
    std::string trash; // the home Trash's files/ folder

    // The folders of the given home folder, taking the XDG variables of the
    // environment where they hold absolute paths.
    static StandardFolders forHome(const std::string& home);

    friend bool operator==(const StandardFolders&, const StandardFolders&) = default;
};

struct EnginePaths {
    std::string home;                        // normal form
    std::string support;                     // normal form
    std::vector<std::string> temporaryRoots; // normal form, unique, ascending
    std::string systemRoot;                  // normal form; "/" for the live system
    bool includeMountedTrash = false;        // trashRoots() lists the Trash of mounted local volumes
    std::optional<std::string> fixtureMount; // stored as given; a self-test hook
    StandardFolders folders;                 // normal form

    // Every option left out takes its default: the user's home folder, the
    // application's support folder, the temporary roots /tmp and $TMPDIR, the
    // system root "/", no mounted Trash, no fixture mount, and the standard
    // folders of the home folder.
    struct Options {
        std::optional<std::string> home = {};
        std::optional<std::string> support = {};
        std::optional<std::vector<std::string>> temporaryRoots = {};
        std::string systemRoot = "/";
        bool includeMountedTrash = false;
        std::optional<std::string> fixtureMount = {};
        std::optional<StandardFolders> folders = {};
    };

    EnginePaths() : EnginePaths(Options{}) {}
    explicit EnginePaths(Options options);

    // "~" gives home, "~/rest" the rest under home (or under the standard
    // folder it names), an absolute path is placed under systemRoot, anything
    // else is returned unchanged. The result is not normalised.
    //
    // A place below the home folder is rewritten only where the Linux folder
    // holds the kind of data that the spots rooted there promise; the first
    // row that names the place or one of its parents decides:
    //   ~/Library/Caches        -> $XDG_CACHE_HOME (~/.cache): holds only data its owners rebuild; the app, browser,
    //                              pip, uv, Go, Homebrew and Playwright caches live there on Linux (Yarn's and
    //                              CocoaPods' places are in the Linux roots table below)
    //   ~/Library/Application Support/MobileSync -> as written: device backups that only macOS writes
    //   ~/Library/Application Support -> $XDG_DATA_HOME (~/.local/share): each application's own data; no spot
    //                              offers anything below it
    //   ~/.Trash                -> the home Trash's files/ folder (freedesktop.org Trash): the user's trashed items
    //   ~/Library/Logs          -> as written: no Linux folder holds only user logs ($XDG_STATE_HOME also keeps
    //                              shell history, editor state and device settings)
    //   any other place         -> as written below the home folder
    std::string expand(std::string_view path) const;
    // home gives "~", a path below home "~/rest"; anything else is unchanged.
    // The comparison is exact.
    std::string display(std::string_view path) const;

    // Where software that also runs on Linux keeps what a catalog or
    // discovery place ("~/Library/Caches/Google/Chrome") holds on macOS: one
    // table beside expand's, each row naming the documentation it follows.
    // A place with rows here has these places instead of its expansion.
    struct LinuxRoot {
        std::string path;  // normal form; one component may be "*": each folder at that level
        std::string owner; // the desktop entry id of the application that keeps it, when one does
    };
    std::vector<LinuxRoot> linuxRoots(std::string_view place) const;
    // The folders a catalog root stands for: its Linux roots (a pattern cut
    // before its "*"), each once, or else its expansion.
    std::vector<std::string> expandRoot(std::string_view place) const;
    // A Linux root's pattern split at its "*": the folder listed, and what
    // lies below each of its children (empty without a "*").
    static std::pair<std::string, std::string> splitPattern(std::string_view pattern);
    // The places a catalog root stands for on this machine, in the Linux
    // roots' pattern form ("~/.var/app/*/cache" expanded), each once: its
    // Linux roots; else its expansion when the table above maps it or it
    // names no macOS folder. A macOS folder that nothing maps (below
    // ~/Library, /Library, /System or /private) gives none.
    std::vector<std::string> linuxPlaces(std::string_view place) const;

    // The home Trash folder first; then, when includeMountedTrash is set, the
    // Trash folders of every mounted local volume, sorted ascending: its
    // <mount>/.Trash-<uid>/files, and <mount>/.Trash/<uid>/files as well when
    // the volume's shared .Trash is usable (other tools, and earlier moves,
    // may have put items in either).
    std::vector<std::string> trashRoots() const;
    std::vector<std::string> trashRoots(const std::vector<MountedVolume>& volumes, uid_t uid) const;

    friend bool operator==(const EnginePaths&, const EnginePaths&) = default;
};

} // namespace bw
