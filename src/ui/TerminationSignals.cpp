/*
 * Carries a signal from the handler, where little may be called, through a pipe to a socket
 * notifier in the event loop.
 */
#include "ui/TerminationSignals.hpp"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace bw {
namespace {

volatile sig_atomic_t writeEnd = -1;

void onSignal(int) {
    // The handler can interrupt code about to read errno, so write() must not change it.
    const int saved = errno;
    const char byte = 1;
    if (writeEnd >= 0) (void)!::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

bool TerminationSignals::install() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    read_.reset(fds[0]);
    write_.reset(fds[1]);
    writeEnd = write_.get();
    notifier_ = new QSocketNotifier(read_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[64];
        // Empties the pipe, so several waiting signals give one requested(); the non-blocking read
        // end ends the loop.
        while (::read(read_.get(), buffer, sizeof buffer) > 0) {
        }
        Q_EMIT requested();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

TerminationSignals::~TerminationSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(SIGTERM, &action, nullptr);
    (void)::sigaction(SIGINT, &action, nullptr);
    // Cleared after the handlers are reset and before the member descriptors close.
    writeEnd = -1;
}

} // namespace bw
