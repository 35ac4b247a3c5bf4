#include "app/PreviewFleetModel.hpp"

#include "QtTestApp.hpp"
#include "app/FleetDisplay.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace bw {
namespace {

TEST(PreviewFleetModel, PairingCodeChecks) {
    const std::string key(52, 'A');
    // The pieces are scheme, host, port, identifier and key, joined by colons.
    const std::string good = "bw1:mac.tailnet.example:47610:id:" + key;
    struct Row {
        std::string what, code;
        bool accepted;
    };
    // An IPv6 host has colons of its own, so port, identifier and key have to be counted from the
    // end, and the host is whatever lies between them and the scheme. The ports of 30 digits do
    // not fit a 64-bit integer and must be refused, not wrapped into range. In the key, either
    // case of letter is accepted, while 1 and 8 are outside the base32 alphabet.
    const std::vector<Row> rows = {
        {"valid", good, true},
        {"surrounding white space and line breaks", " \n\u00a0" + good + "\r\n", true},
        {"lower-case key", "bw1:h:47610:id:" + std::string(52, 'z'), true},
        {"IPv6 host", "bw1:fd7a:115c::1:47610:id:" + key, true},
        {"signed port", "bw1:h:+47610:id:" + key, true},
        {"four pieces", "bw1:h:47610:" + key, false},
        {"another scheme", "bw2:h:47610:id:" + key, false},
        {"port 0", "bw1:h:0:id:" + key, false},
        {"port 65536", "bw1:h:65536:id:" + key, false},
        {"port of 30 digits", "bw1:h:1" + std::string(29, '0') + ":id:" + key, false},
        {"port of 30 nines", "bw1:h:" + std::string(30, '9') + ":id:" + key, false},
        {"negative port", "bw1:h:-1:id:" + key, false},
        {"empty port", "bw1:h::id:" + key, false},
        {"empty identifier", "bw1:h:47610::" + key, false},
        {"51-character key", "bw1:h:47610:id:" + std::string(51, 'A'), false},
        {"key with 1", "bw1:h:47610:id:" + std::string(51, 'A') + "1", false},
        {"key with 8", "bw1:h:47610:id:8" + std::string(51, 'A'), false},
        {"empty host", "bw1::47610:id:" + key, false},
        {"host with a blank", "bw1:my mac:47610:id:" + key, false},
        {"host with a no-break space", "bw1:my\u00a0mac:47610:id:" + key, false},
    };
    for (const auto& r : rows) {
        const auto parsed = PreviewFleetModel::parseCode(r.code);
        EXPECT_EQ(parsed.ok(), r.accepted) << r.what;
        if (!parsed.ok()) {
            // Every refusal gives the same error, whichever piece was wrong.
            EXPECT_EQ(parsed.error(), PairingError::invalidCode()) << r.what;
        }
    }
    // Here the pieces after the scheme are fd7a, 115c, an empty one, 1, 47610, id and the key.
    // Taking three off the end leaves fd7a:115c::1 as the host.
    const auto v6 = PreviewFleetModel::parseCode("bw1:fd7a:115c::1:47610:id:" + key);
    ASSERT_TRUE(v6.ok());
    EXPECT_EQ(v6->host, "fd7a:115c::1");
    EXPECT_EQ(v6->port, 47610);
}

TEST(PreviewFleetModel, SharingFollowsTheSettings) {
    struct Row {
        bool sharing;
        std::int64_t port;
        FleetSharingStatus status;
    };
    // With sharing on, the ports outside 1 to 65535 leave the status waiting for a listener; 65535
    // itself still listens. With sharing off the port makes no difference.
    const std::vector<Row> rows = {
        {true, 47610, FleetSharingStatus::listening("100.64.0.8", 47610)},
        {true, 65535, FleetSharingStatus::listening("100.64.0.8", 65535)},
        {true, 0, FleetSharingStatus::waitingForListener()},
        {true, 70000, FleetSharingStatus::waitingForListener()},
        {true, -1, FleetSharingStatus::waitingForListener()},
        {false, 47610, FleetSharingStatus::off()},
        {false, 0, FleetSharingStatus::off()},
    };
    for (const auto& r : rows) {
        BWSettings s;
        s.setFleetSharing(r.sharing);
        s.setFleetPort(r.port);
        EXPECT_EQ(PreviewFleetModel::sharingFor(s), r.status) << r.sharing << " " << r.port;
    }
}

class PreviewFleetModelTest : public ::testing::Test {
protected:
    // Runs one asynchronous operation to its completion.
    template <class T, class E, class Call>
    Result<T, E> await(Call call) {
        std::optional<Result<T, E>> got;
        call(&context, [&](Result<T, E> r) { got = std::move(r); });
        // The result must come through the event loop and not from within the call, so that a
        // caller can finish its own work before the callback runs.
        EXPECT_FALSE(got) << "delivered inside the call";
        EXPECT_TRUE(test::QtTestApp::runUntil([&] { return got.has_value(); }));
        return std::move(*got);
    }
    std::vector<std::string> labels(const FleetModel::PeerList& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(FleetDisplay::displayLabel(r));
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the Qt application exists
    // before the context and the model and outlives both.
    test::QtTestApp app;
    QObject context;
    PreviewFleetModel model;
};

TEST_F(PreviewFleetModelTest, SampleRowsPairingAndRemoval) {
    // The sample rows are already waiting when the subscription completes; no refresh is needed
    // for the first take().
    auto stream = *await<std::shared_ptr<FleetModel::PeerStream>, NoError>(
        [&](QObject* c, auto done) { model.updates(c, std::move(done)); });
    auto first = stream->take();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_EQ(labels(*first), (std::vector<std::string>{"Studio", "Laptop"}));
    EXPECT_FALSE(FleetDisplay::mayBeOffline((*first)[0]));
    EXPECT_TRUE(FleetDisplay::mayBeOffline((*first)[1]));

    // A pairing code needs sharing on; the one it makes passes its own checks once.
    auto off = await<std::string, FleetError>([&](QObject* c, auto done) { model.pairingCode(c, std::move(done)); });
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error().userDescription(), "Turn on status sharing to create a pairing code.");
    BWSettings sharing;
    sharing.setFleetSharing(true);
    // Sharing alone is set; the port 47610 expected in the code below is the settings' default.
    model.configure(sharing);
    const std::string code =
        *await<std::string, FleetError>([&](QObject* c, auto done) { model.pairingCode(c, std::move(done)); });
    EXPECT_EQ(code.rfind("bw1:", 0), 0u);
    EXPECT_NE(code.find(":47610:preview:"), std::string::npos);
    // The preview's key is one character repeated 52 times, so its last character is enough to
    // rebuild it.
    EXPECT_EQ(code.substr(code.size() - 52), std::string(52, code.back()));

    for (int round = 0; round < 2; ++round) {
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // comma between the template arguments.
        EXPECT_TRUE(
            (await<void, FleetError>([&](QObject* c, auto done) { model.add(code, "", c, std::move(done)); }).ok()));
    }
    auto afterAdd = stream->take();
    ASSERT_TRUE(afterAdd);
    ASSERT_EQ(afterAdd->size(), 3u); // the second add of the same code changed nothing
    const auto& added = afterAdd->back();
    EXPECT_EQ(FleetDisplay::displayLabel(added), PreviewFleetModel::codeHost);
    // The identifier is made of host and port, which is how a second add of the same code can be
    // matched to the row already there.
    EXPECT_EQ(added.peer.id, std::string(PreviewFleetModel::codeHost) + ":47610");
    EXPECT_EQ(added.summary->volume.available, 298'000'000'000);
    EXPECT_EQ(added.summary->volume.capacity, 1'000'000'000'000);

    // With just two pieces the code fails in parsing, so the list keeps its three rows.
    auto refused = await<void, FleetError>([&](QObject* c, auto done) { model.add("bw1:x", "", c, std::move(done)); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().userDescription(), "Enter a pairing code from Brimwell on your other computer.");

    ASSERT_TRUE(
        (await<void, FleetError>([&](QObject* c, auto d) { model.remove("preview-laptop", c, std::move(d)); }).ok()));
    EXPECT_EQ(labels(*stream->take()), (std::vector<std::string>{"Studio", PreviewFleetModel::codeHost}));
    // Removing an unknown identifier succeeds and leaves the rows alone.
    ASSERT_TRUE((await<void, FleetError>([&](QObject* c, auto d) { model.remove("nobody", c, std::move(d)); }).ok()));
    EXPECT_EQ(stream->take()->size(), 2u); // an unchanged list is still published

    auto readers =
        await<std::vector<FleetReader>, FleetError>([&](QObject* c, auto d) { model.readers(c, std::move(d)); });
    EXPECT_EQ(readers->size(), 1u);
    // This is the one sample reader, so the list read afterwards is empty.
    ASSERT_TRUE(
        (await<void, FleetError>([&](QObject* c, auto d) { model.revoke("preview-1", c, std::move(d)); }).ok()));
    readers = await<std::vector<FleetReader>, FleetError>([&](QObject* c, auto d) { model.readers(c, std::move(d)); });
    EXPECT_TRUE(readers->empty());

    // After stop nothing more is published.
    model.stop();
    // The refresh still completes after stop, so a waiting caller is not left hanging; the stream
    // just gets no new list.
    ASSERT_TRUE((await<void, NoError>([&](QObject* c, auto d) { model.refresh(c, std::move(d)); }).ok()));
    EXPECT_EQ(stream->take(), std::nullopt);
}

} // namespace
} // namespace bw
