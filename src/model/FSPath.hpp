#pragma once
// The path rules every engine path passes through: a lexical normal form, a
// comparison key that ignores case and Unicode composition, containment with a
// "/" boundary, the mounted volumes, and opening a directory one component at
// a time without following any symbolic link.
//
// The normal form never asks the file system. Linux has no fixed system
// aliases (such as a /private prefix for /tmp) and no firmlinked data volume,
// so the normal form maps no alias and the key strips no prefix.

#include "platform/MountInfo.hpp"
#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bw {

struct MountedVolume {
    std::string path; // the mount point in normal form
    bool local = false;

    friend bool operator==(const MountedVolume&, const MountedVolume&) = default;
};

struct FSPath {
    using MountSet = std::unordered_set<std::string>;

    // Lexical normal form: repeated and trailing slashes dropped, "." removed,
    // ".." removes the previous part (never climbing above "/"). A path that
    // does not begin with "/" (relative, "~" forms, the empty text) is
    // returned unchanged.
    static std::string normalize(std::string_view path);

    // The comparison key: the normal form, composed (NFC) and lower-cased.
    static std::string policy(std::string_view path);
    // Extends `key`, the policy key of some path P, to the key of P joined
    // with `name` (policy(join(P, name))) without recomputing the whole key:
    // what a walk does as it descends. False, with `key` unchanged, when
    // `name` is not one plain component (empty, ".", "..", or holding "/"):
    // such a name changes the normal form, so the caller must compute the
    // key of the joined path in full.
    static bool appendPolicy(std::string& key, std::string_view name);
    // True when `name` is one plain component: not empty, "." or "..", and
    // holding no "/".
    static bool isPlainName(std::string_view name);

    // True when `child` equals or lies below `parent` by policy key ("/" holds
    // every path). /home/ab is not inside /home/a.
    static bool contains(std::string_view parent, std::string_view child);
    // The same on the composed normal form, without lower-casing.
    static bool containsExact(std::string_view parent, std::string_view child);
    // containsExact, or contains when the volume holding `parent` compares
    // names without case (a failed read of that gives false).
    static bool containsOnVolume(std::string_view parent, std::string_view child);

    // `directory`, "/" and `name` ("/" and "x" give "/x").
    static std::string join(std::string_view directory, std::string_view name);
    // The path without its last component ("/a/b/" gives "/a", "/a" gives "/",
    // "a" gives "").
    static std::string parent(std::string_view path);
    // The last component ("/a/b/" gives "b", "/" gives "/").
    static std::string name(std::string_view path);

    // Opens the directory at an absolute path from "/" one component at a
    // time, never following a symbolic link: the parts on the way for search
    // only (O_PATH), the last read-only, all close-on-exec. Errors: EINVAL for
    // a path that does not begin with "/", ELOOP for a symbolic link on the
    // way, ENOTDIR for another non-directory, ENOENT, EACCES; errno is left
    // set to the same number.
    static Result<UniqueFd, int> openDirectory(const std::string& path);

    // The identifier of the volume that holds the path (a final symbolic link
    // is not followed); nothing when the path cannot be reached.
    static std::optional<std::string> volumeUUID(const std::string& path);

    // The mounted file systems in the kernel's order; empty when the mount
    // table cannot be read.
    static std::vector<MountedVolume> mountedVolumes();
    static std::vector<MountedVolume> mountedVolumes(const std::vector<MountEntry>& table);

    // The mount keys: every mount path composed and lower-cased.
    static MountSet mountPaths();
    static MountSet mountPaths(const std::vector<MountedVolume>& volumes);
    // True when the composed, lower-cased normal form of `path` is a mount key.
    static bool isMount(std::string_view path, const MountSet& mounts);

    // The real path of an existing path (every link resolved) in normal form;
    // nothing when it cannot be resolved or is not valid UTF-8.
    static std::optional<std::string> resolved(const std::string& path);
};

} // namespace bw
