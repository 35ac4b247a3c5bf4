/*
 * Decides which addresses and host names count as the tailnet's, by parsing text and reading the
 * system's interface list. addresses() chains two steps: interfaceAddresses() turns usable entries
 * into numeric text, and eligible() filters them through isTunnelName(), isIPv4() and isIPv6().
 * validPeerHost() judges a host by its text alone, while resolve() asks the system resolver and
 * returns its answers without a range check. The functions keep no state between calls.
 */
#include "fleet/TailnetInterfaces.hpp"

#include "platform/AsciiCase.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>

namespace bw::TailnetInterfaces {
namespace {

template <std::size_t N>
bool parse(std::string_view host, int family, std::array<unsigned char, N>& out) {
    if (host.find('\0') != std::string_view::npos) return false;
    std::string text(host);
    return ::inet_pton(family, text.c_str(), out.data()) == 1;
}

bool numericIPv4(std::string_view host) {
    std::array<unsigned char, 4> bytes{};
    return parse(host, AF_INET, bytes);
}

std::string numericHost(const sockaddr* address, socklen_t length) {
    char host[1025] = {};
    if (::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
    return host;
}

// Expects lowercased text: capitals are refused, so validPeerHost() lowers the host first.
bool validLabel(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

} // namespace

bool isIPv4(std::string_view host) {
    std::array<unsigned char, 4> bytes{};
    return parse(host, AF_INET, bytes) && bytes[0] == 100 && bytes[1] >= 64 && bytes[1] <= 127;
}

bool isIPv6(std::string_view host) {
    std::array<unsigned char, 16> bytes{};
    static constexpr std::array<unsigned char, 6> prefix{0xfd, 0x7a, 0x11, 0x5c, 0xa1, 0xe0};
    return parse(host, AF_INET6, bytes) && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool isTunnelName(std::string_view name) { return name.starts_with("utun") || name.starts_with("tailscale"); }

std::vector<Address> interfaceAddresses() {
    std::vector<Address> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!(entry->ifa_flags & IFF_UP) || !entry->ifa_addr) continue;
        int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        // getifaddrs() gives no address length, and getnameinfo() needs the one that fits the
        // family.
        socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        std::string host = numericHost(entry->ifa_addr, length);
        if (host.empty()) continue;
        out.push_back({entry->ifa_name ? entry->ifa_name : "", std::move(host)});
    }
    ::freeifaddrs(list);
    return out;
}

std::vector<Address> eligible(const std::vector<Address>& addresses) {
    std::set<std::string> withIPv4, withIPv6;
    for (const auto& a : addresses) {
        if (!isTunnelName(a.interface)) continue;
        if (isIPv4(a.host)) withIPv4.insert(a.interface);
        if (isIPv6(a.host)) withIPv6.insert(a.interface);
    }
    std::vector<Address> out;
    std::set<std::string> taken;
    for (const auto& a : addresses) {
        if (!isTunnelName(a.interface) || !withIPv4.contains(a.interface) || !withIPv6.contains(a.interface)) continue;
        if (!isIPv4(a.host) && !isIPv6(a.host)) continue;
        if (!taken.insert(a.host).second) continue;
        out.push_back(a);
    }
    return out;
}

std::vector<Address> addresses() { return eligible(interfaceAddresses()); }

std::optional<std::string> shownHost(std::vector<std::string> hosts) {
    if (hosts.empty()) return std::nullopt;
    std::sort(hosts.begin(), hosts.end());
    auto chosen = std::find_if(hosts.begin(), hosts.end(), [](const std::string& h) { return isIPv4(h); });
    return chosen != hosts.end() ? *chosen : hosts.front();
}

bool validPeerHost(std::string_view host) {
    if (numericIPv4(host) && isIPv4(host)) return true;
    if (isIPv6(host)) return true;
    std::string name = asciiLowered(host);
    if (name.empty() || name.size() > 253 || name == "localhost" || name == "ip6-localhost") return false;
    std::vector<std::string_view> labels;
    std::string_view rest = name;
    for (;;) {
        auto dot = rest.find('.');
        labels.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (labels.size() > 1 && !name.ends_with(magicDNSSuffix)) return false;
    bool letter = false;
    for (auto label : labels) {
        if (!validLabel(label)) return false;
        for (char c : label) letter = letter || (c >= 'a' && c <= 'z');
    }
    // A lone label without a letter, such as 12345, is refused.
    return letter;
}

std::vector<std::string> resolve(const std::string& host) {
    std::vector<std::string> out;
    if (host.find('\0') != std::string::npos) return out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a fixed socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* answers = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &answers) != 0) return out;
    for (addrinfo* a = answers; a; a = a->ai_next) {
        std::string text = numericHost(a->ai_addr, a->ai_addrlen);
        if (!text.empty()) out.push_back(std::move(text));
    }
    ::freeaddrinfo(answers);
    return out;
}

} // namespace bw::TailnetInterfaces
