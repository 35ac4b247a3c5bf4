#pragma once
// FleetClient: reads one paired machine's summary with one signed
// `GET /v1/summary`, from one of this machine's eligible tailnet addresses to
// the peer's tailnet address, all within one deadline of 8 s on the system
// uptime. It keeps nothing between calls; retries and back-off belong to the
// poller. Every failure is one FleetClientError; socket errors never leave it.
//
// summary() runs the blocking exchange as one job on the worker pool and
// resumes its caller with the result; fetch() is that job, for callers that
// may block.

#include "agent/SocketError.hpp"
#include "fleet/FleetClientError.hpp"
#include "fleet/FleetKeyStore.hpp"
#include "fleet/FleetSocketAddress.hpp"
#include "fleet/TailnetInterfaces.hpp"
#include "model/FleetSummary.hpp"
#include "platform/Date.hpp"
#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bw {

class FleetClient {
public:
    using Resolver = std::function<std::vector<std::string>(const std::string& host)>;
    using InterfacesProvider = std::function<std::vector<TailnetInterfaces::Address>()>;
    using ConnectError = std::variant<FleetClientError, SocketError>;

    static constexpr double deadlineSeconds = 8;
    static constexpr std::size_t readChunk = 8192;

    struct Options {
        Resolver resolve = TailnetInterfaces::resolve;
        InterfacesProvider interfaces = TailnetInterfaces::interfaceAddresses;
        WallClock wallClock = systemWallClock();
        // Test only: a peer at "127.0.0.1" is reached over "lo".
        bool allowLoopbackForTests = false;
    };

    // `workers` is the pool the blocking exchange runs on.
    FleetClient(std::shared_ptr<FleetKeyStore> keys, asio::any_io_executor workers);
    FleetClient(std::shared_ptr<FleetKeyStore> keys, asio::any_io_executor workers, Options options);

    asio::awaitable<Result<FleetSummary, FleetClientError>> summary(FleetPeer peer) const;
    // The same exchange on the calling thread.
    Result<FleetSummary, FleetClientError> fetch(const FleetPeer& peer) const;

    // The destinations of a host: the host itself when it is a usable numeric
    // address, else the resolver's usable answers in order.
    static std::vector<FleetSocketAddress> endpoints(const std::string& host, std::uint16_t port, bool allowLoopback,
                                                     const Resolver& resolve);
    // A socket connected from `source` (port 0) on the interface to
    // `destination`, or connectionRefused, unreachable (deadline passed) or
    // the socket error of the step ("fleet-source", "fleet-connect",
    // "fleet-connect-status", or those of FleetSocketAddress::open and the wait).
    static Result<UniqueFd, ConnectError> connect(const FleetSocketAddress& destination,
                                                  const FleetSocketAddress& source, unsigned interfaceIndex,
                                                  double deadline);
    // The summary of a complete 200 or 409 reply, after its signature over
    // this request's nonce is verified.
    static Result<FleetSummary, FleetClientError> decode(int status, std::string_view body,
                                                         const std::optional<std::string>& signature,
                                                         std::string_view key, std::string_view nonce);
    // The signed request for a peer (an IPv6 tailnet host goes in brackets).
    static std::string request(const FleetPeer& peer, std::string_view time, std::string_view nonce,
                               std::string_view key);

private:
    Result<FleetSummary, FleetClientError> exchange(const FleetPeer& peer, int fd, const std::string& key,
                                                    double deadline) const;

    std::shared_ptr<FleetKeyStore> keys_;
    asio::any_io_executor workers_;
    Options options_;
};

} // namespace bw
