// Two instances on loopback with their own support folders and one key store
// (their "reader:" and "peer:" items side by side): A makes a code and
// serves, B accepts the code and polls A.

#include "FleetTestSupport.hpp"
#include "fleet/FleetClient.hpp"
#include "fleet/FleetPairing.hpp"
#include "fleet/FleetPoller.hpp"
#include "fleet/FleetServer.hpp"
#include "support/TempDir.hpp"

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace bw {
namespace {

// Every file under `folder` that holds `secret`.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& secret) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        // Reads the whole file as raw bytes, so the search does not depend on the file's format.
        text << in.rdbuf();
        if (text.str().find(secret) != std::string::npos) out.push_back(entry.path());
    }
    return out;
}

// One walk through the life of a pairing: the code is made, accepted, used by a first poll, then
// revoked, and at the end neither the logs nor the support folders may hold the code or its key.
TEST(FleetPairingRoundTripTest, PairByCodeThenReadUntilTheReaderIsRevoked) {
    test::TempDir supportA, supportB;
    auto keys = std::make_shared<MemoryFleetKeyStore>();
    const std::uint16_t port = test::freeLoopbackPort();
    ASSERT_NE(port, 0);
    FleetPairing::Options loopback;
    loopback.interfaces = [] { return std::vector<TailnetInterfaces::Address>{{"lo", "127.0.0.1"}}; };
    loopback.allowLoopbackForTests = true;

    // Capturing starts before the first code exists and ends after the server stopped, so whatever
    // either side logs in between is searched for the secrets.
    testing::internal::CaptureStderr();
    FleetPairing pairingA(keys, supportA.path(), loopback);
    auto code = pairingA.makeInvite("Studio A", port);
    ASSERT_TRUE(code);
    ASSERT_TRUE(code->starts_with("bw1:127.0.0.1:" + std::to_string(port) + ":"));
    // The key is the last of the code's pieces, so it starts after the last colon.
    const std::string keyText = code->substr(code->rfind(':') + 1);
    EXPECT_EQ(keyText.size(), 52u);
    ASSERT_EQ(pairingA.listReaders()->size(), 1u);
    const FleetReader reader = pairingA.listReaders()->front();
    EXPECT_EQ(reader.label, FleetKeyLabels::notUsedYet);

    auto pairingB = std::make_shared<FleetPairing>(keys, supportB.path(), loopback);
    auto peer = pairingB->acceptInvite(*code, "Studio A");
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->id, reader.id);
    struct stat info {};
    ASSERT_EQ(::stat(pairingB->file().c_str(), &info), 0);
    // The mask drops the file type bits; what remains must let the owner read and write and nobody
    // else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    asio::thread_pool pool{2}, workers{2};
    test::SharedSettings settingsA(true, port, "Studio A");
    FleetServer::Options serving;
    serving.settings = settingsA.provider();
    serving.summary = test::sampleSummarySource;
    serving.keys = keys;
    serving.replayDirectory = supportA.path();
    serving.interfaces = [] { return std::vector<TailnetInterfaces::Address>{{"lo", "127.0.0.1"}}; };
    serving.monitorPath = false;
    serving.allowLoopbackForTests = true;
    serving.workers = workers.get_executor();
    auto server = FleetServer::make(pool.get_executor(), serving);
    server->start();
    ASSERT_EQ(server->sharingStatus(), FleetSharingStatus::listening("127.0.0.1", port));

    FleetClient::Options reading;
    reading.allowLoopbackForTests = true;
    auto client = std::make_shared<FleetClient>(keys, workers.get_executor(), reading);
    FleetPoller::Options polling;
    polling.monitorPath = false;
    auto poller = FleetPoller::make(pool.get_executor(), pairingB, client, polling);
    // Waits on the test's thread while the pool runs the coroutines, so the snapshot is taken
    // after the poll is complete.
    auto pollAndLook = [&] {
        asio::co_spawn(pool, poller->pollNow(), asio::use_future).get();
        return asio::co_spawn(pool, poller->snapshot(), asio::use_future).get();
    };

    auto seen = pollAndLook();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0].summary) << seen[0].error.value_or("");
    EXPECT_EQ(seen[0].summary->label, "Studio A");
    EXPECT_TRUE(seen[0].lastSeen);
    // The first accepted read changes the label on A's side from "not used yet".
    EXPECT_EQ(pairingA.listReaders()->front().label, FleetKeyLabels::pairedReader);

    // The server keeps running, so the next poll reaches it and fails on the missing key, not on
    // the connection.
    ASSERT_TRUE(pairingA.revokeReader(reader.id));
    auto refused = pollAndLook();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].error, "auth");
    EXPECT_EQ(refused[0].issue, FleetPeerIssue::pairingRejected);
    EXPECT_TRUE(refused[0].summary); // the last good summary stays

    server->stop();
    const std::string errors = testing::internal::GetCapturedStderr();
    // The key is searched for on its own as well, since it could be written without the rest of
    // the code.
    for (const std::string& secret : {*code, keyText}) {
        EXPECT_EQ(errors.find(secret), std::string::npos);
        EXPECT_EQ(filesHolding(supportA.path(), secret), std::vector<std::string>());
        EXPECT_EQ(filesHolding(supportB.path(), secret), std::vector<std::string>());
    }
}

} // namespace
} // namespace bw
