// Stands in for the application in the agent transport tests. Started with
// no arguments, it reads its orders from the environment:
//   BW_TEST_SOCKET   the socket path to listen on
//   BW_TEST_REPORT   a file to which it writes what it found at start
//   BW_TEST_DELAY_MS how long to wait before listening
// It reports its pid, its session, its arguments (joined by ","), where
// descriptors 0 to 2 lead and how many other descriptors it has, then listens, answers one request line with the
// result "launched" and exits.
#include "agent/LocalSocket.hpp"
#include "platform/UniqueFd.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

std::string linkOf(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string("?");
}

int otherDescriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != own) ++count;
    }
    ::closedir(dir);
    return count;
}

} // namespace

int main(int argc, char** argv) {
    const char* socketPath = std::getenv("BW_TEST_SOCKET");
    const char* reportPath = std::getenv("BW_TEST_REPORT");
    const char* delay = std::getenv("BW_TEST_DELAY_MS");
    if (socketPath == nullptr || reportPath == nullptr) return 2;

    std::string arguments;
    for (int i = 1; i < argc; ++i) arguments += (i > 1 ? "," : "") + std::string(argv[i]);
    const std::string report = "pid=" + std::to_string(::getpid()) + " sid=" + std::to_string(::getsid(0)) +
                               " args=" + arguments + " stdin=" + linkOf("/proc/self/fd/0") +
                               " stdout=" + linkOf("/proc/self/fd/1") + " stderr=" + linkOf("/proc/self/fd/2") +
                               " others=" + std::to_string(otherDescriptors()) + "\n";
    const std::string partial = std::string(reportPath) + ".part";
    if (FILE* f = std::fopen(partial.c_str(), "w")) {
        std::fputs(report.c_str(), f);
        std::fclose(f);
        std::rename(partial.c_str(), reportPath);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay ? std::atoi(delay) : 0));

    auto fd = bw::LocalSocket::open();
    if (!fd) return 3;
    auto bound = bw::LocalSocket::withAddress(socketPath,
                                              [&](const sockaddr* a, socklen_t n) -> bw::Result<void, bw::SocketError> {
                                                  if (::bind(fd->get(), a, n) != 0 || ::listen(fd->get(), 4) != 0)
                                                      return bw::fail(bw::SocketError("listen"));
                                                  return {};
                                              });
    if (!bound) return 4;
    bw::UniqueFd client(::accept4(fd->get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return 5;
    char c;
    while (::read(client.get(), &c, 1) == 1 && c != '\n') {
    }
    const std::string reply = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"launched\"}\n";
    (void)bw::LocalSocket::send(reply, client.get());
    ::unlink(socketPath);
    return 0;
}
