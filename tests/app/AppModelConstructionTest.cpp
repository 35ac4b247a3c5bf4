/*
 * Builds models from a chosen engine, a defaults store or none, one world executor and a fixed
 * clock, then checks what construction reads and how later setters save and notify. The engine
 * decides between preview and live mode, while the store supplies the settings and the two stored
 * flags. Cases that count or refuse writes use a counting store in place of the in-memory one.
 * Signal counters are attached once the model exists, so they see later assignments only. The last
 * case constructs a model on a second thread and expects a throw.
 */
#include "ScriptedModel.hpp"
#include "app/AppModel.hpp"
#include "app/PreviewFleetModel.hpp"
#include "model/BWJSON.hpp"
#include "preview/PreviewEngine.hpp"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace bw {
namespace {

using test::counter;
using test::CountingDefaults;

class AppModelConstructionTest : public ::testing::Test {
protected:
    // Templated so that the constructor receives the engine pointer with the caller's own static
    // type, preview or scripted. The clock lambda captures the fixture and reads clockNow at each
    // call, so a built model must not outlive the fixture; the tests keep theirs in locals.
    template <class E>
    std::unique_ptr<AppModel> build(std::shared_ptr<E> engine, std::shared_ptr<UserDefaults> defaults) {
        return std::make_unique<AppModel>(std::move(engine), std::make_shared<PreviewFleetModel>(), std::move(defaults),
                                          world.executor(), [this] { return clockNow; });
    }
    std::shared_ptr<PreviewEngine> preview() { return std::make_shared<PreviewEngine>(); }
    // Returned as the base Engine pointer; a test that inspects the recorded calls makes its own
    // ScriptedEngine instead.
    std::shared_ptr<Engine> scripted() { return std::make_shared<test::ScriptedEngine>(); }

    test::ModelWorld world;
    // Held constant so that now() can be compared exactly.
    Date clockNow{1'700'000'000};
};

TEST_F(AppModelConstructionTest, ModesDecideSettingsFlagsAndPreview) {
    // With a null store there is nothing to read: settings equal a default BWSettings and both
    // flags are false.
    auto noStore = build(preview(), nullptr);
    EXPECT_TRUE(noStore->isPreview());
    EXPECT_EQ(noStore->live(), nullptr);
    EXPECT_EQ(noStore->settings(), BWSettings());
    EXPECT_FALSE(noStore->showMenuSize());
    EXPECT_FALSE(noStore->didOnboard());
    EXPECT_EQ(noStore->notifications(), nullptr);

    // A preview model still reads what a store holds. The menu size key is left unset here, so
    // that flag stays false while the onboarded one turns true.
    auto store = std::make_shared<MemoryUserDefaults>();
    BWSettings saved;
    saved.setFleetSharing(true);
    ASSERT_TRUE(saved.save(*store));
    ASSERT_TRUE(store->setValue(AppModel::onboardedKey, "true"));
    auto previewWithStore = build(preview(), store);
    EXPECT_TRUE(previewWithStore->isPreview());
    EXPECT_TRUE(previewWithStore->didOnboard());
    EXPECT_FALSE(previewWithStore->showMenuSize());
    EXPECT_TRUE(previewWithStore->settings().fleetSharing());
    EXPECT_EQ(previewWithStore->notifications(), nullptr);

    // An empty store gives the same defaults as no store, but together with a live engine it
    // yields a notifications object.
    auto live = build(scripted(), std::make_shared<MemoryUserDefaults>());
    EXPECT_FALSE(live->isPreview());
    EXPECT_NE(live->live(), nullptr);
    EXPECT_FALSE(live->showMenuSize());
    EXPECT_FALSE(live->didOnboard());
    EXPECT_EQ(live->settings(), BWSettings());
    EXPECT_NE(live->notifications(), nullptr);

    // A live engine alone is not enough: without a store, notifications stay null, as they do for
    // a preview with a store.
    auto liveNoStore = build(scripted(), nullptr);
    EXPECT_EQ(liveNoStore->notifications(), nullptr);
}

TEST_F(AppModelConstructionTest, FlagsAreTrueOnlyForAStoredJSONTrue) {
    // The stored text is read as JSON, not compared as a string: " true\n" counts because
    // surrounding whitespace is legal. 1, "true" in quotes and [true] are valid JSON but not the
    // boolean, and tru does not parse; all of these give false.
    const struct {
        std::optional<std::string> stored;
        bool flag;
    } rows[] = {
        {"true", true},      {" true\n", true}, {"false", false}, {"1", false},
        {"\"true\"", false}, {"[true]", false}, {"tru", false},   {std::nullopt, false},
    };
    for (const auto& row : rows) {
        auto store = std::make_shared<MemoryUserDefaults>();
        // The row without a value leaves both keys absent, which is different from storing an
        // empty text.
        if (row.stored) {
            ASSERT_TRUE(store->setValue(AppModel::menuSizeKey, *row.stored));
            ASSERT_TRUE(store->setValue(AppModel::onboardedKey, *row.stored));
        }
        // Built after the store is filled, because the flags under test are the ones construction
        // picks up.
        auto model = build(preview(), store);
        EXPECT_EQ(model->showMenuSize(), row.flag) << row.stored.value_or("(none)");
        EXPECT_EQ(model->didOnboard(), row.flag) << row.stored.value_or("(none)");
    }
}

TEST_F(AppModelConstructionTest, AFreshModelHoldsTheInitialValuesAndTouchesNothing) {
    auto engine = std::make_shared<test::ScriptedEngine>();
    auto store = std::make_shared<CountingDefaults>();
    auto model = build(engine, store);
    // Runs whatever construction may have queued, so that a late write or engine call would show
    // in the two checks below.
    world.run();
    EXPECT_EQ(store->writes, 0);
    EXPECT_TRUE(engine->calls.empty());

    EXPECT_FALSE(model->selection().kind());
    EXPECT_TRUE(model->selection().items.empty());
    EXPECT_EQ(model->sharingStatus().kind, FleetSharingStatus::Kind::off);
    EXPECT_EQ(model->backup(), BackupStatus{});
    // The model takes its time from the injected clock, so this equality is exact.
    EXPECT_EQ(model->now(), clockNow);
    EXPECT_FALSE(model->disk());
    EXPECT_FALSE(model->watchSamples().rows());
    EXPECT_FALSE(model->selectionMeasuredBySpot());
    EXPECT_FALSE(model->busy() || model->scanning() || model->waking() || model->sampleStale());
    EXPECT_FALSE(model->review() || model->result() || model->errorMessage() || model->notice());
}

TEST_F(AppModelConstructionTest, AnUndecodableRecordIsSalvagedAndReplacedOnlyFromTheSettingsWindow) {
    auto store = std::make_shared<MemoryUserDefaults>();
    // One field is usable and the other has a value that agentAccess does not accept. The usable
    // one survives in the settings, and unreadablePolicy records that the record as a whole could
    // not be read.
    const std::string stored = R"({"neverTouch":["/home/someone/keep"],"agentAccess":"sometimes"})";
    ASSERT_TRUE(store->setValue(BWSettings::defaultsKey, stored));
    auto model = build(preview(), store);
    EXPECT_EQ(model->settings().neverTouch(), std::vector<std::string>{"/home/someone/keep"});
    EXPECT_EQ(model->settings().unreadablePolicy(), std::optional<bool>(true));
    auto failures = counter(model.get(), &AppModel::settingsSaveErrorChanged);

    // A change made elsewhere is not saved, and says so.
    model->updateSettings([](BWSettings& s) { s.setShowInMenuBar(false); });
    // The stored text must be unchanged character for character; saving the salvaged settings here
    // would lose the original record.
    EXPECT_EQ(**store->value(BWSettings::defaultsKey), stored);
    EXPECT_EQ(model->settingsSaveError(), std::optional<std::string>(AppModel::settingsUnreadableNotSaved));
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>(AppModel::settingsUnreadableNotSaved));
    EXPECT_EQ(*failures, 1);

    // The settings window's change keeps the value and writes the whole record;
    // the start's line about it leaves the banner, the journal's stays.
    const std::string line =
        "Brimwell could not read its settings (x: y); it uses the defaults until they are saved again.";
    // Gives the model the exact sentence to look for, so that a later successful save can take it
    // out of a longer banner.
    model->setUnreadableSettingsLine(line);
    model->setErrorMessage("Brimwell could not open its journal (z). " + line);
    model->updateSettings([](BWSettings& s) { s.setAgentAccess(AgentAccess::statusAndPlans); },
                          UnreadableStore::setAside);
    // The old raw text is set aside before the new record takes its place, so nothing the user had
    // is lost.
    EXPECT_EQ(store->kept(), std::vector<std::string>{stored});
    const BWSettings written = BWSettings::load(*store);
    EXPECT_FALSE(written.unreadablePolicy());
    EXPECT_EQ(written.agentAccess(), AgentAccess::statusAndPlans);
    // This is the earlier change that was not saved: it stayed in memory and goes out with the
    // first write that succeeds.
    EXPECT_FALSE(written.showInMenuBar());
    EXPECT_EQ(written.neverTouch(), std::vector<std::string>{"/home/someone/keep"});
    EXPECT_EQ(model->settings(), written);
    EXPECT_FALSE(model->settingsSaveError());
    // Clearing the error notifies as well, so the count goes from 1 for the failure to 2 for the
    // success.
    EXPECT_EQ(*failures, 2);
    // Only the settings sentence is cut, along with the space that joined it to the journal's.
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>("Brimwell could not open its journal (z)."));

    // A store that cannot keep the value writes nothing and says why.
    auto counting = std::make_shared<CountingDefaults>();
    ASSERT_TRUE(counting->setValue(BWSettings::defaultsKey, stored));
    auto other = build(preview(), counting);
    other->updateSettings([](BWSettings& s) { s.setAgentAccess(AgentAccess::statusOnly); }, UnreadableStore::setAside);
    EXPECT_EQ(**counting->value(BWSettings::defaultsKey), stored);
    EXPECT_EQ(other->settingsSaveError(), std::optional<std::string>(AppModel::settingsUnreadableNotKept));
}

// A change the store refuses is said and goes back to the stored value, so
// what the screens show is what the servers and agents read. The welcome's
// flag is held all the same: the welcome ends.
TEST_F(AppModelConstructionTest, ARefusedSaveIsShownAndTheValueGoesBack) {
    auto store = std::make_shared<CountingDefaults>();
    auto model = build(preview(), store);
    auto settings = counter(model.get(), &AppModel::settingsChanged);
    auto menu = counter(model.get(), &AppModel::showMenuSizeChanged);
    // Set after construction, so from here on each save fails.
    store->refuse = true;
    model->updateSettings([](BWSettings& s) { s.setNeverTouch({"/srv/keep"}); }, UnreadableStore::setAside);
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>(AppModel::settingsNotSaved));
    EXPECT_EQ(model->settingsSaveError(), std::optional<std::string>(AppModel::settingsNotSaved));
    EXPECT_EQ(model->settings(), BWSettings());
    // The observer is told once even though the value ends where it started, so a control that
    // already shows the new value can return to the old one.
    EXPECT_EQ(*settings, 1);
    // The same holds without setAside: the refused change does not stay in memory.
    model->updateSettings([](BWSettings& s) { s.setAgentAccess(AgentAccess::statusAndPlans); });
    EXPECT_EQ(model->settings().agentAccess(), AgentAccess::off);
    model->setShowMenuSize(true, UnreadableStore::setAside);
    EXPECT_FALSE(model->showMenuSize());
    EXPECT_EQ(*menu, 1);

    // Cleared first, so the message checked next can only come from setDidOnboard.
    model->setErrorMessage(std::nullopt);
    model->setDidOnboard(true);
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>(AppModel::settingsNotSaved));
    EXPECT_TRUE(model->didOnboard());
}

TEST_F(AppModelConstructionTest, EveryAssignmentNotifiesAndInitialValuesNotifyNobody) {
    auto store = std::make_shared<CountingDefaults>();
    auto model = build(preview(), store);
    auto busy = counter(model.get(), &AppModel::busyChanged);
    auto menu = counter(model.get(), &AppModel::showMenuSizeChanged);
    auto settings = counter(model.get(), &AppModel::settingsChanged);
    auto rows = counter(&model->watchSamples(), &WatchSamples::rowsChanged);
    EXPECT_EQ(*busy + *menu + *settings + *rows, 0);

    // Busy is already false, yet both calls notify: setters do not compare with the current value.
    // Observers must therefore tolerate repeated signals.
    model->setBusy(false);
    model->setBusy(false);
    EXPECT_EQ(*busy, 2);
    model->setShowMenuSize(true);
    model->setShowMenuSize(true);
    EXPECT_EQ(*menu, 2);
    EXPECT_EQ(store->writes, 2); // "BWMenuSize" written twice
    EXPECT_EQ(**store->value(AppModel::menuSizeKey), "true");
    // The rows were empty before, and assigning empty again still counts as a change.
    model->watchSamples().setRows(std::nullopt);
    EXPECT_EQ(*rows, 1);

    // The observer runs once, after the new value is in place; whoever is
    // told of the change finds it saved already.
    std::optional<bool> seen, stored;
    // Both optionals stay empty until the slot runs, so a false below proves that it ran. The slot
    // runs inside updateSettings, as sender and receiver share a thread, and reads the inner store
    // directly to show that the save came before the signal.
    QObject::connect(model.get(), &AppModel::settingsChanged, model.get(), [&] {
        seen = model->settings().showInMenuBar();
        stored = BWSettings::load(store->inner).showInMenuBar();
    });
    model->updateSettings([](BWSettings& s) { s.setShowInMenuBar(false); });
    EXPECT_EQ(*settings, 1);
    EXPECT_EQ(seen, std::optional<bool>(false));
    EXPECT_EQ(stored, std::optional<bool>(false));
}

TEST_F(AppModelConstructionTest, ConstructionOffTheInterfaceThreadIsRefused) {
    bool refused = false;
    std::thread other([&] {
        // Caught inside the thread, because an exception that leaves a std::thread's function ends
        // the process.
        try {
            AppModel model(preview(), std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    // The join orders the other thread's write to refused before the read below, so a plain bool
    // is enough.
    other.join();
    EXPECT_TRUE(refused);
}

} // namespace
} // namespace bw
