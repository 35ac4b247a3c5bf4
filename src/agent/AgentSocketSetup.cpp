/*
 * Settles by an exclusive flock on a file in the socket's folder which process may serve there,
 * and creates and removes the socket file. A server needs the claim before removeStale and listen,
 * in that order, because the lock is what keeps other instances away between those steps, and it
 * must keep the claim while it serves. Other processes use the query functions, which open the
 * same files without creating them and combine lock, recorded pid and state line to learn about
 * the owner. Device and inode numbers identify a socket file before it is unlinked.
 */
#include "agent/AgentSocketSetup.hpp"

#include "agent/LocalSocket.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/BoundedRead.hpp"
#include "platform/FileStatus.hpp"
#include "platform/RetryEINTR.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

bool isSocket(const FileStatus& st) { return S_ISSOCK(st.mode); }

// Thirty tries with 10 ms after each: a start gives up on a held lock after about 0.3 s.
constexpr int lockAttempts = 30;
constexpr useconds_t lockRetryMicroseconds = 10'000;

// Why an entry can be no lock file of this user's; nothing when it can be one.
std::optional<LockObstacle> obstacleOf(const struct stat& st) {
    // Types are tested before the link count, so a folder, which commonly has several links, is
    // reported as a folder and not as a file with other names.
    if (S_ISLNK(st.st_mode)) return LockObstacle::symbolicLink;
    if (S_ISDIR(st.st_mode)) return LockObstacle::folder;
    if (!S_ISREG(st.st_mode)) return LockObstacle::notARegularFile;
    if (st.st_uid != ::getuid()) return LockObstacle::otherOwner;
    // With a second hard link, truncating the lock file would empty the file under its other name
    // too. A count of 0, a file unlinked since it was opened, is refused as well.
    if (st.st_nlink != 1) return LockObstacle::otherNames;
    return std::nullopt;
}

// What stands at the lock file's path in the open folder, described as it
// is (a link is not followed); nothing when the path is free or a lock file.
std::optional<LockObstacle> obstacleAt(int folder) {
    struct stat st {};
    if (::fstatat(folder, AgentSocketSetup::lockFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return obstacleOf(st);
}

} // namespace

Result<FolderClaim, SocketError> AgentSocketSetup::claimFolder(const std::string& folder) {
    if (auto made = AtomicFile::makeFolders(folder, 0700); !made)
        return fail(SocketError("create-socket-directory", made.error()));
    // From here on the folder is reached through this descriptor, so the owner check, the chmod
    // and the lock file all concern the same folder even if the path is renamed meanwhile.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(SocketError("open-socket-directory"));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(SocketError("stat-socket-directory"));
    // Checked before the chmod, which would succeed on another user's folder when running as root.
    if (st.st_uid != ::getuid()) return fail(SocketError("socket-directory-owner", EACCES));
    // Also narrows a folder that existed before with wider permissions.
    if (::fchmod(fd.get(), 0700) != 0) return fail(SocketError("chmod-socket-directory"));
    // Never through a link, never waiting on a FIFO, never taking a terminal;
    // only a regular file of this user's with no other name is taken (it is
    // truncated below). Anything else stays as it is and ends the claim.
    UniqueFd lock(
        ::openat(fd.get(), lockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!lock) {
        // Saved first, because obstacleAt() makes a system call that can overwrite errno.
        const int error = errno;
        if (const auto obstacle = obstacleAt(fd.get())) return fail(lockBlockedError(*obstacle));
        return fail(SocketError("open-lock-file", error));
    }
    struct stat ls {};
    if (::fstat(lock.get(), &ls) != 0) return fail(SocketError("open-lock-file"));
    // Some wrong entries do open, a FIFO for instance, so the type is tested again on the
    // descriptor that will be locked.
    if (const auto obstacle = obstacleOf(ls)) return fail(lockBlockedError(*obstacle));
    // A tool's probe holds a shared lock for a moment: a start that meets
    // one tries again briefly before it concludes another process owns the
    // folder.
    int rc = -1;
    for (int attempt = 0; attempt < lockAttempts; ++attempt) {
        rc = retryEINTR([&] { return ::flock(lock.get(), LOCK_EX | LOCK_NB); });
        // Only a lock held elsewhere is worth another try; any other error ends the loop at once.
        if (rc == 0 || errno != EWOULDBLOCK) break;
        ::usleep(lockRetryMicroseconds);
    }
    if (rc != 0) return fail(SocketError("lock-socket-directory"));
    // Written only after the lock is won, so a start that loses does not erase the holder's pid.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Only a name for messages: a failed write leaves the claim as good.
    if (::ftruncate(lock.get(), 0) != 0 || ::pwrite(lock.get(), pid.data(), pid.size(), 0) < 0) {
        std::fprintf(stderr, "Brimwell: could not record its process id in %s/%s: %s\n", folder.c_str(), lockFileName,
                     std::strerror(errno));
    }
    // Without it a tool waits for the socket as long as it would for a start.
    if (auto recorded = recordState(folder, AgentSocketState{}); !recorded) {
        std::fprintf(stderr, "Brimwell: could not record its agent socket's state in %s/%s: %s\n", folder.c_str(),
                     stateFileName, std::strerror(recorded.error()));
    }
    // The lock belongs to the open file, so it lasts until the claim closes this descriptor. The
    // lock file itself stays in the folder.
    return FolderClaim{std::move(fd), std::move(lock)};
}

namespace {

UniqueFd openFolder(const std::string& folder) {
    return UniqueFd(::open(folder.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
}

// Opens without O_CREAT, so asking about a folder leaves no lock file behind. O_NONBLOCK keeps a
// FIFO at that path from blocking the open until a writer comes.
UniqueFd openLockFile(const std::string& folder) {
    UniqueFd dir = openFolder(folder);
    if (!dir) return UniqueFd();
    return UniqueFd(
        ::openat(dir.get(), AgentSocketSetup::lockFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

constexpr std::string_view failedPrefix = "failed: ";
constexpr std::size_t stateLimit = 512;

// Used for both writing and parsing, so the two sides agree on the words. The one for `failed` is
// a prefix that the reason follows directly.
constexpr std::string_view stageWord(AgentSocketState::Stage stage) {
    switch (stage) {
    case AgentSocketState::Stage::starting: return "starting";
    case AgentSocketState::Stage::serving: return "serving";
    case AgentSocketState::Stage::off: return "off";
    case AgentSocketState::Stage::failed: return failedPrefix;
    }
    return "starting";
}

// Printable ASCII only: the reason reaches a terminal as it is.
bool printable(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, they fail the second.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

struct RecordedState {
    int pid = 0;
    AgentSocketState state;
};

// "<pid> <stage>\n", whole, or nothing.
std::optional<RecordedState> parseStateLine(std::string_view text) {
    // The newline marks a complete line; text cut short is rejected.
    if (text.empty() || text.back() != '\n') return std::nullopt;
    text.remove_suffix(1);
    RecordedState recorded;
    // For "4321 serving\n" the number ends at index 4, on the space; removing 4 + 1 characters
    // leaves "serving".
    const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), recorded.pid);
    // The end of the text is tested before `*at` is read, since a bare "4321" leaves `at` one past
    // the last character.
    if (ec != std::errc() || at == text.data() || recorded.pid < 1 || at == text.data() + text.size() || *at != ' ')
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(at - text.data()) + 1);
    if (!printable(text)) return std::nullopt;
    using Stage = AgentSocketState::Stage;
    // `failed` is left out because its word is only a prefix and never matches a whole line; it is
    // handled below and must carry a reason.
    for (const Stage stage : {Stage::starting, Stage::serving, Stage::off}) {
        if (text == stageWord(stage)) {
            recorded.state.stage = stage;
            return recorded;
        }
    }
    if (!text.starts_with(failedPrefix) || text.size() == failedPrefix.size()) return std::nullopt;
    recorded.state = AgentSocketState{Stage::failed, std::string(text.substr(failedPrefix.size()))};
    return recorded;
}

// Signal 0 delivers nothing and only tests for existence. EPERM means the process exists but
// belongs to someone else.
bool alive(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

} // namespace

// Probes with a shared lock, so several probes at once do not disturb each other, while an
// exclusive lock makes them fail. The probe's lock goes when the descriptor closes on return. A
// missing folder or lock file, or any error but EWOULDBLOCK, counts as not held.
bool AgentSocketSetup::held(const std::string& folder) {
    UniqueFd lock = openLockFile(folder);
    if (!lock) return false;
    const int rc = retryEINTR([&] { return ::flock(lock.get(), LOCK_SH | LOCK_NB); });
    return rc != 0 && errno == EWOULDBLOCK;
}

// Looks at the entry without opening or locking it. A folder that cannot be opened gives nothing,
// just like a clear path.
std::optional<LockBlocked> AgentSocketSetup::lockBlocked(const std::string& folder) {
    UniqueFd dir = openFolder(folder);
    if (!dir) return std::nullopt;
    const auto obstacle = obstacleAt(dir.get());
    if (!obstacle) return std::nullopt;
    return LockBlocked{lockPath(folder), *obstacle};
}

// Trailing slashes are folded so that one separator remains: "/run/x//" becomes "/run/x/" plus the
// file name, and "/" gets no second slash.
std::string AgentSocketSetup::lockPath(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path != "/") path += '/';
    return path + lockFileName;
}

// The pid stays in the file after its writer exits, so it names a current owner only together with
// held(). Text after the digits is ignored.
std::optional<int> AgentSocketSetup::holder(const std::string& folder) {
    UniqueFd lock = openLockFile(folder);
    if (!lock) return std::nullopt;
    auto text = BoundedRead::fromDescriptor(lock.get(), 32);
    if (!text) return std::nullopt;
    int pid = 0;
    const char* end = text->data() + text->size();
    auto [at, ec] = std::from_chars(text->data(), end, pid);
    if (ec != std::errc() || pid < 1 || at == text->data()) return std::nullopt;
    return pid;
}

Result<void, int> AgentSocketSetup::recordState(const std::string& folder, const AgentSocketState& state) {
    std::string line = std::to_string(::getpid()) + ' ' + std::string(stageWord(state.stage));
    // A reason containing a newline would break the one-line format, so an unprintable one is
    // replaced whole.
    if (state.stage == AgentSocketState::Stage::failed) line += printable(state.reason) ? state.reason : "unknown";
    line += '\n';
    // Not synced: the line speaks of this run only.
    return AtomicFile::replace(folder + "/" + stateFileName, line, 0600, AtomicFile::Sync::none);
}

std::optional<AgentSocketState> AgentSocketSetup::ownerState(const std::string& folder) {
    UniqueFd dir = openFolder(folder);
    if (!dir) return std::nullopt;
    UniqueFd file(::openat(dir.get(), stateFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) return std::nullopt;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || st.st_uid != ::getuid()) return std::nullopt;
    auto text = AtomicFile::readOpened(file.get(), stateLimit);
    if (!text) return std::nullopt;
    const auto recorded = parseStateLine(*text);
    // A line left by an earlier run must not pass for the present owner's: the lock has to be
    // held, the lock file must name the same pid, and that process must exist. If the state says
    // 4321 and the lock file 5000, or no pid can be read, the answer is nothing.
    if (!recorded || !held(folder) || holder(folder) != recorded->pid || !alive(recorded->pid)) return std::nullopt;
    return recorded->state;
}

// Succeeds when the path is free or has been freed. A file counts as stale only if it is this
// user's socket and a connection to it is refused.
Result<void, SocketError> AgentSocketSetup::removeStale(const std::string& socketPath) {
    auto examined = FileStatus::ofPath(socketPath);
    if (!examined) {
        if (examined.error() == ENOENT) return {};
        return fail(SocketError("stat-socket", examined.error()));
    }
    if (!isSocket(*examined) || examined->uid != ::getuid())
        return fail(SocketError("existing-socket-path", EADDRINUSE));

    auto probe = LocalSocket::open();
    if (!probe) return fail(probe.error());
    // Non-blocking, because a connect to a listener with a full backlog would otherwise wait; this
    // way it returns EAGAIN at once.
    const int flags = ::fcntl(probe->get(), F_GETFL);
    if (flags < 0 || ::fcntl(probe->get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(SocketError("nonblocking-probe"));
    }
    auto connected = LocalSocket::withAddress(
        socketPath, [&](const sockaddr* address, socklen_t length) -> Result<int, SocketError> {
            const int rc = retryEINTR([&] { return ::connect(probe->get(), address, length); });
            // The connect error travels as a value, leaving the Result's error side for failures
            // of withAddress itself.
            return rc == 0 ? 0 : errno;
        });
    probe->reset();
    if (!connected) return fail(connected.error());
    const int error = *connected;
    // A listener answers, or is alive with its backlog full (EAGAIN): never
    // remove a serving instance's socket.
    if (error == 0 || error == EAGAIN) return fail(SocketError("live-socket", EADDRINUSE));
    // Only a refusal shows that nothing listens; any other error leaves the file alone.
    if (error != ECONNREFUSED) return fail(SocketError("probe-socket", error));

    // The path may have been given a new socket during the probe, so it is unlinked only if it
    // still has the device and inode examined above.
    auto again = FileStatus::ofPath(socketPath);
    if (!again || again->device != examined->device || again->inode != examined->inode || !isSocket(*again) ||
        ::unlink(socketPath.c_str()) != 0) {
        return fail(SocketError("unlink-stale-socket", EADDRINUSE));
    }
    return {};
}

Result<BoundListener, SocketError> AgentSocketSetup::listen(const std::string& socketPath) {
    auto fd = LocalSocket::open();
    if (!fd) return fail(fd.error());
    const int flags = ::fcntl(fd->get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(SocketError("nonblocking-listener"));
    }
    auto bound = LocalSocket::withAddress(socketPath,
                                          [&](const sockaddr* address, socklen_t length) -> Result<void, SocketError> {
                                              // bind creates the socket file and fails if the path
                                              // exists, which is why removeStale() has to run
                                              // first.
                                              if (::bind(fd->get(), address, length) != 0)
                                                  return fail(SocketError("bind-agent"));
                                              return {};
                                          });
    if (!bound) return fail(bound.error());
    auto made = FileStatus::ofPath(socketPath);
    if (!made) return fail(SocketError("stat-bound-socket", made.error()));
    const SocketIdentity identity{made->device, made->inode};
    std::optional<SocketError> failure;
    // Permissions are narrowed before listen(): until then connections are refused, so nobody gets
    // in under the mode that the umask gave the file.
    if (::chmod(socketPath.c_str(), 0600) != 0) {
        failure = SocketError("chmod-socket");
    } else if (::listen(fd->get(), backlog) != 0) {
        failure = SocketError("listen-agent");
    }
    if (failure) {
        removeIfSame(socketPath, identity);
        return fail(*failure);
    }
    return BoundListener{std::move(*fd), identity};
}

// Guards against deleting a successor's socket: if another file has since been bound at the path,
// its inode differs and it is left in place with a false result.
bool AgentSocketSetup::removeIfSame(const std::string& socketPath, const SocketIdentity& identity) {
    auto now = FileStatus::ofPath(socketPath);
    if (!now || now->device != identity.device || now->inode != identity.inode || !isSocket(*now)) return false;
    return ::unlink(socketPath.c_str()) == 0;
}

} // namespace bw
