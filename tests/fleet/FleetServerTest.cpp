#include "fleet/FleetServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "fleet/FleetClient.hpp"
#include "fleet/FleetCrypto.hpp"
#include "FleetTestSupport.hpp"

namespace bw {
namespace {

using test::SharedSettings;
using Address = TailnetInterfaces::Address;

// The server with its interfaces and sockets replaced: which addresses it
// listens on and what status it reports.
class FleetServerListenersTest : public ::testing::Test {
protected:
    // One bind attempt, kept whether or not it succeeded; index is the number handed to
    // openBinding for the address's interface.
    struct Opened {
        std::string host;
        std::uint16_t port;
        unsigned index;
    };

    // Sets the fixture's callbacks over those in tweak and leaves options such as pathRechecks as
    // given. An empty on means the pool; a test that passes its own executor decides when the
    // server's steps run.
    std::shared_ptr<FleetServer> make(FleetServer::Options tweak = {}, std::optional<asio::any_io_executor> on = {}) {
        FleetServer::Options options = std::move(tweak);
        options.settings = settings.provider();
        options.summary = test::sampleSummarySource;
        options.keys = std::make_shared<MemoryFleetKeyStore>();
        options.sharingStatusChanged = [this](FleetSharingStatus status) {
            std::lock_guard<std::mutex> hold(mutex);
            reported.push_back(status);
        };
        options.interfaces = [this] {
            ++interfaceReads;
            std::lock_guard<std::mutex> hold(mutex);
            return addresses;
        };
        options.interfaceIndex = [](const std::string& name) -> unsigned {
            if (name == "utun3") return 7;
            if (name == "tailscale0") return 8;
            return 0;
        };
        options.openBinding = [this](const FleetSocketAddress& address, unsigned index) -> Result<UniqueFd, SocketError> {
            std::lock_guard<std::mutex> hold(mutex);
            opened.push_back({address.host(), address.port(), index});
            if (refuseHost == address.host()) return fail(SocketError("fleet-listen", EADDRNOTAVAIL));
            // The socket is not bound here, so the 100.64.0.x addresses work on a machine that
            // lacks them.
            return UniqueFd(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
        };
        options.monitorPath = false;
        // Keeps timed checks out of tests that count interface reads: 10 seconds becomes 10
        // minutes, other values stay.
        if (options.checkInterval == std::chrono::seconds(10)) options.checkInterval = std::chrono::minutes(10);
        return FleetServer::make(on.value_or(pool.get_executor()), std::move(options));
    }

    std::vector<FleetSharingStatus> statuses() {
        std::lock_guard<std::mutex> hold(mutex);
        return reported;
    }

    asio::thread_pool pool{2};
    SharedSettings settings{true, 4711};
    // Held by the callbacks, which may run on pool threads, around the lists and refuseHost;
    // interfaceReads is atomic and needs no lock.
    std::mutex mutex;
    std::vector<Address> addresses;
    std::vector<Opened> opened;
    std::vector<FleetSharingStatus> reported;
    std::string refuseHost;
    std::atomic<int> interfaceReads{0};
};

TEST_F(FleetServerListenersTest, PortZeroWaitsForAListenerWithoutOpeningAnything) {
    addresses = {{"utun3", "100.64.0.1"}, {"utun3", "fd7a:115c:a1e0::1"}};
    settings.change([](BWSettings& s) { s.setFleetPort(0); });
    auto server = make();
    server->start();
    EXPECT_EQ(server->sharingStatus(), FleetSharingStatus::waitingForListener());
    EXPECT_TRUE(opened.empty());
    server->stop();
    EXPECT_EQ(statuses(), (std::vector{FleetSharingStatus::waitingForListener(), FleetSharingStatus::off()}));
}

// Asked from a thread that must not wait, start and stop only queue their
// steps, which then run in order.
TEST_F(FleetServerListenersTest, RequestedStartAndStopDoNotWait) {
    asio::io_context idle;
    auto server = make({}, idle.get_executor());
    server->requestStart();
    server->requestStop();
    // The context has not run yet, so a report here would mean that a request did its work in the
    // caller's thread.
    EXPECT_TRUE(statuses().empty());
    // Runs both queued steps on this thread and returns when no work is left, so the stop must
    // also end pending timers.
    idle.run();
    EXPECT_EQ(statuses(), (std::vector{FleetSharingStatus::waitingForTailnet(), FleetSharingStatus::off()}));
}

TEST_F(FleetServerListenersTest, NoTailnetAddressIsReportedOnceOverManyChecks) {
    addresses = {{"eth0", "192.168.1.4"}, {"utun3", "100.64.0.1"}}; // one family only
    auto server = make();
    server->start();
    // Each refresh looks at the interfaces again, giving 1 + 5 = 6 reads with start, yet the
    // unchanged status is not reported again.
    for (int i = 0; i < 5; ++i) server->refresh();
    EXPECT_EQ(server->sharingStatus(), FleetSharingStatus::waitingForTailnet());
    EXPECT_GE(interfaceReads.load(), 6);
    EXPECT_EQ(statuses(), std::vector{FleetSharingStatus::waitingForTailnet()});
    server->stop();
    server->stop(); // a stopped server reports nothing more
    EXPECT_EQ(statuses().size(), 2u);
}

TEST_F(FleetServerListenersTest, ChoosesTheIPv4HostAndRebindsOnAPortChange) {
    addresses = {{"utun3", "fd7a:115c:a1e0::1"}, {"utun3", "100.64.0.9"},
                 {"tailscale0", "100.64.0.3"}, {"tailscale0", "fd7a:115c:a1e0::3"}};
    auto server = make();
    server->start();
    EXPECT_EQ(server->sharingStatus(), FleetSharingStatus::listening("100.64.0.3", 4711));
    EXPECT_EQ(opened.size(), 4u);

    // Only the IPv6 listeners open: the status carries an IPv6 host.
    server->stop();
    opened.clear();
    addresses = {{"utun3", "fd7a:115c:a1e0::1"}, {"utun3", "100.64.0.9"}};
    refuseHost = "100.64.0.9";
    server->start();
    EXPECT_EQ(server->sharingStatus(), FleetSharingStatus::listening("fd7a:115c:a1e0::1", 4711));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].index, 7u);

    settings.change([](BWSettings& s) { s.setFleetPort(4712); });
    server->refresh();
    EXPECT_EQ(server->sharingStatus(), FleetSharingStatus::listening("fd7a:115c:a1e0::1", 4712));
    // Two attempts at the start and two after the port change; the refused host is tried again
    // each time.
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[2].port, 4712);
    EXPECT_EQ(opened[3].port, 4712);

    settings.change([](BWSettings& s) { s.setFleetSharing(false); });
    server->refresh();
    EXPECT_EQ(server->sharingStatus(), FleetSharingStatus::off());
    server->stop();
}

TEST_F(FleetServerListenersTest, AStopAndStartVoidTheDelayedPathRechecks) {
    addresses = {{"utun3", "100.64.0.1"}, {"utun3", "fd7a:115c:a1e0::1"}};
    FleetServer::Options options;
    // Rechecks follow a path change after 200 and 400 ms. The 700 ms sleep below outlasts both, so
    // a recheck left over from before the stop would show in the count.
    options.pathRechecks = {std::chrono::milliseconds(200), std::chrono::milliseconds(400)};
    auto server = make(std::move(options));
    server->start();
    server->pathChanged();
    // Called only to let the check queued by pathChanged finish; without it the count could still
    // be 1.
    server->sharingStatus();
    EXPECT_EQ(interfaceReads.load(), 2);
    server->stop();
    server->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(interfaceReads.load(), 3); // the restart's own check only

    server->pathChanged();
    // Three reads so far, one at once and two delayed make 6; the sleep after it shows that no
    // further one follows.
    EXPECT_TRUE(test::eventually([&] { return interfaceReads.load() == 6; })); // now and both rechecks
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(interfaceReads.load(), 6);
    server->stop();
}

// The server on loopback with real sockets, read by the real client.
class FleetServerLoopbackTest : public ::testing::Test {
protected:
    static constexpr const char* readerID = "0123456789abcdef";

    void SetUp() override {
        // With port 0 the server would open no listener.
        ASSERT_NE(port, 0);
        key = std::string(32, 'k');
        // The server looks readers up under reader: and the client finds its key under peer:, so
        // both names get the same key.
        ASSERT_TRUE(keys->save(key, std::string("reader:") + readerID, FleetKeyLabels::notUsedYet));
        ASSERT_TRUE(keys->save(key, std::string("peer:") + readerID, "Studio"));
    }

    void TearDown() override {
        if (server) server->stop();
    }

    void start(FleetServer::Options options = {}) {
        options.settings = settings.provider();
        if (!options.summary)
            options.summary = [this](std::string label) -> asio::awaitable<FleetSummary> {
                ++engineCalls;
                co_return test::sampleSummary(label);
            };
        options.keys = keys;
        // One loopback address is enough with allowLoopbackForTests set, whereas a lone tailnet
        // IPv4 address leaves the server waiting.
        options.interfaces = [] { return std::vector<Address>{{"lo", "127.0.0.1"}}; };
        options.monitorPath = false;
        options.allowLoopbackForTests = true;
        options.workers = workers.get_executor();
        server = FleetServer::make(pool.get_executor(), std::move(options));
        server->start();
        // ASSERT leaves start and not the test, which goes on after the failure.
        ASSERT_EQ(server->sharingStatus(), FleetSharingStatus::listening("127.0.0.1", port));
    }

    Result<FleetSummary, FleetClientError> fetch(const std::string& id = readerID) {
        FleetClient::Options options;
        options.allowLoopbackForTests = true;
        FleetClient client(keys, workers.get_executor(), options);
        return client.fetch(FleetPeer{id, "Studio", "127.0.0.1", port});
    }

    // Builds the request as the client would, for sending through rawExchange, which shows the
    // status line and body. The nonce is the same each time, so use it once per server.
    std::string signedRequest() {
        auto nonce = FleetCrypto::hex(std::string(16, '\x5a'));
        auto time = std::to_string(static_cast<std::int64_t>(Date::now().sinceEpoch));
        return FleetClient::request(FleetPeer{readerID, "", "127.0.0.1", port}, time, nonce, key);
    }

    asio::thread_pool pool{2};
    asio::thread_pool workers{2};
    std::uint16_t port = test::freeLoopbackPort();
    // Takes the value of port, so port has to be declared first.
    SharedSettings settings{true, port};
    std::shared_ptr<MemoryFleetKeyStore> keys = std::make_shared<MemoryFleetKeyStore>();
    std::string key;
    std::shared_ptr<FleetServer> server;
    std::atomic<int> engineCalls{0};
};

TEST_F(FleetServerLoopbackTest, ReadersShareOneEngineCallAndTheReaderIsMarkedUsed) {
    start();
    settings.change([](BWSettings& s) { s.setFleetLabel("Studio A"); });
    auto first = fetch();
    ASSERT_TRUE(first) << enumText(first.error());
    EXPECT_EQ(first->label, "Studio A");
    EXPECT_EQ(first->appVersion, "1.4.0");

    // A second reader with its own key within 30 s is served from the cache.
    const std::string otherID = "fedcba9876543210";
    ASSERT_TRUE(keys->save(std::string(32, 'q'), "reader:" + otherID, FleetKeyLabels::notUsedYet));
    ASSERT_TRUE(keys->save(std::string(32, 'q'), "peer:" + otherID, "Studio"));
    settings.change([](BWSettings& s) { s.setFleetLabel("Studio B"); });
    auto second = fetch(otherID);
    ASSERT_TRUE(second) << enumText(second.error());
    EXPECT_EQ(second->label, "Studio B");
    // The label changed between the replies while the summary was prepared once, so the current
    // label is put on the cached summary.
    EXPECT_EQ(engineCalls.load(), 1);

    auto readers = keys->listReaders();
    ASSERT_TRUE(readers);
    for (const auto& reader : *readers) EXPECT_EQ(reader.label, FleetKeyLabels::pairedReader) << reader.id;
    EXPECT_TRUE(test::eventually([&] { return server->connectionCount() == 0; }));
}

TEST_F(FleetServerLoopbackTest, AReaderRevokedWhileItsSummaryIsPreparedGetsAuth) {
    FleetServer::Options options;
    // Runs between the request's arrival and its reply. With the key present on arrival and gone
    // afterwards, the 401 has to come from a check made after this point.
    options.summary = [this](std::string label) -> asio::awaitable<FleetSummary> {
        (void)keys->remove(std::string("reader:") + readerID);
        co_return test::sampleSummary(label);
    };
    start(std::move(options));
    const std::string reply = test::rawExchange(port, signedRequest());
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 401 ")) << reply;
    EXPECT_TRUE(reply.ends_with("{\"error\":\"auth\"}")) << reply;
    // Paired again: the cached summary is served under the restored key.
    ASSERT_TRUE(keys->save(key, std::string("reader:") + readerID, FleetKeyLabels::notUsedYet));
    // Were the summary prepared again, the callback would remove the restored key once more and
    // this fetch would fail.
    EXPECT_TRUE(fetch());
}

TEST_F(FleetServerLoopbackTest, BodiesAboveTheLimitAreUnavailable) {
    std::atomic<std::size_t> size{FleetHTTPParser::maxBody + 1};
    FleetServer::Options options;
    // The real summary JSON, padded with white space to the size wanted.
    options.encodeSummary = [&size](const FleetSummary& summary) -> Result<std::string, EncodeError> {
        auto body = FleetServer::encodeWireSummary(summary);
        // Only pads: a body already at size or longer is left as it is. JSON allows white space
        // after the value.
        if (body && body->size() < size) body->append(size - body->size(), ' ');
        return body;
    };
    start(std::move(options));
    const std::string tooLarge = test::rawExchange(port, signedRequest());
    EXPECT_TRUE(tooLarge.starts_with("HTTP/1.1 503 ")) << tooLarge.substr(0, 200);
    EXPECT_TRUE(tooLarge.ends_with("{\"error\":\"unavailable\"}"));

    // A body of exactly maxBody is allowed. The encoder reads size again for the next reply, so
    // the change takes effect without a restart.
    size = FleetHTTPParser::maxBody;
    auto fits = fetch(); // verified against the request's nonce and decoded
    ASSERT_TRUE(fits) << enumText(fits.error());
    EXPECT_EQ(fits->label, "Studio");
}

TEST_F(FleetServerLoopbackTest, TheSeventeenthConnectionIsClosedWithoutAReply) {
    start();
    // Holds the descriptors, since a UniqueFd going out of scope would close its connection and
    // free a place.
    std::vector<UniqueFd> open;
    for (std::size_t i = 0; i < FleetServer::maxConnections; ++i) {
        open.push_back(test::connectLoopback(port));
        ASSERT_TRUE(open.back());
    }
    ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == FleetServer::maxConnections; }));
    UniqueFd extra = test::connectLoopback(port);
    ASSERT_TRUE(extra);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(test::readUntilClosed(extra.get(), 3), "");
    // The 2 second bound rules out the 3 second read limit and the 8 second silence timeout as the
    // reason for the empty reply.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(server->connectionCount(), FleetServer::maxConnections);
}

TEST_F(FleetServerLoopbackTest, ASilentPeerIsClosedAfterEightSeconds) {
    start();
    UniqueFd silent = test::connectLoopback(port);
    ASSERT_TRUE(silent);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(test::readUntilClosed(silent.get(), 12), "");
    const auto waited = std::chrono::steady_clock::now() - before;
    // Half a second early is tolerated. The upper bound lies below the 12 second read limit, so
    // the server must have closed first.
    EXPECT_GT(waited, std::chrono::milliseconds(7500));
    EXPECT_LT(waited, std::chrono::seconds(11));
}

} // namespace
} // namespace bw
