/*
 * Turns a checked host string into a kernel socket address and a TCP socket tied to one interface.
 * make() is the gate: the constructor is private, and the check that matches also settles the
 * family raw() and open() rely on. open() stops before binding an address, listening or
 * connecting; raw() supplies the address for those steps.
 */
#include "fleet/FleetSocketAddress.hpp"

#include "agent/LocalSocket.hpp"
#include "fleet/TailnetInterfaces.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>

namespace bw {

std::optional<FleetSocketAddress> FleetSocketAddress::make(std::string_view host, std::uint16_t port,
                                                           bool allowLoopback) {
    if (TailnetInterfaces::isIPv4(host)) return FleetSocketAddress(std::string(host), AF_INET, port);
    if (TailnetInterfaces::isIPv6(host)) return FleetSocketAddress(std::string(host), AF_INET6, port);
    if (allowLoopback && host == "127.0.0.1") return FleetSocketAddress(std::string(host), AF_INET, port);
    if (allowLoopback && host == "::1") return FleetSocketAddress(std::string(host), AF_INET6, port);
    return std::nullopt;
}

FleetSocketAddress::Raw FleetSocketAddress::raw() const {
    Raw out;
    if (family_ == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&out.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port_);
        ::inet_pton(AF_INET, host_.c_str(), &in->sin_addr);
        out.length = sizeof(sockaddr_in);
    } else {
        // The storage starts zeroed, so the flow information and scope id stay 0.
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port_);
        ::inet_pton(AF_INET6, host_.c_str(), &in6->sin6_addr);
        out.length = sizeof(sockaddr_in6);
    }
    return out;
}

Result<UniqueFd, SocketError> FleetSocketAddress::open(unsigned interfaceIndex) const {
    char name[IF_NAMESIZE] = {};
    if (interfaceIndex == 0) return fail(SocketError("fleet-interface", ENODEV));
    if (!::if_indextoname(interfaceIndex, name)) return fail(SocketError("fleet-interface", ENODEV));
    // UniqueFd owns the descriptor from here, so each failure return below closes it.
    UniqueFd fd(::socket(family_, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd) return fail(SocketError("fleet-socket"));
    LocalSocket::configure(fd.get());
    // Reading the flags first keeps those already set when O_NONBLOCK is added.
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return fail(SocketError("fleet-nonblocking"));
    // The option takes a name, not an index, hence the lookup above; "lo" passes length 2, without
    // the terminator.
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, name, static_cast<socklen_t>(std::strlen(name))) != 0)
        return fail(SocketError("fleet-bind-interface"));
    return fd;
}

} // namespace bw
