#pragma once
// Tailnet addresses: the fleet serves and connects only on the user's tailnet,
// recognised by its fixed ranges (100.64.0.0/10 and fd7a:115c:a1e0::/48) on
// the tunnel interfaces the tailnet client makes ("utun*", and on Linux
// "tailscale*"). An interface is eligible when it holds tailnet addresses of
// both families. Nothing here talks to the tailnet client itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::TailnetInterfaces {

struct Address {
    std::string interface; // the interface's name
    std::string host;      // numeric address text
    friend bool operator==(const Address&, const Address&) = default;
};

// The domain of the names the tailnet's DNS gives its machines.
inline constexpr std::string_view magicDNSSuffix = ".ts.net";

// Numeric text inside the tailnet range of that family (no brackets, port or zone).
bool isIPv4(std::string_view host);
bool isIPv6(std::string_view host);

// Whether an interface name is one of a tailnet's tunnel interfaces.
bool isTunnelName(std::string_view name);

// Every IPv4 and IPv6 address of every interface that is up, in system order.
std::vector<Address> interfaceAddresses();
// The tailnet addresses of the eligible interfaces among `addresses`, in
// order, each host once (its first interface wins).
std::vector<Address> eligible(const std::vector<Address>& addresses);
// eligible(interfaceAddresses()).
std::vector<Address> addresses();

// The one address this machine is shown at, chosen from `hosts` (its
// addresses that serve): the first tailnet IPv4 address in text order, else
// the first of them all in that order; absent for none. The pairing code
// names it and the sharing status shows it.
std::optional<std::string> shownHost(std::vector<std::string> hosts);

// Whether a host text may name a peer: a tailnet address, or a host name that
// is one label or ends with the tailnet's DNS suffix.
bool validPeerHost(std::string_view host);

// The numeric addresses a host name resolves to, in resolver order.
std::vector<std::string> resolve(const std::string& host);

} // namespace bw::TailnetInterfaces
