/*
 * Path work here splits in two: text rules that never touch the disk, and calls that ask the
 * kernel. A path is normalised, then composed into an exact key or composed and lower-cased into a
 * policy key, and containment compares two keys of the same sort. Mount paths pass through the
 * same folding, so a mount set can be looked up by key. Opening a directory normalises the path
 * first, then walks down it, each descriptor serving as the base for the next component.
 */
#include "model/FSPath.hpp"

#include "platform/AsciiCase.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/Unicode.hpp"
#include "platform/Volumes.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace bw {
namespace {

// Both arguments must be keys without a trailing slash. The character after the prefix decides:
// for "/a/b" and "/a/bc" it is "c" at index 4, so the answer is false. "/" needs its own test
// because in "/x" no second slash follows it.
bool keyContains(const std::string& parent, const std::string& child) {
    if (parent == "/" || parent == child) return true;
    return child.size() > parent.size() && child.compare(0, parent.size(), parent) == 0 && child[parent.size()] == '/';
}

std::string exactKey(std::string_view path) { return Unicode::composed(FSPath::normalize(path)); }

// The visitor gets views into `path`, so whatever it keeps lasts only as long as that text. Empty
// parts are skipped, which is how doubled and trailing slashes vanish.
template <class Visit>
void forEachPart(std::string_view path, Visit visit) {
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        std::size_t start = i;
        while (i < path.size() && path[i] != '/') ++i;
        if (i > start) visit(path.substr(start, i - start));
    }
}

std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

Result<UniqueFd, int> failWith(int error) {
    errno = error;
    return fail(error);
}

} // namespace

// Works on text alone: "/a/./b//../c/" pushes a and b, pops b, pushes c and gives "/a/c". If b
// were a symbolic link, the kernel could resolve the ".." elsewhere.
std::string FSPath::normalize(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::string(path);
    std::vector<std::string_view> parts;
    forEachPart(path, [&parts](std::string_view part) {
        if (part == ".") return;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            return;
        }
        parts.push_back(part);
    });
    if (parts.empty()) return "/";
    std::string out;
    // The input size is enough, since every kept part had at least one slash before it there too.
    out.reserve(path.size());
    for (auto part : parts) {
        out.push_back('/');
        out.append(part);
    }
    return out;
}

std::string FSPath::policy(std::string_view path) { return Unicode::composedLowered(normalize(path)); }

// The normal form of P/name is normal(P)/name for a plain component, and "/"
// is inert under composition and lower-casing (it composes with nothing and
// no character lower-cases or decomposes to it; a byte that is not UTF-8 ends at it
// too), so the key of the joined path is the key of P, "/" and the key of the
// name alone.
bool FSPath::isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// `key` must already be a policy key, as only the added name is folded. With "/home/a" and "Docs",
// `start` is 8 and the key becomes "/home/a/docs".
bool FSPath::appendPolicy(std::string& key, std::string_view name) {
    if (!isPlainName(name)) return false;
    if (key != "/") key.push_back('/');
    // Composition leaves pure ASCII unchanged, so such names need only the cheap in-place
    // lower-casing.
    bool ascii = true;
    for (unsigned char c : name) ascii = ascii && c < 0x80;
    if (!ascii) {
        key.append(Unicode::composedLowered(name));
        return true;
    }
    const std::size_t start = key.size();
    key.append(name);
    lowerASCII(key, start);
    return true;
}

bool FSPath::contains(std::string_view parent, std::string_view child) {
    return keyContains(policy(parent), policy(child));
}

bool FSPath::containsExact(std::string_view parent, std::string_view child) {
    return keyContains(exactKey(parent), exactKey(child));
}

// The volume is asked only when the paths match by policy but not exactly, the one case where its
// answer matters.
bool FSPath::containsOnVolume(std::string_view parent, std::string_view child) {
    if (containsExact(parent, child)) return true;
    if (!contains(parent, child)) return false;
    return Volumes::ignoresCase(std::string(parent)).value_or(false);
}

std::string FSPath::join(std::string_view directory, std::string_view name) {
    std::string out(directory);
    if (out != "/") out.push_back('/');
    out.append(name);
    return out;
}

// Trims slashes but does not normalise, so "/a/.." gives "/a". The second trim turns the "/a/"
// left from "/a//b" into "/a".
std::string FSPath::parent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    return std::string(withoutTrailingSlashes(path.substr(0, slash)));
}

std::string FSPath::name(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Result<UniqueFd, int> FSPath::openDirectory(const std::string& path) {
    if (path.empty() || path.front() != '/') return failWith(EINVAL);
    std::vector<std::string> parts;
    // The parts are copied into strings because the normalised text is a temporary that dies with
    // this statement; they also give openat the terminated names it needs.
    forEachPart(normalize(path), [&parts](std::string_view part) { parts.emplace_back(part); });

    constexpr int searchOnly = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    constexpr int readable = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // For "/" itself no loop step follows, so the root must be opened readable at once.
    UniqueFd current(retryOpenat(AT_FDCWD, "/", parts.empty() ? readable : searchOnly));
    if (!current) return failWith(errno);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        // O_NOFOLLOW guards only the final component of a lookup, so each call is given a single
        // name, relative to the directory already held open.
        int fd = retryOpenat(current.get(), parts[i].c_str(), last ? readable : searchOnly);
        if (fd < 0) {
            // Saved first, because the fstatat below may overwrite errno.
            int error = errno;
            // O_DIRECTORY reports a symbolic link as ENOTDIR; tell it apart.
            if (error == ENOTDIR) {
                struct stat st {};
                if (::fstatat(current.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                    error = ELOOP;
                }
            }
            return failWith(error);
        }
        // The parent is released only after its child is open, so one descriptor is held between
        // steps.
        current.reset(fd);
    }
    return current;
}

std::optional<std::string> FSPath::volumeUUID(const std::string& path) {
    auto id = Volumes::identifier(path, false);
    if (!id) return std::nullopt;
    return *id;
}

std::vector<MountedVolume> FSPath::mountedVolumes(const std::vector<MountEntry>& table) {
    std::vector<MountedVolume> out;
    out.reserve(table.size());
    for (const auto& entry : table) {
        out.push_back({normalize(entry.mountPoint), Volumes::isLocalType(entry.fsType)});
    }
    return out;
}

// An unreadable table becomes an empty list, with which isMount answers false for every path.
std::vector<MountedVolume> FSPath::mountedVolumes() {
    auto table = MountInfo::read();
    if (!table) return {};
    return mountedVolumes(*table);
}

// Expects paths already in normal form and only folds them; isMount must fold the same way or
// lookups would miss. Two mounts on one path share one key.
FSPath::MountSet FSPath::mountPaths(const std::vector<MountedVolume>& volumes) {
    MountSet keys;
    for (const auto& volume : volumes) keys.insert(Unicode::composedLowered(volume.path));
    return keys;
}

FSPath::MountSet FSPath::mountPaths() { return mountPaths(mountedVolumes()); }

bool FSPath::isMount(std::string_view path, const MountSet& mounts) {
    return mounts.count(Unicode::composedLowered(normalize(path))) > 0;
}

std::optional<std::string> FSPath::resolved(const std::string& path) {
    // With a null buffer realpath allocates the result by malloc, hence the release through free.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    std::string text(real.get());
    if (!Unicode::isValidUTF8(text)) return std::nullopt;
    return normalize(text);
}

} // namespace bw
