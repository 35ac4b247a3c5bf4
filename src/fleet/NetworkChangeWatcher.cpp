/*
 * Waits for the netlink socket to become readable, empties it and then calls the handler. start()
 * opens and binds the socket and makes the first arm(); a wait fires once, so its callback drains,
 * notifies and arms again. stop() and a read failure both end that cycle through stopped_, and
 * releasing the last shared pointer ends it too, because the wait holds only a weak one.
 */
#include "fleet/NetworkChangeWatcher.hpp"

#include "platform/UniqueFd.hpp"

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace bw {
namespace {

constexpr int maxReadsPerEvent = 64;
constexpr std::size_t bufferSize = 16384;

} // namespace

NetworkChangeWatcher::NetworkChangeWatcher(asio::any_io_executor executor, Handler handler)
    : socket_(std::move(executor)), handler_(std::move(handler)) {}

Result<std::shared_ptr<NetworkChangeWatcher>, SocketError> NetworkChangeWatcher::start(asio::any_io_executor executor,
                                                                                       Handler handler) {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd) return fail(SocketError("netlink-socket"));
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return fail(SocketError("netlink-bind"));
    std::shared_ptr<NetworkChangeWatcher> watcher(new NetworkChangeWatcher(std::move(executor), std::move(handler)));
    std::error_code error;
    watcher->socket_.assign(fd.release(), error);
    if (error) return fail(SocketError("netlink-socket", error.value()));
    // Must follow the creation of the shared pointer: before that weak_from_this() yields an empty
    // pointer, and the callback would return at once.
    watcher->arm();
    return watcher;
}

void NetworkChangeWatcher::stop() {
    stopped_ = true;
    handler_ = nullptr;
    std::error_code ignored;
    socket_.close(ignored);
}

void NetworkChangeWatcher::arm() {
    std::weak_ptr<NetworkChangeWatcher> weak = weak_from_this();
    socket_.async_wait(asio::posix::stream_descriptor::wait_read, [weak](std::error_code error) {
        auto self = weak.lock();
        if (!self || self->stopped_ || error) return;
        bool broken = false;
        const bool changed = self->drain(broken);
        if (changed && self->handler_) {
            Handler handler = self->handler_; // the handler may stop the watcher
            handler();
        }
        if (broken) {
            self->stop();
            return;
        }
        if (!self->stopped_) self->arm();
    });
}

bool NetworkChangeWatcher::drain(bool& broken) {
    char buffer[bufferSize];
    bool changed = false;
    // The limit gives the executor back to other work during a flood; messages left after 64 reads
    // make the next wait complete at once.
    for (int i = 0; i < maxReadsPerEvent; ++i) {
        const ssize_t n = ::recv(socket_.native_handle(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOBUFS) { // the kernel dropped messages: something changed
            changed = true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Reached for a return of 0 and for errors other than those above. Messages read earlier
        // in the loop still count, so the handler can run before the watcher stops.
        broken = true;
        break;
    }
    return changed;
}

} // namespace bw
