/*
 * Fetches a peer's summary over a socket bound to a local tailnet address. `summary` moves `fetch`
 * to a worker; `fetch` checks the peer, finds sources and key, tries each matching pair of
 * destination and source with `connect`, and gives the first open socket to `exchange`. That signs
 * and sends the request, collects the reply and passes it to `decode`. One absolute deadline goes
 * through all socket steps, so a slow step leaves less time for the next.
 */
#include "fleet/FleetClient.hpp"

#include "agent/LocalSocket.hpp"
#include "fleet/FleetCrypto.hpp"
#include "fleet/FleetHTTPParser.hpp"
#include "fleet/FleetHTTPReply.hpp"
#include "fleet/FleetKeys.hpp"
#include "model/BWJSON.hpp"
#include "model/FleetWireSummary.hpp"
#include "model/PlainJSON.hpp"
#include "platform/Offload.hpp"
#include "platform/Uptime.hpp"

#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <cmath>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

namespace bw {
namespace {

using Outcome = Result<FleetSummary, FleetClientError>;

// {"error": "..."} of a signed 409: only "clock-skew" means a clock problem.
bool isClockSkew(std::string_view body) {
    // A body that is not an object of text values counts as no clock skew, and the caller then
    // reports a decode error.
    auto object = PlainJSON::decode<std::map<std::string, std::string>>(body);
    if (!object) return false;
    auto found = object->find("error");
    return found != object->end() && found->second == "clock-skew";
}

} // namespace

FleetClient::FleetClient(std::shared_ptr<FleetKeyStore> keys, asio::any_io_executor workers)
    : FleetClient(std::move(keys), std::move(workers), Options()) {}

FleetClient::FleetClient(std::shared_ptr<FleetKeyStore> keys, asio::any_io_executor workers, Options options)
    : keys_(std::move(keys)), workers_(std::move(workers)), options_(std::move(options)) {}

asio::awaitable<Outcome> FleetClient::summary(FleetPeer peer) const {
    // The job owns its copy of the peer but holds a plain `this`, so the client must outlive the
    // pending operation.
    auto job = [this, peer = std::move(peer)] { return fetch(peer); };
    // Made before it is awaited: GCC 12 destroys non-trivial temporaries of
    // a co_await expression twice.
    auto pending = offload<Outcome>(workers_, std::move(job), asio::use_awaitable);
    co_return co_await std::move(pending);
}

std::vector<FleetSocketAddress> FleetClient::endpoints(const std::string& host, std::uint16_t port, bool allowLoopback,
                                                       const Resolver& resolve) {
    // A usable numeric address skips the resolver altogether.
    if (auto literal = FleetSocketAddress::make(host, port, allowLoopback)) return {*literal};
    std::vector<FleetSocketAddress> out;
    for (const std::string& text : resolve(host))
        if (auto address = FleetSocketAddress::make(text, port, allowLoopback)) out.push_back(*address);
    return out;
}

Result<UniqueFd, FleetClient::ConnectError> FleetClient::connect(const FleetSocketAddress& destination,
                                                                 const FleetSocketAddress& source,
                                                                 unsigned interfaceIndex, double deadline) {
    // Checked before a socket is opened, so once time has run out the remaining pairs in `fetch`
    // fail at once.
    if (systemUptime() >= deadline) return fail(ConnectError(FleetClientError::unreachable));
    auto opened = destination.open(interfaceIndex);
    if (!opened) return fail(ConnectError(opened.error()));
    UniqueFd fd = std::move(*opened);
    const auto local = source.raw();
    // Binding comes before connecting so that the connection leaves from the chosen tailnet
    // address instead of one picked by the system.
    if (::bind(fd.get(), local.get(), local.length) != 0) return fail(ConnectError(SocketError("fleet-source")));
    const auto remote = destination.raw();
    int code = 0;
    if (::connect(fd.get(), remote.get(), remote.length) != 0) {
        // `errno` is saved at once, before another call can change it.
        code = errno;
        if (code == EINPROGRESS) {
            // The connection attempt goes on in the background. Becoming writable means only that
            // it has ended; whether it succeeded is read from SO_ERROR below, which overwrites
            // `code` and leaves 0 on success.
            if (auto ready = LocalSocket::wait(fd.get(), POLLOUT, deadline); !ready)
                return fail(ConnectError(ready.error()));
            socklen_t length = sizeof code;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &code, &length) != 0)
                return fail(ConnectError(SocketError("fleet-connect-status")));
        }
    }
    // Kept apart from other socket errors because `fetch` reports a refusal differently.
    if (code == ECONNREFUSED) return fail(ConnectError(FleetClientError::connectionRefused));
    if (code != 0) return fail(ConnectError(SocketError("fleet-connect", code)));
    return fd;
}

Outcome FleetClient::decode(int status, std::string_view body, const std::optional<std::string>& signature,
                            std::string_view key, std::string_view nonce) {
    if (!signature) return fail(FleetClientError::badSignature);
    // Nothing in the reply, not even a 409, is acted on before this check. The nonce ties the
    // signature to this request, so a reply signed for an earlier one fails.
    if (!FleetCrypto::verify(*signature, FleetCrypto::responseMessage(nonce, body), key))
        return fail(FleetClientError::badSignature);
    // The authenticator reports a clock difference with a signed 409; a signed 409 with any other
    // body is a decode error.
    if (status == 409) return fail(isClockSkew(body) ? FleetClientError::clockSkew : FleetClientError::decode);
    auto wire = BWJSON::decode<FleetWireSummary>(body);
    if (!wire) return fail(FleetClientError::decode);
    return wire->summary();
}

std::string FleetClient::request(const FleetPeer& peer, std::string_view time, std::string_view nonce,
                                 std::string_view key) {
    // The request has no body, so an empty one is signed, and the receiver must compute its
    // message over an empty body as well.
    const std::string signature = FleetCrypto::sign(FleetCrypto::requestMessage(time, nonce, ""), key);
    return fleetSummaryRequest(peer.host, TailnetInterfaces::isIPv6(peer.host), static_cast<std::uint16_t>(peer.port),
                               peer.id, time, nonce, signature);
}

Outcome FleetClient::fetch(const FleetPeer& peer) const {
    // Taken before the key lookup and name resolution, so their time counts against the deadline
    // too, although neither is interrupted by it.
    const double start = systemUptime();
    const bool loopback = options_.allowLoopbackForTests && peer.host == "127.0.0.1";
    // Must precede the narrowing cast: 65537 would otherwise turn into port 1.
    if (peer.port < 1 || peer.port > 65535) return fail(FleetClientError::unreachable);
    const auto port = static_cast<std::uint16_t>(peer.port);

    std::vector<TailnetInterfaces::Address> sources;
    if (loopback) {
        sources.push_back({"lo", "127.0.0.1"});
    } else {
        if (!TailnetInterfaces::validPeerHost(peer.host)) return fail(FleetClientError::unreachable);
        const auto all = options_.interfaces();
        sources = TailnetInterfaces::eligible(all);
        if (sources.empty()) {
            // Separates two causes for the user: a tunnel interface with a matching address that
            // is still not eligible, and no such address at all.
            for (const auto& address : all)
                if (TailnetInterfaces::isTunnelName(address.interface) &&
                    (TailnetInterfaces::isIPv4(address.host) || TailnetInterfaces::isIPv6(address.host)))
                    return fail(FleetClientError::incompleteTailnet);
            return fail(FleetClientError::noTailnetAddress);
        }
    }

    // The identifier is checked before it becomes part of a name in the key store.
    if (!FleetCrypto::isKeyID(peer.id)) return fail(FleetClientError::unavailableKey);
    auto stored = keys_->key("peer:" + peer.id);
    if (!stored || !*stored || (*stored)->size() != fleetKeySize) return fail(FleetClientError::unavailableKey);
    const std::string key = std::move(**stored);

    const auto destinations = endpoints(peer.host, port, loopback, options_.resolve);
    if (destinations.empty()) return fail(FleetClientError::unreachable);
    const double deadline = start + deadlineSeconds;

    bool refused = false, otherFailure = false;
    for (const auto& destination : destinations) {
        for (const auto& source : sources) {
            auto from = FleetSocketAddress::make(source.host, 0, loopback);
            // IPv4 and IPv6 cannot be mixed on one socket. A skipped pair sets neither flag, so if
            // no pair matches, the result is unreachable.
            if (!from || from->family() != destination.family()) continue;
            auto connected = connect(destination, *from, ::if_nametoindex(source.interface.c_str()), deadline);
            if (connected) {
                UniqueFd fd = std::move(*connected);
                // The first connection is final: if the exchange fails, no other destination is
                // tried.
                return exchange(peer, fd.get(), key, deadline);
            }
            const auto* error = std::get_if<FleetClientError>(&connected.error());
            if (error && *error == FleetClientError::connectionRefused) refused = true;
            else otherFailure = true;
        }
    }
    // Refused is reported only if each attempt was refused; one refusal and one timeout give
    // unreachable.
    return fail(refused && !otherFailure ? FleetClientError::connectionRefused : FleetClientError::unreachable);
}

Outcome FleetClient::exchange(const FleetPeer& peer, int fd, const std::string& key, double deadline) const {
    // 16 bytes become 32 hex digits, the shortest nonce the authenticator accepts.
    auto random = FleetKeys::randomBytes(16);
    if (!random) return fail(FleetClientError::unreachable);
    const std::string nonce = FleetCrypto::hex(*random);
    // Rounded down as in the authenticator, so both sides compare whole seconds.
    const auto seconds = static_cast<std::int64_t>(std::floor(options_.wallClock().sinceEpoch));
    const std::string text = request(peer, std::to_string(seconds), nonce, key);

    // `send` takes the time that remains, whereas `wait` takes the absolute deadline.
    if (!LocalSocket::send(text, fd, deadline - systemUptime())) return fail(FleetClientError::unreachable);
    FleetHTTPReply reply;
    char buffer[readChunk];
    for (;;) {
        // Waiting again in each round against the same deadline keeps a peer that sends a few
        // bytes at a time from extending the exchange.
        if (!LocalSocket::wait(fd, POLLIN, deadline)) return fail(FleetClientError::unreachable);
        // Never blocks, even if the readiness reported by the wait is gone, so the deadline stays
        // in force.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            auto appended = reply.append(std::string_view(buffer, static_cast<std::size_t>(n)));
            if (!appended) return fail(appended.error());
            // Empty until the reply is complete; the result is then returned without waiting for
            // the peer to close.
            if (*appended) {
                const auto& message = **appended;
                return decode(message.status, message.body, message.signature, key, nonce);
            }
            continue;
        }
        // The peer closed before the reply was complete, so the partial data is dropped.
        if (n == 0) return fail(FleetClientError::unreachable);
        // Passing conditions: go back to the wait, which ends the loop once the deadline is
        // reached.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return fail(FleetClientError::unreachable);
    }
}

} // namespace bw
