// The live fleet model over a real pairing store (a temporary support folder,
// one tailnet address, a memory key store that counts its calls and can be
// made to fail), a poller over that store whose fetch answers at once, and a
// summary server that counts how it is switched. The event world runs on the
// test's thread; the pairing store runs on a worker pool of its own.

#include "app/LiveFleetModel.hpp"

#include "ModelWorld.hpp"
#include "fleet/FleetPairingCode.hpp"
#include "support/TempDir.hpp"

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace bw {
namespace {

// A memory key store that counts the calls that reach it and fails them all
// with a secret-store error while `failing`.
class CountingKeys final : public FleetKeyStore {
public:
    std::atomic<int> calls{0};
    std::atomic<bool> failing{false};

    Result<std::optional<std::string>, FleetKeyError> key(std::string_view account) override {
        if (auto refused = refuse()) return fail(*refused);
        return store_.key(account);
    }
    Result<void, FleetKeyError> save(std::string_view key, std::string_view account, std::string_view label) override {
        if (auto refused = refuse()) return fail(*refused);
        return store_.save(key, account, label);
    }
    Result<void, FleetKeyError> remove(std::string_view account) override {
        if (auto refused = refuse()) return fail(*refused);
        return store_.remove(account);
    }
    Result<std::vector<FleetReader>, FleetKeyError> listReaders() override {
        if (auto refused = refuse()) return fail(*refused);
        return store_.listReaders();
    }
    Result<void, FleetKeyError> markReaderUsed(std::string_view id) override {
        if (auto refused = refuse()) return fail(*refused);
        return store_.markReaderUsed(id);
    }

private:
    std::optional<FleetKeyError> refuse() {
        ++calls;
        if (failing) return FleetKeyError::keychain(-2);
        return std::nullopt;
    }
    MemoryFleetKeyStore store_;
};

FleetPairing pairingAt(std::shared_ptr<FleetKeyStore> keys, const std::string& folder, const std::string& host) {
    FleetPairing::Options options;
    options.interfaces = [host] { return std::vector<TailnetInterfaces::Address>{{"tailscale0", host}}; };
    return FleetPairing(std::move(keys), folder, options);
}

asio::awaitable<FleetPoller::Outcome> answer(std::shared_ptr<std::atomic<int>> fetches, FleetPeer peer) {
    ++*fetches;
    FleetSummary summary;
    summary.label = peer.label + " (answered)";
    co_return summary;
}

struct Switches {
    int start = 0;
    int stop = 0;
    int refresh = 0;
    friend bool operator==(const Switches&, const Switches&) = default;
};

class LiveFleetModelTest : public ::testing::Test {
protected:
    LiveFleetModelTest() {
        pairing = std::make_shared<FleetPairing>(pairingAt(keys, folder.path(), "100.64.0.7"));
        FleetPoller::Options options;
        options.monitorPath = false;
        auto counter = fetches;
        poller = FleetPoller::make(
            world.executor(), [store = pairing] { return store->peers(); },
            [counter](FleetPeer peer) { return answer(counter, std::move(peer)); }, options);
        FleetServerSwitch server{[this] { ++switches.start; }, [this] { ++switches.stop; },
                                 [this] { ++switches.refresh; }};
        model = std::make_shared<LiveFleetModel>(LiveFleetParts{poller, pairing, server}, sharing, world.executor(),
                                                 workers.get_executor());
    }
    ~LiveFleetModelTest() override {
        workers.join();
        model.reset();
    }

    // Runs one asynchronous operation of the model to its completion.
    template <class T, class E, class Call>
    Result<T, E> await(Call call) {
        std::optional<Result<T, E>> got;
        call(&context, [&](Result<T, E> r) { got = std::move(r); });
        EXPECT_FALSE(got) << "delivered inside the call";
        EXPECT_TRUE(world.runUntil([&] { return got.has_value(); }));
        return std::move(*got);
    }
    std::string sentence(const FleetError& error) { return error.userDescription().value_or(""); }
    void share(bool on, std::int64_t port = 47610, std::string label = "Studio") {
        BWSettings settings;
        settings.setFleetSharing(on);
        settings.setFleetPort(port);
        settings.setFleetLabel(std::move(label));
        model->configure(settings);
    }

    test::ModelWorld world;
    test::TempDir folder;
    asio::thread_pool workers{1};
    QObject context;
    std::shared_ptr<CountingKeys> keys = std::make_shared<CountingKeys>();
    std::shared_ptr<FleetPairing> pairing;
    std::shared_ptr<std::atomic<int>> fetches = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<FleetPoller> poller;
    std::shared_ptr<FleetModel::SharingStream> sharing = std::make_shared<FleetModel::SharingStream>();
    Switches switches;
    std::shared_ptr<LiveFleetModel> model;
};

TEST_F(LiveFleetModelTest, SettingsStartStopAndRebindTheServer) {
    struct Step {
        const char* what;
        bool sharing;
        std::int64_t port;
        const char* label;
        Switches after;
    };
    const std::vector<Step> steps = {
        {"a first record with sharing off", false, 47610, "Studio", {0, 0, 0}},
        {"sharing on", true, 47610, "Studio", {1, 0, 0}},
        {"the same record", true, 47610, "Studio", {1, 0, 0}},
        {"another port", true, 47611, "Studio", {1, 0, 1}},
        {"another label only", true, 47611, "Desk", {1, 0, 1}},
        {"sharing off", false, 47611, "Desk", {1, 1, 1}},
        {"another port while off", false, 47612, "Desk", {1, 1, 1}},
    };
    for (const Step& step : steps) {
        share(step.sharing, step.port, step.label);
        EXPECT_EQ(switches, step.after) << step.what;
    }
    model->stop();
    EXPECT_EQ(switches.stop, 2);
    EXPECT_EQ(model->sharingUpdates(), model->sharingUpdates());
}

TEST_F(LiveFleetModelTest, PairingCodeNeedsSharingAndTheSettingsItWasMadeUnder) {
    auto code = [&] {
        return await<std::string, FleetError>([&](QObject* c, auto done) { model->pairingCode(c, std::move(done)); });
    };
    auto readers = [&] {
        return await<std::vector<FleetReader>, FleetError>(
            [&](QObject* c, auto done) { model->readers(c, std::move(done)); });
    };

    auto off = code();
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error(), FleetError(PairingError::sharingOff()));
    EXPECT_EQ(keys->calls, 0); // refused before any work

    share(true);
    auto made = code();
    ASSERT_TRUE(made) << sentence(made.error());
    auto parsed = FleetPairingCode::parse(*made);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->host, "100.64.0.7");
    EXPECT_EQ(parsed->port, 47610);
    EXPECT_GT(keys->calls, 0);
    auto listed = readers();
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (std::vector<FleetReader>{{parsed->id, "Not used yet"}}));

    // A label changed while the code is made keeps it; a port or sharing change voids it.
    for (const auto& [change, voids] : std::vector<std::pair<std::function<void()>, bool>>{
             {[&] { share(true, 47610, "Desk"); }, false},
             {[&] { share(true, 47611, "Desk"); }, true},
             {[&] { share(false, 47611, "Desk"); }, true},
         }) {
        share(true, 47610);
        std::optional<Result<std::string, FleetError>> got;
        model->pairingCode(&context, [&](Result<std::string, FleetError> r) { got = std::move(r); });
        change();
        ASSERT_TRUE(world.runUntil([&] { return got.has_value(); }));
        EXPECT_EQ(got->ok(), !voids);
        if (voids) {
            EXPECT_EQ(sentence(got->error()), "Sharing settings changed. Create a new pairing code.");
        }
    }

    ASSERT_TRUE(
        (await<void, FleetError>([&](QObject* c, auto done) { model->revoke(parsed->id, c, std::move(done)); })));
    // A voided code leaves no reader behind: the label change's code is the one left.
    EXPECT_EQ(readers()->size(), 1u);

    keys->failing = true;
    auto refused = readers();
    ASSERT_FALSE(refused);
    EXPECT_EQ(sentence(refused.error()), "Brimwell could not access its fleet keys in the keyring.");
}

// Screens ask for a stream at every rebuild: those given up or finished are
// not kept.
TEST_F(LiveFleetModelTest, StreamsGivenUpAreNotKept) {
    const auto stream = [&] {
        return *await<std::shared_ptr<FleetModel::PeerStream>, NoError>(
            [&](QObject* c, auto done) { model->updates(c, std::move(done)); });
    };
    for (int i = 0; i < 5; ++i) (void)stream();
    auto kept = stream();
    EXPECT_EQ(model->heldStreams(), 1u);
    auto finished = stream();
    finished->finish();
    (void)stream();
    EXPECT_EQ(model->heldStreams(), 2u); // `kept` and the newest
    EXPECT_TRUE(kept);
}

TEST_F(LiveFleetModelTest, PairedMachinesReachTheStreamAndFailuresBecomeSentences) {
    auto stream = *await<std::shared_ptr<FleetModel::PeerStream>, NoError>(
        [&](QObject* c, auto done) { model->updates(c, std::move(done)); });
    EXPECT_EQ(stream->take(), FleetModel::PeerList{}); // the current, empty list at once

    test::TempDir otherFolder;
    FleetPairing other = pairingAt(std::make_shared<MemoryFleetKeyStore>(), otherFolder.path(), "100.64.0.9");
    const std::string code = *other.makeInvite("", 47610);
    auto add = [&](const std::string& text) {
        return await<void, FleetError>([&](QObject* c, auto done) { model->add(text, "Laptop", c, std::move(done)); });
    };
    ASSERT_TRUE(add(code));
    std::optional<FleetModel::PeerList> seen;
    ASSERT_TRUE(world.runUntil([&] {
        if (auto list = stream->take()) seen = std::move(list);
        return seen && seen->size() == 1 && seen->front().summary;
    }));
    EXPECT_EQ(seen->front().peer.label, "Laptop");
    EXPECT_EQ(seen->front().summary->label, "Laptop (answered)");

    const int before = *fetches;
    ASSERT_TRUE((await<void, NoError>([&](QObject* c, auto done) { model->checkNow(c, std::move(done)); })));
    EXPECT_EQ(*fetches, before + 1); // every paired machine checked once before the answer

    EXPECT_EQ(sentence(add(code).error()), "This computer is already paired.");
    EXPECT_EQ(add("bw1:oops").error(), FleetError(PairingError::invalidCode()));
    keys->failing = true;
    EXPECT_EQ(sentence(add(*other.makeInvite("", 47611)).error()),
              "Brimwell could not access its fleet keys in the keyring.");

    // The list loses the machine before its key fails to go: the removal
    // fails, and the poller still re-reads the list, which the stream shows.
    const std::string id = seen->front().peer.id;
    auto removed = await<void, FleetError>([&](QObject* c, auto done) { model->remove(id, c, std::move(done)); });
    ASSERT_FALSE(removed);
    EXPECT_EQ(sentence(removed.error()), "Brimwell could not access its fleet keys in the keyring.");
    ASSERT_TRUE(world.runUntil([&] {
        if (auto list = stream->take()) seen = std::move(list);
        return seen->empty();
    }));
}

} // namespace
} // namespace bw
