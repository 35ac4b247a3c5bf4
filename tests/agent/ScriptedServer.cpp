/*
 * Provides a one-client server on a local socket for tests, with blocking helpers to write bytes
 * and read lines. The constructor listens before it starts the thread, so a client can connect at
 * once. The thread waits for one client, hands it to the script and closes it afterwards.
 */
#include "ScriptedServer.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bw::test {

UniqueFd listenAt(const std::string& path, int backlog) {
    auto fd = LocalSocket::open();
    if (!fd) return {};
    auto bound =
        LocalSocket::withAddress(path, [&](const sockaddr* address, socklen_t length) -> Result<void, SocketError> {
            if (::bind(fd->get(), address, length) != 0) return fail(SocketError("bind"));
            return {};
        });
    // On failure the descriptor's owner goes out of scope and closes the socket.
    if (!bound || ::listen(fd->get(), backlog) != 0) return {};
    return std::move(*fd);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A send may take only part of the bytes, so the loop continues with the rest.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string readLine(int fd) {
    std::string line;
    // Reading single bytes leaves whatever follows the newline for the next call. End of stream
    // also ends the line.
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

ScriptedServer::ScriptedServer(Script script) : path_(dir_ / "agent.sock"), listener_(listenAt(path_)) {
    ::fcntl(listener_.get(), F_SETFL, O_NONBLOCK);
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd entry{listener_.get(), POLLIN, 0};
        if (::poll(&entry, 1, 30'000) != 1) return;
        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (client) script(client.get());
    });
}

ScriptedServer::~ScriptedServer() {
    // A script that never saw a client: stop waiting for one.
    ::shutdown(listener_.get(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
}

} // namespace bw::test
