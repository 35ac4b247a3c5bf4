#pragma once
// FleetSocketAddress: a numeric tailnet address and a port, the only socket
// addresses the fleet listens on or connects to (loopback only in the test
// mode), and TCP sockets bound to one interface.

#include "agent/SocketError.hpp"
#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace bw {

class FleetSocketAddress {
public:
    // Nothing unless the host is a tailnet address, or with `allowLoopback`
    // "127.0.0.1" or "::1".
    static std::optional<FleetSocketAddress> make(std::string_view host, std::uint16_t port, bool allowLoopback);

    const std::string& host() const { return host_; }
    int family() const { return family_; }
    std::uint16_t port() const { return port_; }

    // The filled socket address and its length.
    struct Raw {
        sockaddr_storage storage{};
        socklen_t length = 0;
        const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    };
    Raw raw() const;

    // A new non-blocking, close-on-exec TCP socket of this address's family,
    // bound to the interface with that index (SO_BINDTODEVICE). Failures:
    // "fleet-interface" (index 0 or no such interface), "fleet-socket",
    // "fleet-nonblocking", "fleet-bind-interface".
    Result<UniqueFd, SocketError> open(unsigned interfaceIndex) const;

    friend bool operator==(const FleetSocketAddress&, const FleetSocketAddress&) = default;

private:
    FleetSocketAddress(std::string host, int family, std::uint16_t port)
        : host_(std::move(host)), family_(family), port_(port) {}

    std::string host_;
    int family_ = 0;
    std::uint16_t port_ = 0;
};

} // namespace bw
