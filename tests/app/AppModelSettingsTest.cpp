// The settings record and the two flags: what one model saves the next one
// loads from the same file store, what is never written, and the work that
// follows every assignment.

#include "ScriptedModel.hpp"
#include "app/AlertCenter.hpp"
#include "app/FleetDisplay.hpp"
#include "model/FileUserDefaults.hpp"
#include "preview/PreviewEngine.hpp"
#include "support/TempDir.hpp"

#include <sys/stat.h>

namespace bw {
namespace {

using namespace test;

// Fixture for models whose settings live in a real file under a temporary directory. Tests that
// need no file use the inherited model and its counting store instead.
class AppModelSettings : public ScriptedModel {
protected:
    // Each call builds a new store object as well as a new model, so two models made from one path
    // share nothing but the file. What the second one shows must therefore have been written to
    // disk by the first.
    std::unique_ptr<AppModel> overFile(const std::string& path) {
        return std::make_unique<AppModel>(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(),
                                          std::make_shared<FileUserDefaults>(path), world.executor());
    }
    TempDir tmp;
};

TEST_F(AppModelSettings, WhatOneModelSavesTheNextLoadsFromTheSameFile) {
    const std::string path = tmp / "config/defaults.json";
    // A real directory, because the test later expects the model to hold an identity recorded
    // under this path.
    const std::string keep = tmp.mkdir("keep");
    {
        // The inner scope destroys this model before the next is built, so a value that was only
        // held in memory cannot reach the second one.
        auto a = overFile(path);
        a->updateSettings([&](BWSettings& s) { s.setNeverTouch({keep}); });
        a->setShowMenuSize(true);
        a->setDidOnboard(true);
        EXPECT_FALSE(a->errorMessage());
    }
    auto b = overFile(path);
    EXPECT_EQ(b->settings().neverTouch(), std::vector<std::string>{keep});
    // ASSERT, because the next line dereferences the optional and must not run when it is empty.
    ASSERT_TRUE(b->settings().pinIdentities());
    EXPECT_TRUE(b->settings().pinIdentities()->contains(keep));
    EXPECT_TRUE(b->settings().cleanupPolicyAvailable());
    EXPECT_TRUE(b->showMenuSize());
    EXPECT_TRUE(b->didOnboard());
}

TEST_F(AppModelSettings, AnUndecodableStoredRecordIsSalvagedAndItsBytesNeverChange) {
    const std::string path = tmp / "config/defaults.json";
    FileUserDefaults file(path);
    // The neverTouch list is well formed while fleetPort holds a string, which is enough to make
    // the record undecodable as a whole. The list must still be salvaged, but the cleanup policy
    // counts as unavailable.
    ASSERT_TRUE(file.setValue(BWSettings::defaultsKey, R"({"neverTouch":["/srv/keep"],"fleetPort":"high"})"));
    const std::string before = slurp(path);

    auto b = overFile(path);
    EXPECT_EQ(b->settings().neverTouch(), std::vector<std::string>{"/srv/keep"});
    EXPECT_FALSE(b->settings().cleanupPolicyAvailable());
    // Both ways of saving are tried, an edit that really changes the list and an assignment of an
    // equal value. Neither may overwrite the record, since that would lose the parts that could
    // not be read.
    b->updateSettings([](BWSettings& s) { s.setNeverTouch({"/srv/keep", "/srv/more"}); });
    b->setSettings(b->settings());
    EXPECT_EQ(slurp(path), before);
    // Not written, and not passed off as saved.
    EXPECT_EQ(b->errorMessage(), std::optional<std::string>(AppModel::settingsUnreadableNotSaved));
}

TEST_F(AppModelSettings, ConstructionLeavesTheFileUntouched) {
    const std::string path = tmp / "config/defaults.json";
    FileUserDefaults file(path);
    ASSERT_TRUE(file.setValue(AppModel::onboardedKey, "true"));
    struct stat was {};
    // Contents alone would not show a rewrite with the same bytes. The modification time is there
    // to catch a write in place, and the inode a new file renamed over the old one.
    ASSERT_EQ(::stat(path.c_str(), &was), 0);
    const std::string before = slurp(path);
    // A live model with a store also gets its alert center.
    AppModel live(engine, std::make_shared<PreviewFleetModel>(), std::make_shared<FileUserDefaults>(path),
                  world.executor());
    // Runs the work queued during construction, so that a write put off until later would also be
    // noticed below.
    world.run();
    EXPECT_NE(live.notifications(), nullptr);
    EXPECT_TRUE(live.didOnboard());
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(slurp(path), before);
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    EXPECT_EQ(now.st_ino, was.st_ino);
}

TEST_F(AppModelSettings, AModelWithoutAStoreWritesNothingAnywhere) {
    AppModel bare(engine, std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
    // Without a store the change still takes effect in memory and raises no error, unlike the
    // unreadable record above, where not saving is reported.
    bare.updateSettings([](BWSettings& s) { s.setAlertRunaway(false); });
    bare.setShowMenuSize(true);
    bare.setDidOnboard(true);
    EXPECT_FALSE(bare.settings().alertRunaway());
    EXPECT_FALSE(bare.errorMessage());
    EXPECT_EQ(bare.notifications(), nullptr);
}

// The observer's work after an assignment, by what changed.
TEST_F(AppModelSettings, TheObserverTable) {
    // The check setting has three states. Going from absent to false and from true to absent both
    // clear the report, so absent is compared as a value of its own and not treated as equal to
    // either of the others.
    const struct Row {
        const char* what;
        std::function<void(BWSettings&)> change;
        std::optional<bool> storedCheck; // checkHomebrewAndNpm before the change
        bool clearsReport;
        bool clearsSelection;
    } rows[] = {
        {"equal value", [](BWSettings&) {}, std::nullopt, false, false},
        {"check absent to false", [](BWSettings& s) { s.setCheckHomebrewAndNpm(false); }, std::nullopt, true, false},
        {"check false to false", [](BWSettings& s) { s.setCheckHomebrewAndNpm(false); }, false, false, false},
        {"check true to absent", [](BWSettings& s) { s.setCheckHomebrewAndNpm(std::nullopt); }, true, true, false},
        {"backup alert days", [](BWSettings& s) { s.setBackupAlertDays(3); }, std::nullopt, false, false},
        {"backup alert off", [](BWSettings& s) { s.setBackupAlertEnabled(false); }, std::nullopt, false, false},
        {"menu bar item", [](BWSettings& s) { s.setShowInMenuBar(false); }, std::nullopt, false, true},
        {"agent access", [](BWSettings& s) { s.setAgentAccess(AgentAccess::statusAndPlans); }, std::nullopt, false,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The new store has to be in place before rebuild, so that the model under test is the one
        // whose writes are counted. Each row thus starts without settings left by the row before.
        store = std::make_shared<CountingDefaults>();
        engine->calls.clear();
        rebuild();
        // Set before the review and the report exist, because this assignment runs the observer
        // too and could clear them before the change under test.
        model->updateSettings([&](BWSettings& s) { s.setCheckHomebrewAndNpm(row.storedCheck); });
        // From here to the report the row builds up everything an assignment may clear: a selected
        // item, a review of plan p1 and an update report.
        install({spot("s")}, {scanOf("s", "scan-1", {item("a", 10), item("b", 20)})});
        model->setSelected("a", true);
        engine->reviewPlan = [](auto&, auto&) { return EngineResult<Plan>(planOf("p1", {"s"}, {item("a", 10)})); };
        complete([&](auto done) { model->prepareTrash(done); });
        ASSERT_TRUE(model->review());
        model->setUpdateReport(UpdateReport{});
        // Taken after the setup, so the difference counts just the write caused by the row's
        // change.
        const int writes = store->writes;

        model->updateSettings(row.change);
        world.run();
        EXPECT_EQ(store->writes, writes + 1); // saved even when equal
        EXPECT_EQ(!model->updateReport(), row.clearsReport);
        EXPECT_EQ(model->selectedIDs().empty(), row.clearsSelection);
        EXPECT_EQ(!model->review(), row.clearsSelection);
        // Dropping the review must also tell the engine to release its plan, exactly once. Where
        // the review stays, a release would leave the model showing a plan the engine has given
        // up.
        EXPECT_EQ(engine->count("releaseReviewPlan:p1"), row.clearsSelection ? 1u : 0u);
    }
}

TEST_F(AppModelSettings, SwitchingAnAlertOnAsksForPermissionOnce) {
    // The dereference unwraps the outcome of the read, and value_or then covers a key that was
    // never written.
    auto stored = [&] { return store->value(AlertCenter::requestedPermissionKey)->value_or("(none)"); };
    ASSERT_NE(model->notifications(), nullptr);
    model->updateSettings([](BWSettings& s) { s.setAlertRunaway(false); });
    EXPECT_EQ(stored(), "(none)"); // switching one off asks nothing
    model->updateSettings([](BWSettings& s) { s.setAlertRunaway(true); });
    EXPECT_EQ(stored(), "true");
}

TEST_F(AppModelSettings, SharingMessage) {
    // The status says listening while the setting is still off, and the setting wins: the message
    // is the one for a default status.
    model->setSharingStatus(FleetSharingStatus{FleetSharingStatus::Kind::listening, "100.64.0.8", 47610});
    const std::string offMessage = FleetDisplay::message(FleetSharingStatus{});
    EXPECT_EQ(model->sharingMessage(), offMessage);
    model->updateSettings([](BWSettings& s) { s.setFleetSharing(true); });
    EXPECT_EQ(model->sharingMessage(),
              FleetDisplay::message(FleetSharingStatus{FleetSharingStatus::Kind::listening, "100.64.0.8", 47610}));
    // With sharing switched on, the same default status reads as starting and no longer as off.
    model->setSharingStatus(FleetSharingStatus{});
    EXPECT_EQ(model->sharingMessage(), "Starting sharing...");
}

} // namespace
} // namespace bw
