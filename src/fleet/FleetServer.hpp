#pragma once
// FleetServer: answers paired machines' summary requests while fleet sharing
// is on, only on this machine's tailnet addresses (loopback too in the test
// mode). It is an actor:
//
// - the server strand owns every field below:
//   the listeners, the connections, the counters and the summary cache. The
//   recheck timer (every 10 s), the delayed rechecks after a network change
//   (+2 s and +6 s, voided by a stop through `lifecycle_`), each connection's
//   deadline (8 s from accept, never moved), every readiness handler and the
//   status callback run there;
// - the authentication strand (on the worker pool)
//   runs request validation, the replay log's file work and every key-store
//   call of the server, one job at a time; it never touches server state,
//   only the worker it is given, and a job learns that its connection went
//   away through AuthJob's flag.
//
// Every handler holds the server weakly: a released server runs no late
// work. Each connection serves one request: read (at most 8192 bytes per
// event), check on the authentication strand, take the summary (one engine
// call per 30 s, shared by every reader), check the reader key again, write
// the signed reply and close. At most 16 connections are open and at most
// 16 authentication jobs outstanding (more get 503 "busy"); a change of
// sharing, port or label closes a connection at its next step without a
// reply. Nothing is logged.
//
// start() and stop() wait for their work on the strand: call them from
// outside the executor's threads or on the strand itself; requestStart()
// and requestStop() only queue it.

#include "agent/SocketError.hpp"
#include "fleet/FleetAuthenticator.hpp"
#include "fleet/FleetHTTPResponse.hpp"
#include "fleet/FleetKeyStore.hpp"
#include "fleet/FleetSharingStatus.hpp"
#include "fleet/FleetSocketAddress.hpp"
#include "fleet/NetworkChangeWatcher.hpp"
#include "fleet/TailnetInterfaces.hpp"
#include "model/BWSettings.hpp"
#include "model/Codable.hpp"
#include "model/FleetSummary.hpp"
#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bw {

class FleetServer : public std::enable_shared_from_this<FleetServer> {
public:
    using SettingsProvider = std::function<BWSettings()>;
    using InterfacesProvider = std::function<std::vector<TailnetInterfaces::Address>()>;
    using InterfaceIndex = std::function<unsigned(const std::string& name)>;
    using OpenBinding = std::function<Result<UniqueFd, SocketError>(const FleetSocketAddress&, unsigned index)>;
    using StatusCallback = std::function<void(FleetSharingStatus)>;
    // This machine's summary under a label (the engine's fleetSummary).
    using SummarySource = std::function<asio::awaitable<FleetSummary>(std::string label)>;
    using EncodeSummary = std::function<Result<std::string, EncodeError>(const FleetSummary&)>;

    static constexpr std::size_t maxConnections = 16;
    static constexpr int maxAcceptsPerEvent = 16;
    static constexpr std::size_t readChunk = 8192;
    static constexpr int maxAuthJobs = 15; // more outstanding jobs than this: 503 "busy"
    static constexpr double summaryLifetime = 30;
    static constexpr int listenBacklog = 16;

    struct Options {
        SettingsProvider settings;
        SummarySource summary;
        std::shared_ptr<FleetKeyStore> keys;
        // Where the replay log lives; nothing: in memory.
        std::optional<std::string> replayDirectory;
        StatusCallback sharingStatusChanged;
        InterfacesProvider interfaces = TailnetInterfaces::interfaceAddresses;
        InterfaceIndex interfaceIndex = defaultInterfaceIndex;
        OpenBinding openBinding = openListener;
        bool monitorPath = true;
        std::chrono::milliseconds checkInterval = std::chrono::seconds(10);
        std::vector<std::chrono::milliseconds> pathRechecks = {std::chrono::seconds(2), std::chrono::seconds(6)};
        std::chrono::milliseconds connectionTimeout = std::chrono::seconds(8);
        EncodeSummary encodeSummary = encodeWireSummary;
        std::function<double()> uptime; // empty: the system uptime
        WallClock wallClock = systemWallClock();
        // The pool the authentication strand runs on; empty: the server's executor.
        asio::any_io_executor workers;
        // Test only: also serve on the loopback interface "lo".
        bool allowLoopbackForTests = false;
    };

    static std::shared_ptr<FleetServer> make(asio::any_io_executor executor, Options options);
    ~FleetServer();
    FleetServer(const FleetServer&) = delete;
    FleetServer& operator=(const FleetServer&) = delete;

    void start();
    void stop();
    // The same steps, queued on the strand in the order asked, without
    // waiting: for callers that must not block (the interface thread).
    void requestStart();
    void requestStop();
    // Rechecks the listening addresses now (the port may have changed).
    void refresh();
    // A network path changed: recheck now and 2 s and 6 s later.
    void pathChanged();

    // Looks for tests and the interface (each waits for the strand).
    FleetSharingStatus sharingStatus();
    std::size_t connectionCount();

    // A listening socket on an interface: "fleet-reuse-address",
    // "fleet-v6-only" or "fleet-listen" besides the failures of
    // FleetSocketAddress::open.
    static Result<UniqueFd, SocketError> openListener(const FleetSocketAddress& address, unsigned index);
    static unsigned defaultInterfaceIndex(const std::string& name);
    static Result<std::string, EncodeError> encodeWireSummary(const FleetSummary& summary);

private:
    struct Binding {
        std::string name;
        unsigned index = 0;
        std::string host;
        std::uint16_t port = 0;
        auto operator<=>(const Binding&) const = default;
    };
    struct Listener {
        std::uint64_t id = 0;
        std::unique_ptr<asio::posix::stream_descriptor> socket;
    };
    struct AuthJob {
        std::mutex lock;
        bool cancelled = false;
    };
    struct SummaryRequest {
        std::string keyID;
        std::string key;
        std::string nonce;
        std::string label;
    };
    struct Connection;
    // The authentication strand's own state.
    struct Worker {
        std::shared_ptr<FleetKeyStore> keys;
        FleetAuthenticator authenticator;
        WallClock wallClock;
    };
    using Strand = asio::strand<asio::any_io_executor>;
    using ConnectionID = std::uint64_t;

    FleetServer(asio::any_io_executor executor, Options options);

    // Queues one of the strand's own steps while the server exists.
    void later(void (FleetServer::*step)());
    double uptime() const;

    // --- on the server strand ---
    void startHere();
    void stopHere();
    void armTimer();
    void checkAfterPathChange();
    void updateBindings();
    void bind(const Binding& binding);
    void unbind(const Binding& binding);
    void armListener(const Binding& binding, std::uint64_t id);
    void reportStatus(const FleetSharingStatus& status);
    void acceptClients(const Binding& binding);
    void armReader(ConnectionID id);
    void receive(ConnectionID id);
    void send(const FleetHTTPResponse& response, ConnectionID id);
    void armWriter(ConnectionID id);
    void armWait(ConnectionID id, asio::posix::stream_descriptor::wait_type direction,
                 void (FleetServer::*step)(ConnectionID));
    void write(ConnectionID id);
    template <class R>
    void authenticate(ConnectionID id, std::function<R(Worker&)> work, std::function<void(FleetServer&, R)> finished);
    void requestSummary(ConnectionID id, std::string keyID, std::string key, std::string nonce);
    void summaryArrived(std::optional<FleetSummary> summary);
    void deliverSummary(const FleetSummary& summary, ConnectionID id);
    void disconnect(ConnectionID id);
    Connection* find(ConnectionID id);
    bool stillWanted(const Connection& connection, const std::string* label) const;

    asio::any_io_executor executor_;
    Strand strand_;
    Strand authStrand_;
    Options options_;
    std::shared_ptr<Worker> worker_;

    int authJobs_ = 0;
    std::map<Binding, Listener> listeners_;
    std::map<ConnectionID, std::unique_ptr<Connection>> connections_;
    bool sampleInProgress_ = false;
    struct Cached {
        FleetSummary summary;
        double until = 0;
    };
    std::optional<Cached> cached_;
    std::shared_ptr<NetworkChangeWatcher> monitor_;
    std::unique_ptr<asio::steady_timer> timer_; // present while started
    std::uint64_t lifecycle_ = 0;
    FleetSharingStatus sharingStatus_;
    std::uint64_t nextID_ = 0;
};

} // namespace bw
