#include "FleetTestSupport.hpp"
#include "fleet/FleetClient.hpp"
#include "fleet/FleetCrypto.hpp"
#include "fleet/FleetServer.hpp"

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace bw {
namespace {

using test::SharedSettings;
using Address = TailnetInterfaces::Address;

// The server on loopback with real sockets, read by the real client.
class FleetServerLoopbackTest : public ::testing::Test {
protected:
    static constexpr const char* readerID = "0123456789abcdef";

    void SetUp() override {
        ASSERT_NE(port, 0);
        key = std::string(32, 'k');
        ASSERT_TRUE(keys->save(key, std::string("reader:") + readerID, FleetKeyLabels::notUsedYet));
        ASSERT_TRUE(keys->save(key, std::string("peer:") + readerID, "Studio"));
    }

    void TearDown() override {
        if (server) server->stop();
    }

    // A caller's summary and options not set here, such as encodeSummary, are kept; the rest is
    // overwritten. engineCalls counts just the default summary source, so it stays 0 when a test
    // brings its own.
    void start(FleetServer::Options options = {}) {
        options.settings = settings.provider();
        if (!options.summary)
            options.summary = [this](std::string label) -> asio::awaitable<FleetSummary> {
                ++engineCalls;
                co_return test::sampleSummary(label);
            };
        options.keys = keys;
        options.interfaces = [] { return std::vector<Address>{{"lo", "127.0.0.1"}}; };
        options.monitorPath = false;
        options.allowLoopbackForTests = true;
        options.workers = workers.get_executor();
        server = FleetServer::make(pool.get_executor(), std::move(options));
        server->start();
        // A failed assertion returns from start only; the calling test goes on with its next line.
        ASSERT_EQ(server->sharingStatus(), FleetSharingStatus::listening("127.0.0.1", port));
    }

    Result<FleetSummary, FleetClientError> fetch(const std::string& id = readerID) {
        FleetClient::Options options;
        options.allowLoopbackForTests = true;
        FleetClient client(keys, workers.get_executor(), options);
        return client.fetch(FleetPeer{id, "Studio", "127.0.0.1", port});
    }

    std::string signedRequest() {
        // Sixteen bytes of 0x5a give 32 hex characters. The nonce is fixed, so a second request
        // built here for the same server would repeat it.
        auto nonce = FleetCrypto::hex(std::string(16, '\x5a'));
        auto time = std::to_string(static_cast<std::int64_t>(Date::now().sinceEpoch));
        return FleetClient::request(FleetPeer{readerID, "", "127.0.0.1", port}, time, nonce, key);
    }

    asio::thread_pool pool{2};
    asio::thread_pool workers{2};
    // Must stay above settings, which takes its value: members are initialised in the order they
    // are declared.
    std::uint16_t port = test::freeLoopbackPort();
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
    // One call for two replies with different labels, so the label is set for the reply and not
    // fixed in the cached summary.
    EXPECT_EQ(engineCalls.load(), 1);

    auto readers = keys->listReaders();
    ASSERT_TRUE(readers);
    for (const auto& reader : *readers) EXPECT_EQ(reader.label, FleetKeyLabels::pairedReader) << reader.id;
    // The server may drop a connection slightly after the client has its reply, so the count is
    // polled.
    EXPECT_TRUE(test::eventually([&] { return server->connectionCount() == 0; }));
}

TEST_F(FleetServerLoopbackTest, AReaderRevokedWhileItsSummaryIsPreparedGetsAuth) {
    FleetServer::Options options;
    // Removes the key once the request has got as far as needing a summary. A check made only on
    // arrival would have passed, so the 401 shows a later one.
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
    // A second run of the summary callback would remove the key again, so success here depends on
    // the cache.
    EXPECT_TRUE(fetch());
}

TEST_F(FleetServerLoopbackTest, BodiesAboveTheLimitAreUnavailable) {
    // Atomic because the encoder reads it on a server thread while the test changes it.
    std::atomic<std::size_t> size{FleetHTTPParser::maxBody + 1};
    FleetServer::Options options;
    // The real summary JSON, padded with white space to the size wanted.
    options.encodeSummary = [&size](const FleetSummary& summary) -> Result<std::string, EncodeError> {
        auto body = FleetServer::encodeWireSummary(summary);
        // Trailing spaces are valid JSON white space, so the padded body still decodes.
        if (body && body->size() < size) body->append(size - body->size(), ' ');
        return body;
    };
    start(std::move(options));
    const std::string tooLarge = test::rawExchange(port, signedRequest());
    EXPECT_TRUE(tooLarge.starts_with("HTTP/1.1 503 ")) << tooLarge.substr(0, 200);
    EXPECT_TRUE(tooLarge.ends_with("{\"error\":\"unavailable\"}"));

    size = FleetHTTPParser::maxBody;
    auto fits = fetch(); // verified against the request's nonce and decoded
    ASSERT_TRUE(fits) << enumText(fits.error());
    EXPECT_EQ(fits->label, "Studio");
}

TEST_F(FleetServerLoopbackTest, TheSeventeenthConnectionIsClosedWithoutAReply) {
    start();
    std::vector<UniqueFd> open;
    for (std::size_t i = 0; i < FleetServer::maxConnections; ++i) {
        open.push_back(test::connectLoopback(port));
        ASSERT_TRUE(open.back());
    }
    // A connect can succeed before the server has accepted it, so the extra connection waits until
    // the places are really taken.
    ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == FleetServer::maxConnections; }));
    UniqueFd extra = test::connectLoopback(port);
    ASSERT_TRUE(extra);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(test::readUntilClosed(extra.get(), 3), "");
    // Tells a close by the server from the end of the 3 second read limit.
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
    EXPECT_GT(waited, std::chrono::milliseconds(7500));
    // Stays under the 12 second read limit, so the server's close ended the wait.
    EXPECT_LT(waited, std::chrono::seconds(11));
}

} // namespace
} // namespace bw
