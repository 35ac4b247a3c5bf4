/*
 * Drives an AppModel over a scripted engine and a scripted fleet to check how alerts, peer
 * failures, readers and pairing show up in its state and signals. The model reads its time from
 * the fixture's clock, which a test moves by assignment, and queued work runs when the test pumps
 * the world with run or runUntil. Fleet requests stay open until answer or answerAll ends them, so
 * a test picks the order in which they finish. The last test uses the preview engine instead and
 * checks that its sample data is complete and the same on a second load.
 */
#include "ModelWorld.hpp"
#include "PrivateBus.hpp"
#include "ScriptedEngine.hpp"
#include "ScriptedFleet.hpp"
#include "app/AlertCenter.hpp"
#include "app/AppModel.hpp"
#include "app/PreviewFleetModel.hpp"
#include "preview/PreviewEngine.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace bw {
namespace {

// The label is the same for each peer and comes back in the body of the offline alert. An empty
// lastSeen describes a machine that was never reached.
FleetPeerStatus peer(std::string id, std::optional<std::string> error, std::optional<Date> lastSeen = {}) {
    FleetPeerStatus s;
    s.peer.id = std::move(id);
    s.peer.label = "Studio";
    s.error = std::move(error);
    s.lastSeen = lastSeen;
    return s;
}

class AppModelAlertsFleetTest : public ::testing::Test {
protected:
    template <class E>
    std::unique_ptr<AppModel> build(std::shared_ptr<E> engine, std::shared_ptr<UserDefaults> defaults = nullptr) {
        // The clock is read through the fixture at each call, so assigning the member later moves
        // the time the model sees. The model must not outlive the fixture.
        return std::make_unique<AppModel>(std::move(engine), fleet, std::move(defaults), world.executor(),
                                          [this] { return clock; });
    }
    // Returns an index into counts, to be read as *counts[index]. Signals sent before this call
    // are not counted, so its place in a test decides what the number means. The object must be an
    // AppModel, as the cast does not check it.
    int signals(QObject* object, void (AppModel::*signal)()) {
        auto count = std::make_shared<int>(0);
        QObject::connect(static_cast<AppModel*>(object), signal, object, [count] { ++*count; });
        // The slot shares ownership of the integer, so the vector may grow without disturbing
        // counters already connected.
        counts.push_back(count);
        return static_cast<int>(counts.size() - 1);
    }

    test::ModelWorld world;
    std::shared_ptr<test::ScriptedFleet> fleet = std::make_shared<test::ScriptedFleet>();
    // The start itself carries no meaning: the tests work with offsets from it.
    Date clock = Date::fromReference(800'000'000);
    std::vector<std::shared_ptr<int>> counts;
};

TEST_F(AppModelAlertsFleetTest, OfflineAlertPostsOnceAfterTheLimitOnAPrivateBus) {
    test::PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    test::FakeNotifications service;
    ASSERT_TRUE(service.serve(bus, QStringLiteral("notifications")));
    // The model's alert center talks to the session bus: this test's own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

    // A model built without defaults has no alert center, as the next test shows. The bus address
    // has to be in the environment before the model is built and posts anything.
    auto defaults = std::make_shared<MemoryUserDefaults>();
    auto model = build(std::make_shared<test::ScriptedEngine>(), defaults);
    ASSERT_TRUE(model->notifications());
    // The runaway alert is off and both low-space limits are zero, so the ids and posts compared
    // below come from the offline rule alone.
    model->updateSettings([](BWSettings& s) {
        s.setAlertPeerOfflineMinutes(5);
        s.setAlertRunaway(false);
        s.setAlertLowSpaceGB(0);
        s.setAlertLowSpacePercent(0);
    });
    const Date first = clock;
    // The first failure fixes the start of the offline period. The counter is connected after it,
    // so the signal count covers just the three rows below.
    model->updatePeers({peer("p1", "unreachable")});
    const int published = signals(model.get(), &AppModel::activeAlertsChanged);

    struct Row {
        double after;
        std::vector<std::string> ids;
        size_t posts;
    };
    // Five minutes are 300 seconds and the limit itself does not count: at 300 nothing is raised,
    // at 301 the alert appears and is posted, and at 400 it is still active but not posted a
    // second time.
    for (const Row& row : {Row{300, {}, 0}, Row{301, {"offline.p1"}, 1}, Row{400, {"offline.p1"}, 1}}) {
        SCOPED_TRACE(row.after);
        clock = first.adding(row.after);
        // A later update keeps the first failure's date.
        model->updatePeers({peer("p1", "unreachable")});
        model->refreshAlerts();
        // Posting is asynchronous. The wait lets a send for this id finish and the run after it
        // drains the rest, so that the number of posts is final when it is compared.
        world.runUntil([&] { return !model->notifications()->isSending("offline.p1"); });
        world.run();
        std::vector<std::string> ids;
        for (const auto& a : model->activeAlerts()) ids.push_back(a.id);
        EXPECT_EQ(ids, row.ids);
        EXPECT_EQ(service.posts.size(), row.posts);
    }
    EXPECT_EQ(*counts[published], 1); // the unchanged third refresh published nothing
    EXPECT_EQ(service.posts[0].body, QStringLiteral("Brimwell cannot reach Studio."));
    EXPECT_EQ(model->now(), first.adding(400));
    EXPECT_EQ(model->notifications()->storedTimes().count("offline.p1"), 1u);
}

TEST_F(AppModelAlertsFleetTest, AlertReadoutsAndNoPostingWithoutAnAlertCenter) {
    auto model = build(std::make_shared<test::ScriptedEngine>());
    EXPECT_FALSE(model->notifications());
    EXPECT_FALSE(model->alertLine());
    DiskStatus disk;
    disk.volume.capacity = 1'000'000'000'000;
    disk.volume.available = 10'000'000'000;
    model->setDisk(disk);
    model->updateSettings([](BWSettings& s) {
        s.setAlertLowSpaceGB(20);
        s.setAlertLowSpacePercent(1);
        s.setAlertRunaway(false);
        s.setAlertLongRunning(false);
    });
    // The line comes from the GB limit: 20 GB is 20,000,000,000 bytes, while 1 percent of this
    // volume would be 10,000,000,000. With 10,000,000,000 bytes available the volume lies below
    // the line, so the refresh reports low space.
    EXPECT_EQ(model->alertLine(), 20'000'000'000);
    // Both the runaway and the long-running alert were switched off above, which leaves nothing to
    // watch for.
    EXPECT_FALSE(model->watchAlertsEnabled());
    model->refreshAlerts();
    EXPECT_TRUE(model->lowSpace());
    // A stale volume reading, or a machine going to sleep, raises no low-space alert.
    model->setSampleStale(true);
    model->refreshAlerts();
    EXPECT_FALSE(model->lowSpace());
    // Staleness is cleared first, so that the empty list after the next refresh is due to waking.
    model->setSampleStale(false);
    model->setWaking(true);
    model->refreshAlerts();
    EXPECT_TRUE(model->activeAlerts().empty());

    std::optional<std::string> requested;
    // The outer optional tells that the callback ran and the inner one holds its text. This keeps
    // an answer without text apart from no answer at all.
    std::optional<std::optional<std::string>> status;
    model->requestNotificationAccess([&](std::string text) { requested = text; });
    model->notificationAccessStatus([&](std::optional<std::string> text) { status = text; });
    // This call has no callback, so its outcome appears as the model's notice, with the same text
    // the request above hands to its caller.
    model->allowNotifications();
    world.run();
    EXPECT_EQ(requested, "Notifications are disabled in preview.");
    ASSERT_TRUE(status);
    EXPECT_FALSE(*status);
    EXPECT_EQ(model->notice(), "Notifications are disabled in preview.");
}

TEST_F(AppModelAlertsFleetTest, FirstFailuresOfMachinesNeverReached) {
    auto model = build(std::make_shared<test::ScriptedEngine>());
    const int published = signals(model.get(), &AppModel::peersChanged);
    const Date first = clock;
    // The same two failures are reported at 0, 60 and 120 seconds. The map keeps the date of the
    // first round for p1, and p2 is left out because its error is auth rather than unreachable.
    for (int i = 0; i < 3; ++i) {
        clock = first.adding(i * 60);
        model->updatePeers({peer("p1", "unreachable"), peer("p2", "auth")});
    }
    EXPECT_EQ(model->firstPeerFailure(), (std::map<std::string, Date>{{"p1", first}}));
    EXPECT_EQ(*counts[published], 1); // identical updates publish once
    // With a lastSeen date the machine counts as reached before, so its entry goes although the
    // error is unchanged. The list now differs from the last one, which is why the signal count
    // rises to 2.
    model->updatePeers({peer("p1", "unreachable", first)});
    EXPECT_TRUE(model->firstPeerFailure().empty());
    EXPECT_EQ(*counts[published], 2);
}

TEST_F(AppModelAlertsFleetTest, ReadersFollowSharingAndTheLatestRefresh) {
    auto model = build(std::make_shared<test::ScriptedEngine>());
    model->setReaders({{"old", "Paired reader"}});
    // With sharing off, a refresh drops the readers the model holds and sends no request to the
    // fleet.
    model->refreshReaders();
    EXPECT_TRUE(model->readers().empty());
    EXPECT_EQ(fleet->count("readers"), 0u);

    model->updateSettings([](BWSettings& s) { s.setFleetSharing(true); });
    fleet->readerAnswer = std::vector<FleetReader>{{"first", "x"}};
    model->refreshReaders();
    fleet->readerAnswer = std::vector<FleetReader>{{"second", "x"}};
    model->refreshReaders();
    // The argument is a position among the open requests, so 1 is the later refresh and 0 the
    // earlier one.
    fleet->answer(1);
    fleet->answer(0); // the earlier refresh ends last and is discarded
    EXPECT_EQ(model->readers(), (std::vector<FleetReader>{{"second", "x"}}));

    fleet->readerAnswer = fail(FleetError(FleetMessage{"Brimwell could not access its fleet keys in the keyring."}));
    model->refreshReaders();
    fleet->answerAll();
    EXPECT_EQ(model->fleetError(), "Brimwell could not access its fleet keys in the keyring.");
    // The failed read leaves the readers from the last good one in place and shows its message
    // through fleetError.
    EXPECT_EQ(model->readers().size(), 1u);

    // A cancelled refresh, or one that ends after sharing went off, changes nothing.
    auto task = std::make_shared<ModelTask>(world.executor());
    // This answer would empty the list, so a size of 1 afterwards shows that it was not applied.
    fleet->readerAnswer = std::vector<FleetReader>{};
    model->refreshReaders({}, task);
    task->cancel();
    fleet->answerAll();
    EXPECT_EQ(model->readers().size(), 1u);
    model->refreshReaders();
    model->updateSettings([](BWSettings& s) { s.setFleetSharing(false); });
    fleet->answerAll();
    EXPECT_EQ(model->readers().size(), 1u);
}

TEST_F(AppModelAlertsFleetTest, PairingOperations) {
    auto model = build(std::make_shared<test::ScriptedEngine>());
    model->updateSettings([](BWSettings& s) { s.setFleetSharing(true); });

    // The code is returned only after the readers were read again.
    std::optional<Result<std::string, FleetError>> code;
    fleet->readerAnswer = std::vector<FleetReader>{{"new", "Not used yet"}};
    model->pairingCode([&](Result<std::string, FleetError> answer) { code = answer; });
    // An answered request leaves the queue, so position 0 is first the pairing code and then the
    // read of the readers that follows it.
    fleet->answer(0);
    EXPECT_FALSE(code);
    fleet->answer(0);
    ASSERT_TRUE(code && *code);
    EXPECT_EQ(**code, "bw1:code");
    EXPECT_EQ(model->readers().size(), 1u);

    const FleetError failure = FleetMessage{"This computer is already paired."};
    // The same failure answers addPeer, remove and revoke, which report it in different ways.
    fleet->voidAnswer = fail(failure);
    std::optional<Result<void, FleetError>> added, removed;
    model->addPeer("bw1:x", "", [&](Result<void, FleetError> r) { added = r; });
    model->remove(peer("p1", std::nullopt), [&](Result<void, FleetError> r) { removed = r; });
    bool revoked = false;
    // The callback of revoke carries no result and runs on failure too. The caller has to look at
    // errorMessage for the reason, whereas addPeer and remove pass the error to their callbacks.
    model->revoke({"new", "x"}, [&] { revoked = true; });
    fleet->answerAll();
    ASSERT_TRUE(added && removed);
    EXPECT_EQ(added->error(), failure);
    EXPECT_EQ(removed->error(), failure);
    EXPECT_TRUE(revoked);
    EXPECT_EQ(model->errorMessage(), "This computer is already paired.");
    EXPECT_EQ(fleet->count("readers"), 1u); // a failed revoke reads no readers

    model->checkFleetNow();
    // A second check while the first is still open is dropped, which leaves a single checkNow call
    // at the end.
    model->checkFleetNow();
    EXPECT_TRUE(model->checkingFleet());
    fleet->answerAll();
    world.run();
    EXPECT_FALSE(model->checkingFleet());
    EXPECT_EQ(fleet->count("checkNow"), 1u);
}

TEST_F(AppModelAlertsFleetTest, MaintenanceSampleData) {
    auto model = build(std::make_shared<PreviewEngine>());
    model->loadMaintenancePreview();
    // Hides the fixture's clock on purpose of this test: the sample data is dated by the preview
    // engine and not by the clock given to the model.
    const Date clock = PreviewEngine::now();
    ASSERT_TRUE(model->memory());
    // 32 GiB, that is 32 times 1,073,741,824 bytes.
    EXPECT_EQ(model->memory()->installedBytes, 34'359'738'368u);
    EXPECT_EQ(model->memory()->sampledAt, clock);
    ASSERT_TRUE(model->latestFixes());
    EXPECT_EQ(model->latestFixes()->size(), 1u);
    EXPECT_EQ(model->latestFixes()->at(Fix::finder).id, "preview-fix");
    ASSERT_TRUE(model->launchInventory() && model->appInventory() && model->updateReport());
    const auto& job = model->launchInventory()->jobs.at(0);
    // From here the sample strings are checked by their length in bytes, so a changed label,
    // program, path or name of another length has to be followed by a change here.
    EXPECT_EQ(job.label->size(), 17u);
    EXPECT_EQ(job.program->size(), 52u);
    const auto& apps = model->appInventory()->apps;
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].path.size(), 30u);
    EXPECT_EQ(apps[1].path.size(), 32u);
    EXPECT_EQ(apps[0].name.size(), 12u);
    EXPECT_EQ(apps[1].name.size(), 14u);
    ASSERT_TRUE(apps[0].metadata && apps[0].metadata->bundleID);
    EXPECT_EQ(model->updateReport()->rows.size(), 7u);
    // A row refers to its app by key, so the second row has to carry the id of the first app in
    // the inventory.
    EXPECT_EQ(model->updateReport()->rows[1].appKey, apps[0].id());
    // make_tuple copies the values, so they survive the second load, which must then produce equal
    // data.
    const auto first =
        std::make_tuple(*model->memory(), model->maintenance(), *model->launchInventory(), *model->updateReport());
    model->loadMaintenancePreview();
    EXPECT_EQ(first, std::make_tuple(*model->memory(), model->maintenance(), *model->launchInventory(),
                                     *model->updateReport()));
}

} // namespace
} // namespace bw
