/*
 * Reads process facts from /proc and reports failures as errno values or empty results. StatFile
 * and RunDir hold a descriptor, so their later reads stay with the process they were opened for
 * even when its pid is given to another; the free functions look the pid up anew on each call. The
 * parsers take plain text and do no reading of their own. To signal one particular run, a pidfd is
 * taken first, the start time is checked second, and the signal goes through that pidfd.
 */
#include "platform/ProcFs.hpp"

#include "platform/BoundedRead.hpp"
#include "platform/RetryEINTR.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bw::ProcFs {
namespace {

constexpr size_t statBufferSize = 2048;

// `path` relative to the folder `dir` (AT_FDCWD for an absolute one).
int openRetrying(int dir, const char* path, int flags) { return retryOpenat(dir, path, flags | O_CLOEXEC); }

// "/proc/<pid>/<leaf>" without allocation.
struct ProcPath {
    // The text always fits: 6 bytes of "/proc/", at most 11 for the pid, a slash, at most 28 of
    // the leaf and the NUL make 47.
    char text[64];
    ProcPath(int32_t pid, const char* leaf) {
        char* p = text;
        std::memcpy(p, "/proc/", 6);
        p += 6;
        p = std::to_chars(p, text + 32, pid).ptr;
        *p++ = '/';
        size_t n = std::strlen(leaf);
        // A longer leaf would be cut without notice. The longest one built here for a positive
        // thread id, "task/2147483647/stat", has 20 characters.
        if (n > 28) n = 28;
        std::memcpy(p, leaf, n);
        p[n] = '\0';
    }
};

// The whole text must be one number in the range of T: "12a", an empty field and an overflow all
// fail. On "12a" `out` already holds 12 when the answer is false, so the result has to be checked
// before `out` is used.
template <class T>
bool parseNumber(std::string_view s, T& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Splits off the next blank-separated field.
std::string_view nextField(std::string_view& rest) {
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    // The newline ends a field but stays in `rest`. Further calls then stop at it and return empty
    // fields, so a short line makes parseNumber fail instead of running on into the next line.
    size_t end = rest.find_first_of(" \n");
    std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return field;
}

// Reads a small file of `dir` whole into `buffer`: the byte count, or the
// errno (EIO when it is empty or does not fit).
Result<size_t, int> readSmallAt(int dir, const char* path, char* buffer, size_t size) {
    int raw = openRetrying(dir, path, O_RDONLY);
    if (raw < 0) return fail(errno);
    UniqueFd fd(raw);
    const ssize_t n = retryRead(raw, buffer, size);
    if (n < 0) return fail(errno);
    // A completely filled buffer does not show whether more text followed, so it counts as too
    // large.
    if (n == 0 || static_cast<size_t>(n) >= size) return fail(EIO);
    return static_cast<size_t>(n);
}

// The "exe" link at `path` of `dir` (see RunDir::executable).
// The target of a process's link (exe, cwd), which must be absolute.
Result<std::string, int> absoluteLinkAt(int dir, const char* path) {
    char buffer[4096];
    ssize_t n = ::readlinkat(dir, path, buffer, sizeof buffer);
    if (n < 0) return fail(errno);
    // readlinkat cuts a long target silently and adds no NUL, so a full buffer is refused as
    // possibly cut.
    if (static_cast<size_t>(n) >= sizeof buffer) return fail(ENAMETOOLONG);
    std::string target(buffer, static_cast<size_t>(n));
    if (target.empty() || target[0] != '/') return fail(EINVAL);
    return target;
}

Result<std::string, int> executableAt(int dir, const char* path) {
    constexpr std::string_view deletedSuffix = " (deleted)";
    auto linked = absoluteLinkAt(dir, path);
    if (!linked) return linked;
    std::string target = std::move(*linked);
    // A program replaced on disk (an upgrade) still runs from its old path;
    // the file behind the link then has no name left.
    if (target.ends_with(deletedSuffix)) {
        // The suffix may also be part of a real name. fstatat follows the link to the running file
        // itself: a link count of 0 proves the name is gone, while a file really called "x
        // (deleted)" still has a link and keeps its name. If the stat fails, the suffix stays.
        struct stat st {};
        if (::fstatat(dir, path, &st, 0) == 0 && st.st_nlink == 0) target.resize(target.size() - deletedSuffix.size());
    }
    return target;
}

// Calls `each` with every entry of the /proc folder at `path` whose name is
// a number and with the folder's own descriptor, until `each` answers false.
// Answers 0, or the errno of a failed open or listing.
int eachNumberedEntry(int at, const char* path, const std::function<bool(int32_t number, int folderFd)>& each) {
    int fd = openRetrying(at, path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // fdopendir has not taken over the descriptor when it fails, so it is closed by hand, and
        // errno is saved first because close may change it.
        int error = errno;
        ::close(fd);
        return error;
    }
    // readdir answers null both at the end and on an error; only errno tells the two apart.
    errno = 0;
    bool stopped = false;
    while (dirent* entry = ::readdir(dir)) {
        int32_t number = 0;
        if (!parseNumber(std::string_view(entry->d_name), number)) continue;
        if (!each(number, fd)) {
            stopped = true;
            break;
        }
    }
    // Taken before closedir can change errno. A walk that `each` ended counts as a success.
    const int error = stopped ? 0 : errno;
    ::closedir(dir);
    return error;
}

int64_t pageSize() {
    static const int64_t size = ::sysconf(_SC_PAGESIZE);
    return size;
}

double bootTimeEpoch() {
    timespec real{}, boot{};
    ::clock_gettime(CLOCK_REALTIME, &real);
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    // Wall clock minus the time since boot. Seconds and nanoseconds are subtracted apart, and the
    // second difference may be negative: 1000.25 and 400.75 give 600 - 0.5 = 599.5.
    return (static_cast<double>(real.tv_sec) - static_cast<double>(boot.tv_sec)) +
           (static_cast<double>(real.tv_nsec) - static_cast<double>(boot.tv_nsec)) / 1e9;
}

} // namespace

std::optional<StatFields> parseStat(std::string_view line) {
    // The command name may itself hold blanks and parentheses, so it runs from the first "(" to
    // the last ")": "7 (a) b) S 1" gives "a) b".
    size_t open = line.find('(');
    size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    StatFields f;
    f.comm = std::string(line.substr(open + 1, close - open - 1));
    std::string_view rest = line.substr(close + 1);
    // Field 3 onwards; the fields wanted are 3, 4, 9, 14, 15, 20 and 22.
    std::string_view state = nextField(rest);
    if (state.size() != 1) return std::nullopt;
    f.state = state[0];
    if (!parseNumber(nextField(rest), f.ppid)) return std::nullopt;
    // Skipped fields must still be consumed one by one, as position alone tells what a field
    // means. After ppid (4) these four calls leave field 9 next.
    for (int field = 5; field <= 8; ++field) nextField(rest);
    if (!parseNumber(nextField(rest), f.flags)) return std::nullopt;
    for (int field = 10; field <= 13; ++field) nextField(rest);
    if (!parseNumber(nextField(rest), f.userTicks)) return std::nullopt;
    if (!parseNumber(nextField(rest), f.systemTicks)) return std::nullopt;
    for (int field = 16; field <= 19; ++field) nextField(rest);
    if (!parseNumber(nextField(rest), f.threads)) return std::nullopt;
    // Passes over field 21, so that the next one is 22, the start time.
    nextField(rest);
    if (!parseNumber(nextField(rest), f.startTicks)) return std::nullopt;
    return f;
}

long clockTicksPerSecond() {
    static const long ticks = [] {
        long t = ::sysconf(_SC_CLK_TCK);
        // sysconf answers -1 on failure; the fallback keeps the divisor in startDate positive.
        return t > 0 ? t : 100;
    }();
    return ticks;
}

Date startDate(uint64_t startTicks) {
    // Computed once, so equal start ticks give equal dates for the whole program run, even if the
    // wall clock is set meanwhile. At 100 ticks per second, 12345 ticks are 123.45 seconds after
    // boot.
    static const double boot = bootTimeEpoch();
    return Date{boot + static_cast<double>(startTicks) / static_cast<double>(clockTicksPerSecond())};
}

std::optional<PidList> listPids(size_t cap) {
    DIR* dir = ::opendir("/proc");
    if (!dir) return std::nullopt;
    PidList list;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        int32_t pid = 0;
        std::string_view name(entry->d_name);
        if (!parseNumber(name, pid) || pid <= 0) continue;
        // Checked only when one more pid has turned up, so a list of exactly `cap` pids is not
        // marked partial.
        if (list.pids.size() >= cap) {
            list.partial = true;
            break;
        }
        list.pids.push_back(pid);
    }
    bool failed = errno != 0 && !list.partial;
    ::closedir(dir);
    if (failed) return std::nullopt;
    return list;
}

Result<StatFile, int> StatFile::open(int32_t pid) {
    ProcPath path(pid, "stat");
    int fd = openRetrying(AT_FDCWD, path.text, O_RDONLY);
    if (fd < 0) return fail(errno);
    return StatFile(pid, UniqueFd(fd));
}

Result<StatFields, int> StatFile::readFields() const {
    char buffer[statBufferSize];
    // Reading at offset 0 leaves the file position alone, so the same descriptor can be read again
    // and gives the current values each time.
    const ssize_t n = retryPread(fd_.get(), buffer, sizeof buffer, 0);
    if (n < 0) return fail(errno);
    if (n == 0 || static_cast<size_t>(n) >= sizeof buffer) return fail(EIO);
    auto fields = parseStat(std::string_view(buffer, static_cast<size_t>(n)));
    if (!fields) return fail(EIO);
    return std::move(*fields);
}

Result<ProcStat, int> StatFile::read() const {
    auto fields = readFields();
    if (!fields) return fail(fields.error());
    struct stat st {};
    // The owner comes from the same descriptor as the fields, so both describe one process.
    if (::fstat(fd_.get(), &st) != 0) return fail(errno);
    return ProcStat{pid_, st.st_uid, std::move(fields).value()};
}

Result<uint32_t, int> owner(int32_t pid) {
    char path[32] = "/proc/";
    *std::to_chars(path + 6, path + sizeof path - 1, pid).ptr = '\0';
    struct stat st {};
    if (::stat(path, &st) != 0) return fail(errno);
    return static_cast<uint32_t>(st.st_uid);
}

Result<ProcStat, int> readStat(int32_t pid) {
    auto file = StatFile::open(pid);
    if (!file) return fail(file.error());
    return file->read();
}

std::optional<int64_t> parseFootprint(std::string_view statm, int64_t pageSize) {
    std::string_view rest = statm;
    int64_t size = 0, resident = 0, shared = 0;
    if (!parseNumber(nextField(rest), size) || !parseNumber(nextField(rest), resident) ||
        !parseNumber(nextField(rest), shared)) {
        return std::nullopt;
    }
    // Resident pages less the shared ones, never below 0: "500 120 40" with pages of 4096 bytes
    // gives 80 pages, or 327680 bytes.
    int64_t pages = resident > shared ? resident - shared : 0;
    // The page size is tested first because the division needs it above 0. A product that would
    // overflow is reported as INT64_MAX.
    if (pageSize <= 0 || pages > INT64_MAX / pageSize) return INT64_MAX;
    return pages * pageSize;
}

// Files are later looked up relative to this folder. Once the process is gone those lookups fail,
// rather than reach a new process with the same pid.
Result<RunDir, int> RunDir::open(int32_t pid) {
    char path[32] = "/proc/";
    *std::to_chars(path + 6, path + sizeof path - 1, pid).ptr = '\0';
    // O_PATH: the folder is only a handle to look up its files from.
    int fd = openRetrying(AT_FDCWD, path, O_PATH | O_DIRECTORY);
    if (fd < 0) return fail(errno);
    return RunDir(pid, UniqueFd(fd));
}

Result<uint32_t, int> RunDir::owner() const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return fail(errno);
    return static_cast<uint32_t>(st.st_uid);
}

Result<StatFields, int> RunDir::stat() const {
    char buffer[statBufferSize];
    auto n = readSmallAt(fd_.get(), "stat", buffer, sizeof buffer);
    if (!n) return fail(n.error());
    auto fields = parseStat(std::string_view(buffer, *n));
    if (!fields) return fail(EIO);
    return std::move(*fields);
}

Result<int64_t, int> RunDir::footprint() const {
    char buffer[256];
    auto n = readSmallAt(fd_.get(), "statm", buffer, sizeof buffer);
    if (!n) return fail(n.error());
    auto bytes = parseFootprint(std::string_view(buffer, *n), pageSize());
    if (!bytes) return fail(EIO);
    return *bytes;
}

Result<std::string, int> RunDir::executable() const { return executableAt(fd_.get(), "exe"); }

Result<std::string, int> RunDir::workingFolder() const { return absoluteLinkAt(fd_.get(), "cwd"); }

namespace {

// A file of a process folder held open, at most `limit` bytes of it;
// nothing when it cannot be opened or read.
std::optional<std::string> readBoundedAt(int folder, const char* name, std::size_t limit) {
    int raw = openRetrying(folder, name, O_RDONLY);
    if (raw < 0) return std::nullopt;
    // Owns the descriptor from here on, so it stays open during the read and is closed on every
    // return.
    UniqueFd fd(raw);
    auto text = BoundedRead::fromDescriptor(raw, limit);
    if (!text) return std::nullopt;
    return std::move(*text);
}

} // namespace

std::optional<std::string> RunDir::firstArgument() const {
    auto text = readBoundedAt(fd_.get(), "cmdline", 4096);
    if (!text) return std::nullopt;
    // Without a NUL in the bytes read, find gives npos and the whole text is taken, so an argument
    // longer than the limit comes back cut.
    std::string first = text->substr(0, text->find('\0'));
    if (first.empty()) return std::nullopt;
    return first;
}

std::optional<std::vector<std::string>> RunDir::arguments() const {
    auto text = readBoundedAt(fd_.get(), "cmdline", 16 * 1024);
    if (!text || text->empty()) return std::nullopt;
    std::vector<std::string> out;
    // Starts at the NUL behind the first argument, which is thereby left out. For "ls\0-l\0/a\0"
    // start is 2, 5 and then 8; it yields "-l" and "/a" and stops because 9 is the size. Two NULs
    // in a row yield an empty argument, which is kept.
    size_t start = text->find('\0');
    while (start != std::string::npos && start + 1 < text->size()) {
        const size_t end = text->find('\0', start + 1);
        out.push_back(text->substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
        start = end;
    }
    return out;
}

std::optional<std::string> RunDir::cgroups() const {
    // One line per hierarchy, each path under PATH_MAX: far below the cap.
    constexpr size_t cap = 256 * 1024;
    const int raw = openRetrying(fd_.get(), "cgroup", O_RDONLY);
    if (raw < 0) return std::nullopt;
    const UniqueFd fd(raw);
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = retryRead(raw, chunk, sizeof chunk);
        if (got < 0) return std::nullopt;
        if (got == 0) return text;
        // Text over the cap is refused as a whole, so a caller never gets a cut list of groups.
        if (text.size() + static_cast<size_t>(got) > cap) return std::nullopt;
        text.append(chunk, static_cast<size_t>(got));
    }
}

Result<std::string, int> RunDir::executableOfLiveThread() const {
    // The answer when there is no other thread to try; otherwise it is replaced by the error of
    // the last thread tried.
    int error = ENOENT;
    std::optional<std::string> found;
    int tried = 0;
    const int listed = eachNumberedEntry(fd_.get(), "task", [&](int32_t tid, int) {
        if (tid == pid_) return true; // the first thread: the link that failed
        char leaf[40] = "task/";
        // The five bytes kept free at the end are for "/exe" and its NUL.
        char* end = std::to_chars(std::begin(leaf) + 5, std::end(leaf) - 5, tid).ptr;
        std::memcpy(end, "/exe", 5);
        auto exe = executableAt(fd_.get(), leaf);
        if (exe) {
            found = std::move(*exe);
            return false;
        }
        error = exe.error();
        // Gives up after 64 threads whose link could not be read, which bounds the work for a
        // process with very many threads.
        return ++tried < 64;
    });
    if (found) return std::move(*found);
    return fail(listed ? listed : error);
}

Result<std::string, int> readLink(const std::string& path) {
    // Unlike absoluteLinkAt this takes any target, so descriptor links such as "socket:[123]" pass
    // as well.
    char buffer[4096];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0) return fail(errno);
    if (static_cast<size_t>(n) >= sizeof buffer) return fail(ENAMETOOLONG);
    return std::string(buffer, static_cast<size_t>(n));
}

Result<std::string, int> executable(int32_t pid) {
    ProcPath path(pid, "exe");
    return executableAt(AT_FDCWD, path.text);
}

Result<std::vector<int>, int> listDescriptors(int32_t pid, size_t cap, int32_t thread) {
    char leaf[32] = "fd";
    if (thread > 0) {
        // The number goes to offset 5 first, and "task/" then overwrites the "fd" in front of it.
        // Without a positive thread id the leaf stays "fd", the folder of the process itself.
        char* end = std::to_chars(std::begin(leaf) + 5, std::end(leaf) - 4, thread).ptr;
        std::memcpy(leaf, "task/", 5);
        std::memcpy(end, "/fd", 4);
    }
    ProcPath path(pid, leaf);
    // Listing this process, the listing's own descriptor is among the
    // entries; it is closed before anyone could read it.
    const bool self = pid == ::getpid();
    std::vector<int> fds;
    bool full = false;
    const int error = eachNumberedEntry(AT_FDCWD, path.text, [&](int32_t number, int folderFd) {
        if (self && number == folderFd) return true;
        if (fds.size() >= cap) {
            full = true;
            return false;
        }
        fds.push_back(number);
        return true;
    });
    // One descriptor more than `cap` fails the whole call, whereas listThreads returns the
    // shortened list and marks it partial.
    if (full) return fail(E2BIG);
    if (error) return fail(error);
    return fds;
}

Result<PidList, int> listThreads(int32_t pid, size_t cap) {
    ProcPath path(pid, "task");
    PidList list;
    const int error = eachNumberedEntry(AT_FDCWD, path.text, [&](int32_t tid, int) {
        if (tid <= 0) return true;
        if (list.pids.size() >= cap) {
            list.partial = true;
            return false;
        }
        list.pids.push_back(tid);
        return true;
    });
    if (error) return fail(error);
    return list;
}

Result<StatFields, int> readThreadStat(int32_t pid, int32_t thread) {
    char leaf[32] = "task/";
    // Six bytes stay free for "/stat" and its NUL.
    char* end = std::to_chars(std::begin(leaf) + 5, std::end(leaf) - 6, thread).ptr;
    std::memcpy(end, "/stat", 6);
    ProcPath path(pid, leaf);
    char buffer[statBufferSize];
    auto n = readSmallAt(AT_FDCWD, path.text, buffer, sizeof buffer);
    if (!n) return fail(n.error());
    auto fields = parseStat(std::string_view(buffer, *n));
    if (!fields) return fail(EIO);
    return std::move(*fields);
}

bool linkTargetDeleted(const std::string& linkPath) {
    struct stat st {};
    // stat follows the link to the file behind it. A failed stat also answers false, so false does
    // not prove that the target still has a name.
    return ::stat(linkPath.c_str(), &st) == 0 && st.st_nlink == 0;
}

UnixSocketPaths parseUnixSockets(std::string_view table) {
    UnixSocketPaths paths;
    size_t lineStart = table.find('\n'); // skip the header
    while (lineStart != std::string_view::npos && lineStart + 1 < table.size()) {
        size_t lineEnd = table.find('\n', lineStart + 1);
        std::string_view rest = table.substr(
            lineStart + 1, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - lineStart - 1);
        // Moved on before any `continue`, so a skipped line cannot hold up the loop; npos after
        // the last line ends it.
        lineStart = lineEnd;
        // Num RefCount Protocol Flags Type St Inode [Path]
        for (int i = 0; i < 6; ++i) nextField(rest);
        uint64_t inode = 0;
        if (!parseNumber(nextField(rest), inode)) continue;
        size_t pathStart = rest.find_first_not_of(' ');
        if (pathStart == std::string_view::npos) continue;
        // The path is the whole rest of the line, not the next field, because it may contain
        // blanks.
        std::string_view path = rest.substr(pathStart);
        if (path.empty() || path[0] != '/') continue; // unnamed, abstract ("@") or relative
        paths.emplace(inode, std::string(path));
    }
    return paths;
}

std::optional<UnixSocketPaths> unixSocketPaths() {
    auto table = BoundedRead::file("/proc/net/unix", 64u << 20);
    if (!table) return std::nullopt;
    return parseUnixSockets(*table);
}

bool signalRun(int32_t pid, uint64_t startTicks, int signal) {
    // The signal goes through the checked pidfd and not the pid, so it cannot reach a process that
    // takes over the number after the check.
    auto pidfd = openRun(pid, startTicks);
    return pidfd && signalPidfd(*pidfd, signal);
}

std::optional<UniqueFd> openRun(int32_t pid, uint64_t startTicks, std::optional<uint32_t> uid) {
    if (pid <= 0) return std::nullopt;
    // pidfds are close-on-exec by the kernel's own rule.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) return std::nullopt;
    // The pidfd now holds whatever run has this pid; it is the expected one
    // only when its start time, read after the pidfd was taken, matches.
    auto now = readStat(pid);
    // A process that has ended but is not yet reaped still shows the right start time, so state Z
    // is refused separately. A stat that cannot be read counts as a mismatch.
    if (!now || now->fields.startTicks != startTicks || now->fields.state == 'Z') return std::nullopt;
    if (uid && now->uid != *uid) return std::nullopt;
    return pidfd;
}

bool signalPidfd(const UniqueFd& pidfd, int signal) {
    return pidfd && ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) == 0;
}

// A pidfd becomes readable when its process ends, and the timeout of 0 makes this a check without
// waiting. An empty pidfd counts as exited, a failing poll as not exited.
bool pidfdExited(const UniqueFd& pidfd) {
    if (!pidfd) return true;
    pollfd entry{pidfd.get(), POLLIN, 0};
    const int ready = retryEINTR([&] { return ::poll(&entry, 1, 0); });
    return ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace bw::ProcFs
