/*
 * Polls a child process until it ends or its time is up, and then kills it.
 */
#include "support/ChildExit.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <thread>

namespace bw::test {

int exitStatusWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, waitpid returns 0 at once while the child is running, which leaves the loop
    // free to check the clock.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace bw::test
