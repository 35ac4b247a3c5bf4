/*
 * Checks which interface addresses count as tailnet addresses, which host texts are accepted for a
 * peer, and how an address text becomes a socket address and then a socket. The first two tests
 * compare plain text and open nothing. The last one opens a real socket on loopback, so it needs
 * an interface named lo.
 */
#include "fleet/TailnetInterfaces.hpp"

#include "fleet/FleetSocketAddress.hpp"

#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>

namespace bw {
namespace {

using TailnetInterfaces::Address;

TEST(TailnetInterfacesTest, EligibilityNeedsATunnelWithBothFamilies) {
    const Address v4{"utun3", "100.64.0.1"}, v6{"utun3", "fd7a:115c:a1e0::1"};
    const Address ts4{"tailscale0", "100.100.1.2"}, ts6{"tailscale0", "fd7a:115c:a1e0::2"};
    struct Case {
        const char* name;
        std::vector<Address> input;
        std::vector<Address> expected;
    };
    const Case cases[] = {
        {"both families", {v4, v6}, {v4, v6}},
        {"the Linux tunnel name", {ts6, ts4}, {ts6, ts4}},
        {"one family", {v4}, {}},
        {"IPv6 on another interface", {v4, {"en0", "fd7a:115c:a1e0::1"}}, {}},
        {"not a tunnel name", {{"eth0", "100.64.0.1"}, {"eth0", "fd7a:115c:a1e0::1"}}, {}},
        {"one host on two interfaces",
         {v4, v6, {"utun4", "100.64.0.1"}, {"utun4", "fd7a:115c:a1e0::9"}},
         {v4, v6, {"utun4", "fd7a:115c:a1e0::9"}}},
        {"link-local and other ranges dropped", {v4, {"utun3", "fe80::1"}, {"utun3", "10.0.0.1"}, v6}, {v4, v6}},
    };
    for (const auto& c : cases) EXPECT_EQ(TailnetInterfaces::eligible(c.input), c.expected) << c.name;
}

TEST(TailnetInterfacesTest, RangesAndPeerHosts) {
    EXPECT_TRUE(TailnetInterfaces::isIPv4("100.127.255.255"));
    EXPECT_FALSE(TailnetInterfaces::isIPv4("100.128.0.1"));
    EXPECT_FALSE(TailnetInterfaces::isIPv4("100.63.255.255"));
    // The length of 11 takes in the zero byte after the ten characters; a check that stopped at
    // that byte would accept the text.
    EXPECT_FALSE(TailnetInterfaces::isIPv4(std::string_view("100.64.0.1\0", 11)));
    EXPECT_TRUE(TailnetInterfaces::isIPv6("fd7a:115c:a1e0:ab12::1"));
    EXPECT_FALSE(TailnetInterfaces::isIPv6("[fd7a:115c:a1e0::1]"));
    EXPECT_FALSE(TailnetInterfaces::isIPv6("fd7a:115c:a1e1::1"));

    for (const char* good : {"100.64.0.2", "fd7a:115c:a1e0::2", "desk-mini", "Desk-Mini", "a1", "desk.tail1234.ts.net"})
        EXPECT_TRUE(TailnetInterfaces::validPeerHost(good)) << good;
    // 63 + 63 + 63 + 55 letters, three dots and the seven characters of .ts.net make 254. Each
    // label is within the limit of 63, so just the total, one over the 253 a DNS name may have,
    // can refuse it.
    const std::string long254 = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                std::string(55, 'd') + ".ts.net";
    for (const std::string& bad : std::vector<std::string>{"-desk", "desk-", "LocalHost", "ip6-localhost", "1234",
                                                           "my_desk", std::string(64, 'a'), long254, "desk.example.com",
                                                           "192.168.1.2", "10.0.0.1", "100.128.0.1", "::1", ""})
        EXPECT_FALSE(TailnetInterfaces::validPeerHost(bad)) << bad;
}

TEST(TailnetInterfacesTest, SocketAddressesAndInterfaceSockets) {
    EXPECT_FALSE(FleetSocketAddress::make("127.0.0.1", 80, false));
    auto loop = FleetSocketAddress::make("127.0.0.1", 80, true);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->family(), AF_INET);
    EXPECT_FALSE(FleetSocketAddress::make("10.0.0.1", 80, true));

    auto v6 = FleetSocketAddress::make("fd7a:115c:a1e0::1", 443, false);
    ASSERT_TRUE(v6);
    auto raw = v6->raw();
    EXPECT_EQ(raw.length, sizeof(sockaddr_in6));
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&raw.storage);
    const auto* port = reinterpret_cast<const unsigned char*>(&in6->sin6_port);
    // 443 is 0x01bb; reading single bytes proves network order whatever the host's own order is.
    EXPECT_EQ(port[0], 0x01);
    EXPECT_EQ(port[1], 0xbb);

    // No interface has index 0, which is also what if_nametoindex returns for an unknown name, so
    // opening must fail rather than give a socket tied to no interface.
    auto none = v6->open(0);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), SocketError("fleet-interface", ENODEV));
    auto lo = loop->open(if_nametoindex("lo"));
    ASSERT_TRUE(lo) << lo.error().operation << " " << lo.error().code;
}

} // namespace
} // namespace bw
