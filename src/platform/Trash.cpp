#include "platform/Trash.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/BoundedRead.hpp"
#include "platform/MountInfo.hpp"
#include "platform/Random.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/TrashDirs.hpp"
#include "platform/UniqueFd.hpp"
#include "platform/WriteAll.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <span>
#include <sys/random.h>
#include <sys/stat.h>
#include <vector>

namespace bw {
namespace {

constexpr std::string_view infoSuffix = ".trashinfo";
constexpr int numberedNames = 64; // name, name.2 … name.64
constexpr int randomNames = 64;   // then name.<8 random hex digits>
constexpr std::size_t infoLimit = 64 * 1024;
constexpr int temporaryNames = 16; // tries at a free temporary name

// The base of the info file's temporary names in info/: AtomicFile's mark
// makes them ".brimwell-info.bwtmp-" and six letters or digits, hidden and
// never ending in ".trashinfo", so no reader of the Trash takes one for an
// entry.
constexpr std::string_view infoTemporaryBase = "brimwell-info";

TrashError error(const char* step, int code = errno) { return TrashError{code, step}; }

int openAt(int dir, const char* name, int flags, mode_t mode = 0) {
    return retryOpenat(dir, name, flags | O_CLOEXEC, mode);
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens (making it when missing, mode 0700) the folder `name` inside `dir`,
// refusing a symbolic link. With `owner`, the folder must belong to that user.
Result<UniqueFd, TrashError> openOrMakeFolder(int dir, const char* name, const char* step, const uid_t* owner) {
    if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST) return fail(error(step));
    UniqueFd fd(openAt(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (!fd) return fail(error(step));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(error(step));
    if (owner && st.st_uid != *owner) return fail(error(step, EPERM));
    return fd;
}

// The device of `path` or, when it does not exist yet, of its nearest
// existing ancestor (the folder it would be made in).
Result<dev_t, int> deviceOfNearest(std::string path) {
    for (int depth = 0; depth < 4096 && !path.empty(); ++depth) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return st.st_dev;
        if (errno != ENOENT) return fail(errno);
        if (path == "/") break;
        path = parentOf(path);
    }
    return fail(ENOENT);
}

// mkdir -p with mode 0700 for the home Trash (the user's own folders, whose
// links are the user's choice).
Result<UniqueFd, TrashError> openHomeTrash(const std::string& trash) {
    std::vector<std::string> missing;
    std::string path = trash;
    for (int depth = 0; depth < 4096; ++depth) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) break;
        if (errno != ENOENT || path == "/" || path.empty()) return fail(error("open-home-trash"));
        missing.push_back(path);
        path = parentOf(path);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fail(error("make-home-trash"));
    }
    UniqueFd fd(openAt(AT_FDCWD, trash.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd) return fail(error("open-home-trash"));
    return fd;
}

struct TrashFolder {
    std::string path; // the Trash folder
    std::string top;  // top directory for relative Path= lines ("" for the home Trash)
    UniqueFd files;
    UniqueFd info;
};

Result<TrashFolder, TrashError> openParts(std::string path, std::string top, int trashFd) {
    TrashFolder out;
    out.path = std::move(path);
    out.top = std::move(top);
    auto files = openOrMakeFolder(trashFd, "files", "open-trash-files", nullptr);
    if (!files) return fail(files.error());
    auto info = openOrMakeFolder(trashFd, "info", "open-trash-info", nullptr);
    if (!info) return fail(info.error());
    out.files = std::move(*files);
    out.info = std::move(*info);
    return out;
}

// The volume Trash below `top` for `uid`: the shared <top>/.Trash/<uid> when
// an administrator made <top>/.Trash (a real folder with the sticky bit),
// else <top>/.Trash-<uid>.
Result<TrashFolder, TrashError> openVolumeTrash(const std::string& top, uid_t uid) {
    UniqueFd topFd(openAt(AT_FDCWD, top.c_str(), O_RDONLY | O_DIRECTORY));
    if (!topFd) return fail(error("open-volume-top"));
    std::string id = std::to_string(uid);
    UniqueFd shared(openAt(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    struct stat st {};
    if (shared && ::fstat(shared.get(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        auto mine = openOrMakeFolder(shared.get(), id.c_str(), "open-volume-trash", &uid);
        if (mine) {
            auto parts = openParts(TrashDirs::join(TrashDirs::join(top, ".Trash"), id), top, mine->get());
            if (parts) return parts;
        }
        // The freedesktop.org Trash fallback: the per-user folder below the top.
    }
    std::string own = ".Trash-" + id;
    auto mine = openOrMakeFolder(topFd.get(), own.c_str(), "open-volume-trash", &uid);
    if (!mine) return fail(mine.error());
    return openParts(TrashDirs::join(top, own), top, mine->get());
}

std::string deletionDate(Date when) {
    double seconds = std::floor(when.sinceEpoch);
    if (!std::isfinite(seconds)) seconds = 0;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return "1970-01-01T00:00:00";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

// Path= value: relative to the top directory for a volume Trash when the path
// lies below it, else absolute.
std::string infoPathValue(const std::string& original, const std::string& top) {
    if (!top.empty()) {
        if (top == "/") return Trash::encodePath(original.substr(1));
        if (original.size() > top.size() + 1 && original.compare(0, top.size(), top) == 0 &&
            original[top.size()] == '/') {
            return Trash::encodePath(original.substr(top.size() + 1));
        }
    }
    return Trash::encodePath(original);
}

// The whole text of the info file of an item trashed from `original` at `when`.
std::string infoText(const std::string& original, const std::string& top, Date when) {
    return "[Trash Info]\nPath=" + infoPathValue(original, top) + "\nDeletionDate=" + deletionDate(when) + "\n";
}

// The deletion date a move records: the one chosen with its name, else the clock's.
Date deletionTime(const TrashOptions& options) {
    if (options.deletedAt) return *options.deletedAt;
    return options.clock ? options.clock() : Date::now();
}

bool absolutePath(const std::string& path) {
    return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos;
}

// `base` cut so that base + suffix + ".trashinfo" fits in one name, without
// splitting a UTF-8 sequence.
std::string candidate(const std::string& base, const std::string& suffix) {
    std::size_t room = NAME_MAX - infoSuffix.size() - suffix.size();
    if (base.size() <= room) return base + suffix;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    return base.substr(0, cut) + suffix;
}

std::string randomSuffix() {
    unsigned char bytes[4] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Rare: fall back on the clock's nanoseconds; the exclusive create
        // still decides whether the name is free.
        struct timespec ts {};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(ts.tv_nsec >> (8 * i));
    }
    char text[16];
    std::snprintf(text, sizeof text, ".%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// A fresh name for the info file's temporary file: the template with its six
// X replaced by random letters and digits.
std::string temporaryInfoName() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = AtomicFile::temporaryTemplate(std::string(infoTemporaryBase));
    std::uint8_t bytes[6] = {};
    Random::bytes(std::span<std::uint8_t>(bytes));
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        name[name.size() - sizeof bytes + i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
    return name;
}

// Writes `text` whole to a new temporary file in the info folder `infoDir`
// and syncs it; answers its name. On failure nothing of it is left.
Result<std::string, TrashError> writeTemporaryInfo(int infoDir, const std::string& text) {
    for (int attempt = 0; attempt < temporaryNames; ++attempt) {
        std::string name = temporaryInfoName();
        UniqueFd fd(openAt(infoDir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return fail(error("create-info"));
        }
        if (!writeAll(fd.get(), text) || retryFsync(fd.get()) != 0 || closeSafely(fd.release()) != 0) {
            TrashError e = error("write-info");
            ::unlinkat(infoDir, name.c_str(), 0);
            return fail(e);
        }
        return name;
    }
    return fail(error("create-info", EEXIST));
}

int defaultRename(int fromDir, const char* fromName, int toDir, const char* toName) {
    return ::renameat2(fromDir, fromName, toDir, toName, RENAME_NOREPLACE);
}

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() <= NAME_MAX;
}

// The name of the attempt-th try (1-based): the name itself, then numbered,
// then random suffixes.
std::string attemptName(const std::string& name, int attempt) {
    std::string suffix = attempt == 1               ? std::string()
                         : attempt <= numberedNames ? "." + std::to_string(attempt)
                                                    : randomSuffix();
    return candidate(name, suffix);
}

// The Trash for an entry of the open folder `parentFd`: the home Trash for
// files on its file system, else the Trash of the entry's volume. The entry
// `name` must exist.
Result<TrashFolder, TrashError> chooseTrash(int parentFd, const std::string& name, const TrashOptions& options) {
    if (!plainName(name)) return fail(error("name", EINVAL));
    struct stat parent {};
    if (::fstat(parentFd, &parent) != 0) return fail(error("stat-parent"));
    if (!S_ISDIR(parent.st_mode)) return fail(error("stat-parent", ENOTDIR));
    struct stat item {};
    if (::fstatat(parentFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return fail(error("stat-item"));

    std::string home = options.homeTrash.empty() ? TrashDirs::homeTrash() : options.homeTrash;
    std::optional<dev_t> homeDevice;
    if (!home.empty()) {
        auto device = deviceOfNearest(home);
        if (!device) return fail(error("home-trash", device.error()));
        homeDevice = *device;
    }
    if (homeDevice && *homeDevice == parent.st_dev) {
        auto trashFd = openHomeTrash(home);
        if (!trashFd) return fail(trashFd.error());
        return openParts(home, "", trashFd->get());
    }
    auto top = options.mountPointOf ? options.mountPointOf(parentFd) : MountInfo::mountPointOf(parentFd);
    if (!top) return fail(error("find-volume", top.error()));
    return openVolumeTrash(*top, options.uid);
}

// Whether `name` is absent from the folder `dir` (a dangling link counts as
// present).
Result<bool, int> absentAt(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
    if (errno == ENOENT) return true;
    return fail(errno);
}

// The text of an open info file: a regular file of at most infoLimit bytes.
Result<std::string, int> readInfoText(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(EBADMSG);
    auto text = BoundedRead::fromDescriptor(fd, infoLimit + 1);
    if (!text) return fail(text.error());
    if (text->size() > infoLimit) return fail(EFBIG);
    return std::move(*text);
}

Result<TrashInfo, int> readInfoFile(int fd) {
    auto text = readInfoText(fd);
    if (!text) return fail(text.error());
    return Trash::parseInfo(*text);
}

} // namespace

Result<TrashedItem, TrashError> Trash::moveToTrash(int parentFd, const std::string& name,
                                                   const std::string& originalPath, const Options& options) {
    if (!plainName(name)) return fail(error("name", EINVAL));
    if (!absolutePath(originalPath)) return fail(error("path", EINVAL));
    const bool fixedName = !options.trashName.empty();
    if (fixedName && (!plainName(options.trashName) || options.trashName.size() + infoSuffix.size() > NAME_MAX)) {
        return fail(error("name", EINVAL));
    }
    auto folder = chooseTrash(parentFd, name, options);
    if (!folder) return fail(folder.error());

    const Date when = deletionTime(options);
    const std::string info = infoText(originalPath, folder->top, when);
    const TrashRename& renamer = options.renameNoReplace;

    // The info file is written whole under a temporary name and then renamed
    // to its own name only while that name is free, which reserves the name
    // without any reader of the Trash ever seeing a part of the file. A kill
    // in between leaves only the temporary file, which recovery removes.
    std::optional<std::string> temporary;
    auto dropTemporary = [&] {
        if (temporary) ::unlinkat(folder->info.get(), temporary->c_str(), 0);
    };
    const int attempts = fixedName ? 1 : numberedNames + randomNames;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::string trashName = fixedName ? options.trashName : attemptName(name, attempt);
        std::string infoName = trashName + std::string(infoSuffix);

        if (!temporary) {
            auto written = writeTemporaryInfo(folder->info.get(), info);
            if (!written) return fail(written.error());
            temporary = std::move(*written);
        }
        // Reserve the name: the info file takes it first, never replacing one.
        // A file system that refuses this exclusive rename refuses the item's
        // own rename below as well, so the move stops here.
        if (::renameat2(folder->info.get(), temporary->c_str(), folder->info.get(), infoName.c_str(),
                        RENAME_NOREPLACE) != 0) {
            TrashError e = error(errno == EEXIST ? "name-taken" : "create-info");
            if (e.code == EEXIST && !fixedName) continue;
            dropTemporary();
            return fail(e);
        }
        temporary.reset();
        auto dropInfo = [&] { ::unlinkat(folder->info.get(), infoName.c_str(), 0); };
        if (retryFsync(folder->info.get()) != 0) {
            TrashError e = error("sync-info");
            dropInfo();
            return fail(e);
        }

        int rc = renamer ? renamer(parentFd, name.c_str(), folder->files.get(), trashName.c_str())
                         : defaultRename(parentFd, name.c_str(), folder->files.get(), trashName.c_str());
        if (rc != 0) {
            TrashError e = error("rename");
            dropInfo();
            if (e.code == EEXIST && !fixedName) continue; // files/NAME taken without an info file
            return fail(e);
        }
        // The move happened; making it durable is best effort from here on.
        retryFsync(folder->files.get());
        retryFsync(parentFd);
        std::string files = TrashDirs::filesDir(folder->path);
        return TrashedItem{TrashDirs::join(files, trashName),
                           TrashDirs::join(TrashDirs::infoDir(folder->path), infoName), folder->path};
    }
    dropTemporary();
    return fail(error("no-free-name", EEXIST));
}

Result<TrashSlot, TrashError> Trash::freeSlot(int parentFd, const std::string& name, const std::string& originalPath,
                                              const Options& options) {
    if (!absolutePath(originalPath)) return fail(error("path", EINVAL));
    auto folder = chooseTrash(parentFd, name, options);
    if (!folder) return fail(folder.error());
    const Date when = deletionTime(options);
    for (int attempt = 1; attempt <= numberedNames + randomNames; ++attempt) {
        std::string trashName = attemptName(name, attempt);
        std::string infoName = trashName + std::string(infoSuffix);
        auto infoFree = absentAt(folder->info.get(), infoName);
        if (!infoFree) return fail(error("stat-info", infoFree.error()));
        auto fileFree = absentAt(folder->files.get(), trashName);
        if (!fileFree) return fail(error("stat-files", fileFree.error()));
        if (*infoFree && *fileFree) {
            return TrashSlot{trashName, TrashDirs::join(TrashDirs::infoDir(folder->path), infoName), when,
                             infoText(originalPath, folder->top, when)};
        }
    }
    return fail(error("no-free-name", EEXIST));
}

Result<bool, int> Trash::removeStrayInfo(const std::string& infoPath, const std::string& originalPath,
                                         const std::optional<std::string>& expectedText) {
    const std::string infoDir = parentOf(infoPath);
    const std::string infoName = nameOf(infoPath);
    if (infoPath.empty() || infoPath[0] != '/' || nameOf(infoDir) != "info" || !plainName(infoName) ||
        infoName.size() <= infoSuffix.size() || !std::string_view(infoName).ends_with(infoSuffix)) {
        return false; // no info file of a Trash
    }
    const std::string trashName = infoName.substr(0, infoName.size() - infoSuffix.size());
    const std::string trash = parentOf(infoDir);
    auto missing = [](int code) -> Result<bool, int> {
        if (code == ENOENT) return false;
        return fail(code);
    };
    UniqueFd trashFd(openAt(AT_FDCWD, trash.c_str(), O_RDONLY | O_DIRECTORY));
    if (!trashFd) return missing(errno);
    UniqueFd info(openAt(trashFd.get(), "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (!info) return missing(errno);

    // While its item is in files/ (or may be), the info file is that item's.
    UniqueFd files(openAt(trashFd.get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (files) {
        auto absent = absentAt(files.get(), trashName);
        if (!absent) return fail(absent.error());
        if (!*absent) return false;
    } else if (errno != ENOENT) {
        return fail(errno);
    }

    // A regular file with no other name, examined before it is opened and
    // again once open: a second link is another program's, whatever it holds.
    struct stat named {};
    if (::fstatat(info.get(), infoName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return missing(errno);
    if (!S_ISREG(named.st_mode) || named.st_nlink != 1) return false;
    UniqueFd fd(openAt(info.get(), infoName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) return missing(errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return fail(errno);
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || opened.st_nlink != 1) return false;
    auto text = readInfoText(fd.get());
    if (!text) {
        if (text.error() == EBADMSG || text.error() == EFBIG) return false; // not an info file of ours
        return fail(text.error());
    }
    // Another program may have made this very name for the same item.
    if (expectedText && *text != *expectedText) return false;
    auto parsed = Trash::parseInfo(*text);
    if (!parsed) return false; // not an info file of ours
    std::string original = parsed->originalPath;
    if (original[0] != '/') original = TrashDirs::join(TrashDirs::topDirectoryOf(trash), original);
    if (original != originalPath) return false;

    if (::unlinkat(info.get(), infoName.c_str(), 0) != 0) return missing(errno);
    retryFsync(info.get());
    return true;
}

Result<std::size_t, int> Trash::removeLeftovers(const std::string& trash, const struct timespec& before) {
    auto none = [](int code) -> Result<std::size_t, int> {
        if (code == ENOENT) return std::size_t{0};
        return fail(code);
    };
    UniqueFd trashFd(openAt(AT_FDCWD, trash.c_str(), O_RDONLY | O_DIRECTORY));
    if (!trashFd) return none(errno);
    UniqueFd info(openAt(trashFd.get(), "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (!info) return none(errno);
    return AtomicFile::removeLeftoversAt(info.get(), infoTemporaryBase, before);
}

std::string Trash::infoPathFor(const std::string& trashedPath) {
    std::string files = parentOf(trashedPath);
    std::string name = nameOf(trashedPath);
    if (name.empty() || name == "." || name == ".." || nameOf(files) != "files" || trashedPath[0] != '/') return {};
    return TrashDirs::join(TrashDirs::infoDir(parentOf(files)), name + std::string(infoSuffix));
}

Result<TrashInfo, int> Trash::readInfo(const std::string& trashedPath) {
    std::string path = infoPathFor(trashedPath);
    if (path.empty()) return fail(EINVAL);
    UniqueFd fd(openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) return fail(errno);
    auto parsed = readInfoFile(fd.get());
    if (!parsed) return fail(parsed.error());
    if (parsed->originalPath[0] != '/') {
        std::string trash = parentOf(parentOf(trashedPath));
        parsed->originalPath = TrashDirs::join(TrashDirs::topDirectoryOf(trash), parsed->originalPath);
    }
    return parsed;
}

Result<void, int> Trash::removeInfo(const std::string& trashedPath) {
    std::string path = infoPathFor(trashedPath);
    if (path.empty()) return fail(EINVAL);
    UniqueFd dir(openAt(AT_FDCWD, parentOf(path).c_str(), O_RDONLY | O_DIRECTORY));
    if (!dir) return errno == ENOENT ? Result<void, int>() : Result<void, int>(fail(errno));
    if (::unlinkat(dir.get(), nameOf(path).c_str(), 0) != 0 && errno != ENOENT) return fail(errno);
    retryFsync(dir.get());
    return {};
}

Result<TrashInfo, int> Trash::parseInfo(std::string_view text) {
    TrashInfo out;
    bool inGroup = false, sawGroup = false, sawPath = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inGroup = line == "[Trash Info]";
            if (inGroup) {
                if (sawGroup) return fail(EBADMSG);
                sawGroup = true;
            } else if (!sawGroup) {
                return fail(EBADMSG); // the info group must come first
            }
            continue;
        }
        if (!sawGroup) return fail(EBADMSG);
        if (!inGroup) continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) return fail(EBADMSG);
        std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (key == "Path") {
            if (sawPath) return fail(EBADMSG);
            auto decoded = decodePath(value);
            if (!decoded || decoded->empty()) return fail(EBADMSG);
            out.originalPath = std::move(*decoded);
            sawPath = true;
        } else if (key == "DeletionDate") {
            out.deletionDate = std::string(value);
        }
    }
    if (!sawPath) return fail(EBADMSG);
    return out;
}

std::string Trash::encodePath(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

Result<std::string, int> Trash::decodePath(std::string_view encoded) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '\0') return fail(EBADMSG); // no path holds a zero byte
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i + 2 >= encoded.size()) return fail(EBADMSG);
        int hi = digit(encoded[i + 1]), lo = digit(encoded[i + 2]);
        if (hi < 0 || lo < 0) return fail(EBADMSG);
        char byte = static_cast<char>(hi * 16 + lo);
        if (byte == '\0') return fail(EBADMSG);
        out.push_back(byte);
        i += 2;
    }
    return out;
}

} // namespace bw
