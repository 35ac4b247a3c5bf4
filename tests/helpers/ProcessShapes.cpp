// Processes of the shapes the running-application tests need, which a shell
// cannot make. Copied under an application's name, it is that application.
//   process_shapes nondumpable PROGRAM ARGS...        not dumpable (as password
//       managers make themselves), with PROGRAM ARGS... as its child
//   process_shapes main-thread-exits PROGRAM ARGS...  its first thread ends
//       while another runs on and has started PROGRAM ARGS... as its child
//   process_shapes [anything else]                    waits
// Every shape ends after two minutes at the latest, and a child when its
// parent thread ends.

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

char** command = nullptr;

void startChild() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execv(command[0], command);
        ::_exit(127);
    }
}

[[noreturn]] void waitForever() {
    for (;;) ::pause();
}

void* runOn(void*) {
    startChild();
    waitForever();
}

} // namespace

int main(int argc, char** argv) {
    ::alarm(120);
    const bool nondumpable = argc > 2 && std::strcmp(argv[1], "nondumpable") == 0;
    const bool mainThreadExits = argc > 2 && std::strcmp(argv[1], "main-thread-exits") == 0;
    if (nondumpable) {
        if (::prctl(PR_SET_DUMPABLE, 0) != 0) return 1;
        command = argv + 2;
        startChild();
    } else if (mainThreadExits) {
        command = argv + 2;
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, runOn, nullptr) != 0) return 1;
        ::pthread_exit(nullptr);
    }
    waitForever();
}
