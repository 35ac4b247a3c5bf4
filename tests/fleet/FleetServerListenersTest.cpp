/*
 * Runs the fleet server against made-up interfaces and sockets, to check which addresses it opens
 * and which sharing statuses it reports. make wires the server's callbacks to the fixture:
 * interface reads return addresses and are counted, bind attempts go into opened, and status
 * changes into reported. A test sets addresses and settings, starts the server, then drives
 * further checks with refresh or pathChanged and compares the records. The callbacks keep a plain
 * pointer to the fixture, so the tests stop their server before it goes away.
 */
#include "FleetTestSupport.hpp"
#include "fleet/FleetPairing.hpp"
#include "fleet/FleetPairingCode.hpp"
#include "fleet/FleetServer.hpp"
#include "support/TempDir.hpp"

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

// The server with its interfaces and sockets replaced: which addresses it
// listens on and what status it reports.
class FleetServerListenersTest : public ::testing::Test {
protected:
    struct Opened {
        std::string host;
        std::uint16_t port;
        unsigned index;
    };

    // The fixture's own callbacks replace whatever tweak holds for them; options not set here,
    // such as pathRechecks, pass through. Without an executor in on, the server runs on the
    // two-thread pool, which is why the callbacks take the mutex.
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
        // Zero stands for an unknown name, as with if_nametoindex.
        options.interfaceIndex = [](const std::string& name) -> unsigned {
            if (name == "utun3") return 7;
            if (name == "tailscale0") return 8;
            return 0;
        };
        options.openBinding = [this](const FleetSocketAddress& address,
                                     unsigned index) -> Result<UniqueFd, SocketError> {
            std::lock_guard<std::mutex> hold(mutex);
            // The attempt is recorded before the refusal is decided, so opened also counts
            // addresses that failed to open.
            opened.push_back({address.host(), address.port(), index});
            if (refuseHost == address.host()) return fail(SocketError("fleet-listen", EADDRNOTAVAIL));
            // A real descriptor, but neither bound nor listening, so the test addresses need not
            // exist on the machine.
            return UniqueFd(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
        };
        options.monitorPath = false;
        // Ten seconds is stretched to ten minutes so that a timed check does not disturb
        // interfaceReads; another interval from tweak is kept.
        if (options.checkInterval == std::chrono::seconds(10)) options.checkInterval = std::chrono::minutes(10);
        return FleetServer::make(on.value_or(pool.get_executor()), std::move(options));
    }

    std::vector<FleetSharingStatus> statuses() {
        std::lock_guard<std::mutex> hold(mutex);
        return reported;
    }

    asio::thread_pool pool{2};
    SharedSettings settings{true, 4711};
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
    EXPECT_TRUE(statuses().empty());
    // Nothing runs on this context before this call, which is why no status was reported above.
    // run returns once no work is left, so a timer still pending after the stop would hold the
    // test here.
    idle.run();
    EXPECT_EQ(statuses(), (std::vector{FleetSharingStatus::waitingForTailnet(), FleetSharingStatus::off()}));
}

TEST_F(FleetServerListenersTest, NoTailnetAddressIsReportedOnceOverManyChecks) {
    addresses = {{"eth0", "192.168.1.4"}, {"utun3", "100.64.0.1"}}; // one family only
    auto server = make();
    server->start();
    for (int i = 0; i < 5; ++i) server->refresh();
    EXPECT_EQ(server->sharingStatus(), FleetSharingStatus::waitingForTailnet());
    // One read from start and one from each of the five refreshes.
    EXPECT_GE(interfaceReads.load(), 6);
    EXPECT_EQ(statuses(), std::vector{FleetSharingStatus::waitingForTailnet()});
    server->stop();
    server->stop(); // a stopped server reports nothing more
    EXPECT_EQ(statuses().size(), 2u);
}

TEST_F(FleetServerListenersTest, ChoosesTheIPv4HostAndRebindsOnAPortChange) {
    addresses = {{"utun3", "fd7a:115c:a1e0::1"},
                 {"utun3", "100.64.0.9"},
                 {"tailscale0", "100.64.0.3"},
                 {"tailscale0", "fd7a:115c:a1e0::3"}};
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
    // Both attempts are recorded, the refused IPv4 one included.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].index, 7u);

    settings.change([](BWSettings& s) { s.setFleetPort(4712); });
    server->refresh();
    EXPECT_EQ(server->sharingStatus(), FleetSharingStatus::listening("fd7a:115c:a1e0::1", 4712));
    // The port change tries both addresses again, the refused one too, so two attempts become
    // four.
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[2].port, 4712);
    EXPECT_EQ(opened[3].port, 4712);

    settings.change([](BWSettings& s) { s.setFleetSharing(false); });
    server->refresh();
    EXPECT_EQ(server->sharingStatus(), FleetSharingStatus::off());
    server->stop();
}

// With two tailnet interfaces, the pairing code names the address the
// sharing status shows, whichever interface the system lists first.
TEST_F(FleetServerListenersTest, PairingCodeNamesTheAddressSharingShows) {
    const std::vector<Address> twoTunnels = {{"utun3", "100.64.0.104"},
                                             {"utun3", "fd7a:115c:a1e0::104"},
                                             {"tailscale0", "100.64.0.103"},
                                             {"tailscale0", "fd7a:115c:a1e0::103"}};
    test::TempDir support;
    // The reversed copy puts tailscale0 first, so a choice made by list order would differ between
    // the two rounds.
    for (const auto& order : {twoTunnels, std::vector<Address>(twoTunnels.rbegin(), twoTunnels.rend())}) {
        addresses = order;
        auto server = make();
        server->start();
        const FleetSharingStatus status = server->sharingStatus();
        server->stop();
        ASSERT_EQ(status.kind, FleetSharingStatus::Kind::listening);

        FleetPairing::Options options;
        // Gives the pairing the same list the server saw, passed through the eligibility filter.
        options.interfaces = [order] { return TailnetInterfaces::eligible(order); };
        FleetPairing pairing(std::make_shared<MemoryFleetKeyStore>(), support.path(), options);
        const auto code = pairing.makeInvite("", status.port);
        ASSERT_TRUE(code);
        const auto parsed = FleetPairingCode::parse(*code);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->host, status.host);
        EXPECT_EQ(status.host, "100.64.0.103");
    }
}

TEST_F(FleetServerListenersTest, AStopAndStartVoidTheDelayedPathRechecks) {
    addresses = {{"utun3", "100.64.0.1"}, {"utun3", "fd7a:115c:a1e0::1"}};
    FleetServer::Options options;
    options.pathRechecks = {std::chrono::milliseconds(200), std::chrono::milliseconds(400)};
    auto server = make(std::move(options));
    server->start();
    server->pathChanged();
    // The result is dropped: the call is made so that the check queued by pathChanged has run
    // before the reads are counted.
    server->sharingStatus();
    EXPECT_EQ(interfaceReads.load(), 2);
    server->stop();
    server->start();
    // Outlasts the later recheck at 400 ms; had the two old rechecks survived, the count would be
    // 5.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(interfaceReads.load(), 3); // the restart's own check only

    server->pathChanged();
    EXPECT_TRUE(test::eventually([&] { return interfaceReads.load() == 6; })); // now and both rechecks
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(interfaceReads.load(), 6);
    server->stop();
}

} // namespace
} // namespace bw
