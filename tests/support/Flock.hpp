#pragma once
// Processes made quickly in numbers, for tests that need thousands of them.

#include "platform/UniqueFd.hpp"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bw::test {

// Runs in a process that shares its mother's memory, on a stack of its own:
// raw system calls only, none of the sanitizers' wrappers (they keep state
// per thread, which such a process would share).
__attribute__((no_sanitize("address", "undefined"))) inline int waitUntilKilled(void*) {
    ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    for (;;) ::syscall(SYS_ppoll, nullptr, 0, nullptr, nullptr, 0);
}

// Processes made quickly in numbers: a child of this process (the mother)
// that, once let go, starts `count` more sharing its memory (nothing is
// copied for them), born in its cgroup; all wait until killed, and end with
// this process's thread.
class Flock {
public:
    explicit Flock(int count) : count_(count) {
        int go[2], report[2];
        if (::pipe2(go, O_CLOEXEC) != 0) return;
        if (::pipe2(report, O_CLOEXEC) != 0) {
            ::close(go[0]);
            ::close(go[1]);
            return;
        }
        mother_ = ::fork();
        if (mother_ == 0) run(go[0], report[1], count);
        ::close(go[0]);
        ::close(report[1]);
        go_.reset(go[1]);
        report_.reset(report[0]);
        if (mother_ < 0) mother_ = 0;
    }
    ~Flock() {
        if (mother_ <= 0) return;
        ::kill(mother_, SIGKILL);
        ::waitpid(mother_, nullptr, 0);
    }
    Flock(const Flock&) = delete;
    Flock& operator=(const Flock&) = delete;

    pid_t mother() const { return mother_; }
    // Lets the mother start the others; their pids once all have started,
    // none when they did not within 30 seconds.
    std::vector<pid_t> release() {
        std::vector<pid_t> pids(static_cast<size_t>(count_));
        if (mother_ <= 0 || ::write(go_.get(), "g", 1) != 1) return {};
        const size_t bytes = pids.size() * sizeof(pid_t);
        for (size_t got = 0; got < bytes;) {
            pollfd ready{report_.get(), POLLIN, 0};
            if (::poll(&ready, 1, 30'000) != 1) return {};
            const ssize_t n = ::read(report_.get(), reinterpret_cast<char*>(pids.data()) + got, bytes - got);
            if (n <= 0) return {};
            got += static_cast<size_t>(n);
        }
        return pids;
    }

private:
    [[noreturn]] static void run(int go, int report, int count) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        char byte = 0;
        if (::read(go, &byte, 1) != 1) ::_exit(1);
        constexpr size_t stackSize = 16 * 1024;
        char* stacks =
            static_cast<char*>(::mmap(nullptr, stackSize * static_cast<size_t>(count), PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
        if (stacks == MAP_FAILED) ::_exit(1);
        for (int i = 0; i < count; ++i) {
            const pid_t pid =
                ::clone(waitUntilKilled, stacks + stackSize * static_cast<size_t>(i + 1), CLONE_VM | SIGCHLD, nullptr);
            if (pid < 0 || ::write(report, &pid, sizeof pid) != sizeof pid) ::_exit(1);
        }
        for (;;) ::pause();
    }

    int count_;
    pid_t mother_ = 0;
    UniqueFd go_, report_;
};

} // namespace bw::test
