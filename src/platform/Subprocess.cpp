/*
 * Starts child programs with posix_spawn in two ways: spawn returns a Subprocess that owns the
 * child and its pipes, while spawnDetached leaves the child to a reaper thread. Both check the
 * request, build file actions and attributes, and then launch. An owned child goes from running to
 * ended, which exited notices without reaping, and then to reaped. Reaping frees the pid, so group
 * signals are sent only before it. terminate runs the whole ending sequence, and the destructor
 * calls it for a child still unreaped.
 */
#include "platform/Subprocess.hpp"

#include "platform/RetryEINTR.hpp"
#include "platform/Uptime.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bw {
namespace {

// Owns a spawn attribute object. destroy runs only after a successful init, so callers must check
// ok() before using get().
class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// The argument and environment vectors of a request, pointing into it.
struct Vectors {
    // The pointers refer to the request's own strings, so the request must stay alive and
    // unchanged until posix_spawn returns. Both vectors end with a null pointer: two arguments
    // give four argv entries, namely the executable, the two arguments and the null.
    explicit Vectors(const SpawnRequest& request) {
        argv.reserve(request.arguments.size() + 2);
        argv.push_back(const_cast<char*>(request.executable.c_str()));
        for (const auto& a : request.arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        envp.reserve(request.environment.size() + 1);
        for (const auto& e : request.environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// Spawn flags plus default dispositions for every signal (SIGPIPE is ignored
// in this process) and an empty signal mask.
bool setSignalsAndFlags(posix_spawnattr_t* attr, short flags) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // The signal set and mask stored in the attributes take effect only when their flags are set,
    // so both flags are added to the caller's. Ignored signals and the mask would otherwise be
    // inherited through exec.
    return ::posix_spawnattr_setflags(
               attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)) == 0 &&
           ::posix_spawnattr_setsigdefault(attr, &all) == 0 && ::posix_spawnattr_setsigmask(attr, &none) == 0;
}

bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Refuses NUL bytes because the strings are passed on as C strings and would be cut short there.
// An environment entry needs a non-empty name: "A=" and "A=b=c" pass, "A" and "=b" do not.
bool validRequest(const SpawnRequest& r) {
    if (r.executable.empty() || r.executable[0] != '/' || hasNul(r.executable)) return false;
    if (r.workingDirectory.empty() || hasNul(r.workingDirectory)) return false;
    for (const auto& a : r.arguments) {
        if (hasNul(a)) return false;
    }
    for (const auto& e : r.environment) {
        auto eq = e.find('=');
        if (eq == std::string::npos || eq == 0 || hasNul(e)) return false;
    }
    return true;
}

// Folds both kinds of ending into one number: exit code 9 and death by SIGKILL both give 9.
int decodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return WTERMSIG(raw);
    return raw;
}

// Reads and discards what is waiting, closing the descriptor at end of file or on a real error. At
// most 64 reads of 4096 bytes (256 KiB) are done per call, so a child that writes without pause
// cannot keep terminate from checking its deadline. EAGAIN and EINTR leave the descriptor open for
// the next round.
void drainAndDrop(UniqueFd& fd) {
    if (!fd) return;
    char scratch[4096];
    for (int i = 0; i < 64; ++i) {
        ssize_t n = ::read(fd.get(), scratch, sizeof scratch);
        if (n > 0) continue;
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) fd.reset();
        return;
    }
}

} // namespace

Result<Subprocess, SpawnError> Subprocess::spawn(const SpawnRequest& request) {
    if (!validRequest(request)) return fail(SpawnError::badRequest);

    int outPipe[2];
    // Close-on-exec is set as the pipe is made, so a program started by another thread at the same
    // moment does not inherit an end and hold off end of file.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return fail(SpawnError::pipe);
    UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
    UniqueFd errRead, errWrite;
    if (request.errors == ErrorStream::pipe) {
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0) return fail(SpawnError::pipe);
        errRead = UniqueFd(errPipe[0]);
        errWrite = UniqueFd(errPipe[1]);
    }

    // The read ends' file status flags become exactly O_NONBLOCK, before launch.
    if (::fcntl(outRead.get(), F_SETFL, O_NONBLOCK) != 0 ||
        (errRead && ::fcntl(errRead.get(), F_SETFL, O_NONBLOCK) != 0)) {
        return fail(SpawnError::nonBlocking);
    }

    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return fail(SpawnError::launch);
    // The child performs these actions in the order they are added. The dup2 steps must precede
    // closefrom, which closes the original pipe descriptors; the copies on 1 and 2 do not carry
    // close-on-exec and survive the exec.
    auto* fa = actions.get();
    if (::posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_adddup2(fa, outWrite.get(), 1) != 0) {
        return fail(SpawnError::launch);
    }
    int errorAction = 0;
    switch (request.errors) {
    case ErrorStream::pipe: errorAction = ::posix_spawn_file_actions_adddup2(fa, errWrite.get(), 2); break;
    case ErrorStream::merged: errorAction = ::posix_spawn_file_actions_adddup2(fa, outWrite.get(), 2); break;
    case ErrorStream::discard: errorAction = ::posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0); break;
    }
    if (errorAction != 0 ||
        // Whatever descriptor some library left open without close-on-exec
        // stays behind: the child gets 0, 1 and 2 only.
        ::posix_spawn_file_actions_addclosefrom_np(fa, 3) != 0 ||
        ::posix_spawn_file_actions_addchdir_np(fa, request.workingDirectory.c_str()) != 0) {
        return fail(SpawnError::launch);
    }

    // Own process group (so the whole group can be ended), default signal
    // dispositions and an empty mask.
    auto* attr = attributes.get();
    // Group 0 means a new group whose id is the child's own pid, which is why signalGroup can
    // address it as -pid_.
    if (!setSignalsAndFlags(attr, POSIX_SPAWN_SETPGROUP) || ::posix_spawnattr_setpgroup(attr, 0) != 0) {
        return fail(SpawnError::launch);
    }

    Vectors vectors(request);

    pid_t pid = -1;
    // glibc reports a failed exec here and reaps the failed child itself.
    if (::posix_spawn(&pid, request.executable.c_str(), fa, attributes.get(), vectors.argv.data(),
                      vectors.envp.data()) != 0) {
        return fail(SpawnError::launch);
    }
    // The write ends now belong to the child alone, so end of file arrives
    // once the child and its descendants have closed theirs.
    outWrite.reset();
    errWrite.reset();

    // The child cannot have been reaped by this object yet, so the pid still names it. If the call
    // fails, the descriptor is -1 and the child is still returned; exited works without it.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd) ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
    return Subprocess(pid, std::move(outRead), std::move(errRead), std::move(pidfd));
}

// The source is left with pid -1 and marked reaped, so its destructor, signals and terminate do
// nothing to the child that now belongs to the new object.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::move(other.out_)), err_(std::move(other.err_)),
      pidfd_(std::move(other.pidfd_)), exited_(other.exited_), reaped_(std::exchange(other.reaped_, true)),
      status_(other.status_) {}

Subprocess::~Subprocess() {
    if (pid_ > 0 && !reaped_) terminate(0.2);
}

// WNOWAIT leaves the zombie in place, keeping the pid and group id reserved for later signals.
// With WNOHANG a running child also gives a return of 0, but si_pid then stays at its initial 0
// and does not match pid_.
bool Subprocess::exited() {
    if (exited_ || reaped_) return true;
    siginfo_t info{};
    const int rc =
        retryEINTR([&] { return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT); });
    if (rc != 0) {
        // ECHILD: the child is gone from our table (a SIGCHLD handler set to
        // SIG_IGN reaps automatically); it has ended either way.
        exited_ = errno == ECHILD;
        return exited_;
    }
    exited_ = info.si_pid == pid_;
    return exited_;
}

// Blocks until the child ends. The status is kept, so later calls return it without waiting again;
// if waitpid fails, there is no status to decode and 0 is stored.
int Subprocess::reap() {
    if (reaped_) return status_;
    int raw = 0;
    const pid_t rc = retryEINTR([&] { return ::waitpid(pid_, &raw, 0); });
    reaped_ = true;
    exited_ = true;
    status_ = rc == pid_ ? decodeStatus(raw) : 0;
    pidfd_.reset();
    return status_;
}

void Subprocess::signalGroup(int signal) const {
    // Only while the child is unreaped: its zombie keeps the group id taken.
    if (pid_ > 0 && !reaped_) ::kill(-pid_, signal);
}

int Subprocess::terminate(double graceSeconds) {
    if (reaped_) return status_;
    signalGroup(SIGTERM);
    // A negative grace counts as zero, which goes straight on to SIGKILL.
    double deadline = systemUptime() + std::max(graceSeconds, 0.0);
    // Waiting for both pipes as well as the child gives descendants that still hold them time to
    // finish. Pipes the caller has already closed count as done.
    while (!(exited() && !out_ && !err_)) {
        double left = deadline - systemUptime();
        if (left <= 0) break;
        // poll skips negative descriptors, so closed pipes and a missing pidfd need no special
        // case.
        pollfd fds[3] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}, {pidfd_.get(), POLLIN, 0}};
        // Waits at most 20 ms at a time, so the child's end is noticed even without a pidfd. The
        // added millisecond keeps a short remainder from becoming a zero timeout: 0.4 ms left
        // gives 1.4, cut to 1.
        int wait = static_cast<int>(std::min(left * 1000.0 + 1, 20.0));
        if (::poll(fds, 3, wait) < 0 && errno != EINTR) break;
        if (fds[0].revents) drainAndDrop(out_);
        if (fds[1].revents) drainAndDrop(err_);
    }
    // Descendants that ignored SIGTERM, or are still holding the pipes.
    signalGroup(SIGKILL);
    out_.reset();
    err_.reset();
    return reap();
}

namespace {

// The pid travels inside the pointer value itself, since the thread may outlive the stack frame
// that started it.
void* reapChild(void* argument) {
    const auto pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(argument));
    int raw = 0;
    retryEINTR([&] { return ::waitpid(pid, &raw, 0); });
    return nullptr;
}

} // namespace

Result<pid_t, SpawnError> spawnDetached(const SpawnRequest& request) {
    // The copy serves validation only: an empty directory is allowed here but refused by
    // validRequest, so "/" stands in for the check. The launch below uses the original request and
    // adds no chdir when the directory is empty.
    SpawnRequest checked = request;
    if (checked.workingDirectory.empty()) checked.workingDirectory = "/";
    if (!validRequest(checked)) return fail(SpawnError::badRequest);

    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return fail(SpawnError::launch);
    auto* fa = actions.get();
    if (::posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0) != 0 ||
        ::posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0) != 0 ||
        ::posix_spawn_file_actions_addclosefrom_np(fa, 3) != 0 ||
        (!request.workingDirectory.empty() &&
         ::posix_spawn_file_actions_addchdir_np(fa, request.workingDirectory.c_str()) != 0)) {
        return fail(SpawnError::launch);
    }
    // A new session also makes the child the leader of a new process group, so no separate group
    // setting is needed.
    if (!setSignalsAndFlags(attributes.get(), POSIX_SPAWN_SETSID)) return fail(SpawnError::launch);

    Vectors vectors(request);

    pid_t pid = -1;
    if (::posix_spawn(&pid, request.executable.c_str(), fa, attributes.get(), vectors.argv.data(),
                      vectors.envp.data()) != 0) {
        return fail(SpawnError::launch);
    }
    pthread_attr_t threadAttributes;
    pthread_t reaper;
    bool started = false;
    // The thread is created detached because nobody joins it; its resources are released when it
    // returns.
    if (::pthread_attr_init(&threadAttributes) == 0) {
        started = ::pthread_attr_setdetachstate(&threadAttributes, PTHREAD_CREATE_DETACHED) == 0 &&
                  ::pthread_create(&reaper, &threadAttributes, reapChild,
                                   reinterpret_cast<void*>(static_cast<std::intptr_t>(pid))) == 0;
        ::pthread_attr_destroy(&threadAttributes);
    }
    // Without a reaper the child is reaped when this process ends; it still runs.
    (void)started;
    // The reaper may already have collected a short-lived child, so unlike a Subprocess pid this
    // number is not held reserved for the caller.
    return pid;
}

} // namespace bw
