/*
 * Forks a child that gives up root, runs the check there and reports the result through its exit
 * status.
 */
#include "AsNobody.hpp"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace bw::test {

int exitAsNobody(const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The group must change first: after setuid the child no longer has the privilege to
        // change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace bw::test
