/*
 * Exercises the fleet client from its early refusals to whole exchanges on loopback. Checks that
 * need no connection run first, with interfaces, name resolution and key store all injected
 * through options. The reply decoder and the request writer are then called directly, with fixed
 * nonces and keys so that signatures can be computed in the test. Last, a one-shot peer thread
 * sends fixed bytes to a real fetch, which shows how transport failures, bare status codes and bad
 * signatures turn into different errors.
 */
#include "fleet/FleetClient.hpp"

#include "FleetTestSupport.hpp"
#include "fleet/FleetAuthenticator.hpp"
#include "fleet/FleetCrypto.hpp"
#include "model/BWJSON.hpp"
#include "model/FleetWireSummary.hpp"

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace bw {
namespace {

using Address = TailnetInterfaces::Address;

constexpr const char* peerID = "0123456789abcdef";

// A key store whose answers are set by the test, counting its lookups.
class ScriptedKeys final : public FleetKeyStore {
public:
    explicit ScriptedKeys(std::optional<std::string> key) : key_(std::move(key)) {}
    // The identifier is ignored: whichever account is asked for, the scripted key comes back. A
    // test therefore learns only whether a lookup happened, not for which name.
    Result<std::optional<std::string>, FleetKeyError> key(std::string_view) override {
        ++lookups;
        return key_;
    }
    Result<void, FleetKeyError> save(std::string_view, std::string_view, std::string_view) override { return {}; }
    Result<void, FleetKeyError> remove(std::string_view) override { return {}; }
    Result<std::vector<FleetReader>, FleetKeyError> listReaders() override { return std::vector<FleetReader>(); }
    Result<void, FleetKeyError> markReaderUsed(std::string_view) override { return {}; }

    // Atomic because the client is given a thread pool, so a lookup need not happen on the thread
    // that reads the count.
    std::atomic<int> lookups{0};

private:
    std::optional<std::string> key_;
};

TEST(FleetClientTest, FailuresBeforeAnyConnection) {
    // A complete tailnet has an IPv4 and an IPv6 address, both on a tunnel interface.
    const std::vector<Address> tailnet = {{"utun3", "100.64.0.5"}, {"utun3", "fd7a:115c:a1e0::5"}};
    // The IPv6 address is in the same prefix as above but sits on eth0, so only the IPv4 family
    // counts and the result is incompleteTailnet.
    const std::vector<Address> halfTailnet = {{"tailscale0", "100.64.0.5"}, {"eth0", "fd7a:115c:a1e0::5"}};
    const std::vector<Address> noTailnet = {{"eth0", "192.168.1.5"}, {"utun2", "10.1.1.1"}};
    struct Case {
        const char* name;
        std::int64_t port;
        std::string id;
        std::optional<std::string> key;
        std::vector<Address> interfaces;
        FleetClientError expected;
        // Pins the order of the checks. A bad port, a bad set of interfaces or a malformed id must
        // be refused before the store is asked; a missing or 31-byte key can only be discovered by
        // asking. The 15-character id and the missing key share one error, so the lookup count is
        // what tells them apart.
        bool keyLookedUp;
    };
    const std::string good(32, 'k');
    const Case cases[] = {
        {"port 0", 0, peerID, good, tailnet, FleetClientError::unreachable, false},
        {"port 65536", 65536, peerID, good, tailnet, FleetClientError::unreachable, false},
        {"one family on a tunnel", 443, peerID, good, halfTailnet, FleetClientError::incompleteTailnet, false},
        {"no tunnel address", 443, peerID, good, noTailnet, FleetClientError::noTailnetAddress, false},
        {"no key", 443, peerID, std::nullopt, tailnet, FleetClientError::unavailableKey, true},
        {"31-byte key", 443, peerID, std::string(31, 'k'), tailnet, FleetClientError::unavailableKey, true},
        {"15-character id", 443, "0123456789abcde", good, tailnet, FleetClientError::unavailableKey, false},
    };
    asio::thread_pool workers{1};
    for (const auto& c : cases) {
        auto keys = std::make_shared<ScriptedKeys>(c.key);
        FleetClient::Options options;
        // Captures the case by reference, which holds because the client is built and destroyed
        // within the same loop pass.
        options.interfaces = [&c] { return c.interfaces; };
        options.resolve = [](const std::string&) { return std::vector<std::string>{}; };
        FleetClient client(keys, workers.get_executor(), options);
        auto result = client.fetch(FleetPeer{c.id, "Studio", "100.64.0.2", c.port});
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
        EXPECT_EQ(keys->lookups.load() > 0, c.keyLookedUp) << c.name;
    }
    EXPECT_EQ(fleetStatusCode(FleetClientError::unavailableKey), "auth");

    // A host name whose answers are all outside the tailnet is never dialled.
    auto keys = std::make_shared<ScriptedKeys>(good);
    FleetClient::Options options;
    options.interfaces = [&] { return tailnet; };
    // One private LAN address and the IPv6 loopback: the name does resolve, so the refusal comes
    // from filtering the answers, not from an empty list.
    options.resolve = [](const std::string&) { return std::vector<std::string>{"192.168.1.9", "::1"}; };
    FleetClient client(keys, workers.get_executor(), options);
    EXPECT_EQ(client.fetch(FleetPeer{peerID, "Studio", "desk", 443}).error(), FleetClientError::unreachable);
}

TEST(FleetClientTest, RepliesAreVerifiedBeforeTheyAreRead) {
    const std::string key(32, 'k'), nonce(32, 'a');
    const std::string summary = *BWJSON::encode(FleetWireSummary(test::sampleSummary()));
    // Signs a body together with a nonce of the caller's choice. Passing a nonce other than the
    // one given to decode yields a signature made with the right key but for a different exchange.
    auto sign = [&](std::string_view body, std::string_view overNonce) {
        return std::optional<std::string>(FleetCrypto::sign(FleetCrypto::responseMessage(overNonce, body), key));
    };
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<std::string> signature;
        // Empty means that decoding must succeed.
        std::optional<FleetClientError> expected;
    };
    // The signature is judged before the body has any effect: the same clock-skew body gives
    // clockSkew when signed and badSignature when not. Of the two signed 409 bodies, only
    // clock-skew gets its own error; busy falls through to decode. A valid signature does not
    // excuse the content either, so a signed object that is not a summary is still a decode error.
    const Case cases[] = {
        {"signed summary", 200, summary, sign(summary, nonce), std::nullopt},
        {"signed over another nonce", 200, summary, sign(summary, std::string(32, 'b')),
         FleetClientError::badSignature},
        {"no signature", 200, summary, std::nullopt, FleetClientError::badSignature},
        {"signed busy", 409, R"({"error":"busy"})", sign(R"({"error":"busy"})", nonce), FleetClientError::decode},
        {"signed clock skew", 409, R"({"error":"clock-skew"})", sign(R"({"error":"clock-skew"})", nonce),
         FleetClientError::clockSkew},
        {"unsigned clock skew", 409, R"({"error":"clock-skew"})", std::nullopt, FleetClientError::badSignature},
        {"signed but not a summary", 200, R"({"label":1})", sign(R"({"label":1})", nonce), FleetClientError::decode},
    };
    for (const auto& c : cases) {
        auto result = FleetClient::decode(c.status, c.body, c.signature, key, nonce);
        // An unexpected success becomes nullopt, which differs from the expected error and fails
        // the comparison, so error() is not called on a successful result.
        if (c.expected) EXPECT_EQ(result.ok() ? std::nullopt : std::optional(result.error()), c.expected) << c.name;
        else EXPECT_TRUE(result) << c.name;
    }
}

TEST(FleetClientTest, TheHostLineBracketsIPv6) {
    const std::string key(32, 'k');
    // Without brackets the colons of an IPv6 address would run into the one before the port.
    auto v6 = FleetClient::request(FleetPeer{peerID, "", "fd7a:115c:a1e0::2", 443}, "1700000000", "aa", key);
    EXPECT_NE(v6.find("\r\nHost: [fd7a:115c:a1e0::2]:443\r\n"), std::string::npos) << v6;
    auto v4 = FleetClient::request(FleetPeer{peerID, "", "100.64.0.2", 443}, "1700000000", "aa", key);
    EXPECT_NE(v4.find("\r\nHost: 100.64.0.2:443\r\n"), std::string::npos) << v4;
    EXPECT_TRUE(v4.starts_with("GET /v1/summary HTTP/1.1\r\n"));
    // The signature covers the time, the nonce and an empty body, since the GET carries none.
    // Changing what goes into the message on one side only would make the peers reject each other.
    EXPECT_NE(v4.find("\r\nX-BW-Sig: " + FleetCrypto::sign(FleetCrypto::requestMessage("1700000000", "aa", ""), key)),
              std::string::npos);
}

// A peer on loopback that reads one request and answers with fixed bytes.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::string reply) : reply_(std::move(reply)) {
        listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at zero, so bind lets the kernel pick a free one, and getsockname
        // writes the chosen port back into the same structure. The length serves as input to bind
        // and as input and output to getsockname.
        socklen_t length = sizeof address;
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_.get(), 4);
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, once the socket listens and the reply is stored. A client may connect
        // before the thread reaches accept, because the backlog holds the connection.
        thread_ = std::thread([this] {
            UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) return;
            std::string request;
            char buffer[4096];
            // The blank line ends the request, as a GET has no body here. The search runs over
            // everything received so far, since the four bytes may be split between two reads.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
                if (n <= 0) return;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            ::send(client.get(), reply_.data(), reply_.size(), MSG_NOSIGNAL);
        });
    }
    // The join waits for the thread, which itself waits in accept, so the test has to make one
    // connection before the peer goes out of scope.
    ~ScriptedPeer() { thread_.join(); }
    std::uint16_t port() const { return port_; }

private:
    std::string reply_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TEST(FleetClientTest, RepliesOverTheWire) {
    // Sixty-four zeros have the length of a hex SHA-256 code but do not match this body, so the
    // reply is well formed and fails only at the signature check.
    const std::string whole = FleetHTTPResponse(200, "{}", std::string(64, '0')).bytes();
    struct Case {
        const char* name;
        std::string reply;
        FleetClientError expected;
    };
    // The peer closes after sending, so half a reply ends early and counts as unreachable. The
    // 404, 401 and 503 replies carry no signature, yet each gives its own error instead of
    // badSignature: these statuses are sorted out before signatures matter.
    const Case cases[] = {
        {"half a reply", whole.substr(0, whole.size() / 2), FleetClientError::unreachable},
        {"not found", FleetHTTPResponse(404, "not-found").bytes(), FleetClientError::unsupportedVersion},
        {"signed with another key", whole, FleetClientError::badSignature},
        {"unauthorized", FleetHTTPResponse(401, "auth").bytes(), FleetClientError::auth},
        {"busy", FleetHTTPResponse(503, "busy").bytes(), FleetClientError::unusableReply},
    };
    asio::thread_pool workers{1};
    auto keys = std::make_shared<MemoryFleetKeyStore>();
    // The client looks its key up under "peer:" followed by the peer's id, so the account name
    // here must match the id passed to fetch.
    ASSERT_TRUE(keys->save(std::string(32, 'k'), std::string("peer:") + peerID, "Studio"));
    FleetClient::Options options;
    options.allowLoopbackForTests = true;
    FleetClient client(keys, workers.get_executor(), options);
    for (const auto& c : cases) {
        ScriptedPeer peer(c.reply);
        auto result = client.fetch(FleetPeer{peerID, "Studio", "127.0.0.1", peer.port()});
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
    // Nothing listening: refused.
    const auto closed = test::freeLoopbackPort();
    EXPECT_EQ(client.fetch(FleetPeer{peerID, "Studio", "127.0.0.1", closed}).error(),
              FleetClientError::connectionRefused);
    // Another host is not loopback, even in the test mode.
    EXPECT_EQ(client.fetch(FleetPeer{peerID, "Studio", "localhost", closed}).error(), FleetClientError::unreachable);
}

} // namespace
} // namespace bw
