/*
 * Checks how AppModel loads the installed apps, refuses keys from an earlier load, reviews and
 * trashes an app, and publishes update reports. Setting holding keeps the engine's answers back
 * until release, so a test can change the model in the middle of a request. After the world has
 * run the queued work, the tests compare the model's state with the calls the engine recorded.
 */
#include "MaintainedEngine.hpp"
#include "ModelWorld.hpp"
#include "app/AppModel.hpp"
#include "app/PreviewFleetModel.hpp"
#include "preview/PreviewEngine.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace bw {
namespace {

struct Apps {
    test::TempDir tmp;
    test::ModelWorld world;
    std::shared_ptr<test::MaintainedEngine> engine = std::make_shared<test::MaintainedEngine>();
    // Declared last, so the model is destroyed before the engine, the world whose executor it uses
    // and the temporary directory.
    std::unique_ptr<AppModel> model =
        std::make_unique<AppModel>(engine, std::make_shared<PreviewFleetModel>(), nullptr, world.executor());

    Apps() {
        InstalledApp app;
        app.path = tmp.mkdir("Tool.app");
        app.name = "Tool";
        // The metadata are read from a directory that exists on disk, so the folder has to be made
        // first.
        app.file = FileMetadata::at(app.path).value();
        engine->apps.apps = {app};
    }
    // Needs a loaded inventory with at least one app, so a refresh must have ended before the
    // call.
    AppInventoryKey listedKey() const { return model->appInventory()->apps.at(0).id(); }
};

TEST(AppModelApps, KeysOfAnEarlierInventoryAreRefused) {
    Apps a;
    a.engine->holding = true;
    a.model->refreshApps();
    // The second refresh starts nothing while the first is under way, hence the single engine call
    // counted below.
    a.model->refreshApps();
    a.world.run();
    EXPECT_TRUE(a.model->loadingApps());
    // While the inventory loads, no action runs.
    int ran = 0;
    a.model->withCurrentApp(AppInventoryKey{}, [&] { ++ran; });
    EXPECT_EQ(a.model->errorMessage(), "This app changed. Check again.");
    a.engine->release();
    a.world.run();
    a.engine->holding = false;
    EXPECT_EQ(a.engine->count("installedApps:refreshing"), 1u);
    EXPECT_FALSE(a.model->loadingApps());
    const AppInventoryKey first = a.listedKey();

    a.model->setErrorMessage(std::nullopt);
    a.model->withCurrentApp(first, [&] { ++ran; });
    a.world.run();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(a.model->errorMessage());

    a.model->refreshApps();
    a.world.run();
    // Nothing on disk changed, yet the key no longer fits: a key belongs to the inventory it was
    // read from, and every reload here hands out another one.
    a.model->withCurrentApp(first, [&] { ++ran; });
    a.world.run();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(a.model->errorMessage(), "This app changed. Check again.");
    a.model->setErrorMessage(std::nullopt);
    a.model->withCurrentApp(a.listedKey(), [&] { ++ran; });
    a.world.run();
    EXPECT_EQ(ran, 2);
}

TEST(AppModelApps, ReviewOfAChangedAppRereadsTheAppsBeforeBusyEnds) {
    Apps a;
    std::optional<std::optional<AppTrashReview>> answered;
    // A busy model answers a review with an empty result, shows no error and leaves the engine
    // alone.
    a.model->setBusy(true);
    a.model->reviewApp(a.engine->apps.apps[0], [&](std::optional<AppTrashReview> r) { answered = r; });
    a.world.run();
    ASSERT_TRUE(answered);
    EXPECT_FALSE(*answered);
    EXPECT_FALSE(a.model->errorMessage());
    EXPECT_EQ(a.engine->count("reviewApp"), 0u);

    a.model->setBusy(false);
    answered.reset();
    bool busyAtReread = false;
    // Notes busy at the moment the inventory changes. A check after the run would come too late,
    // as busy is off again by then.
    QObject::connect(a.model.get(), &AppModel::appInventoryChanged, [&] { busyAtReread = a.model->busy(); });
    a.model->reviewApp(a.engine->apps.apps[0], [&](std::optional<AppTrashReview> r) { answered = r; });
    a.world.run();
    ASSERT_TRUE(answered);
    EXPECT_FALSE(*answered);
    EXPECT_EQ(a.model->errorMessage(), "This app changed. Check again.");
    EXPECT_TRUE(busyAtReread);
    EXPECT_FALSE(a.model->busy());
}

TEST(AppModelApps, AReportIsPublishedOnlyWhenThePackageSettingHeld) {
    Apps a;
    a.model->checkAvailableUpdates();
    a.world.run();
    EXPECT_EQ(a.engine->count("checkUpdates"), 1u); // absent counts as without packages
    ASSERT_TRUE(a.model->updateReport());
    const UpdateReport first = *a.model->updateReport();

    a.engine->holding = true;
    a.model->checkAvailableUpdates();
    a.model->checkAvailableUpdates();
    a.world.run();
    // The setting changes while the check is held, so the report that arrives later was made under
    // the other setting and is not published.
    a.model->updateSettings([](BWSettings& s) { s.setCheckHomebrewAndNpm(true); });
    // Sets a known report to compare with once the held check has ended.
    a.model->setUpdateReport(first);
    // A released check may go on to another engine call that is held in turn, so this repeats
    // until none is left.
    while (a.engine->held()) {
        a.engine->release();
        a.world.run();
    }
    // One check came from the start of the test and one from the pair above, where the second call
    // joined the check already running.
    EXPECT_EQ(a.engine->count("checkUpdates"), 2u);
    EXPECT_EQ(a.engine->count("storeUpdates"), 2u);
    EXPECT_EQ(a.model->updateReport(), first);
    EXPECT_FALSE(a.model->checkingUpdates());
}

TEST(AppModelApps, PreviewNeverActs) {
    test::ModelWorld world;
    auto model = std::make_unique<AppModel>(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(),
                                            nullptr, world.executor());
    int ran = 0;
    // No inventory was loaded, so no key can be current and the action is refused.
    model->withCurrentApp(AppInventoryKey{}, [&] { ++ran; });
    // Over the preview engine these three requests end without loading anything, so the
    // inventories and the report stay empty.
    model->refreshApps();
    model->refreshLaunchInventory();
    model->checkAvailableUpdates();
    world.run();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(model->errorMessage(), "This app changed. Check again.");
    EXPECT_FALSE(model->appInventory() || model->launchInventory() || model->updateReport());
}

TEST(AppModelApps, AMoveToTheTrashRefreshesDataThenAppsThenEndsBusy) {
    Apps a;
    AppTrashReview review;
    review.item.name = "Tool.app";
    std::vector<std::string> order;
    // Each publication of the inventory adds an entry with the busy state of that moment. The
    // single entry expected below proves one reload, made before busy ended.
    QObject::connect(a.model.get(), &AppModel::appInventoryChanged,
                     [&] { order.push_back(a.model->busy() ? "apps while busy" : "apps"); });
    bool done = false;
    a.model->trashApp(review, [&] { done = true; });
    ASSERT_TRUE(a.world.runUntil([&] { return done; }));
    EXPECT_FALSE(a.model->busy());
    EXPECT_TRUE(a.model->appTrashMoved());
    EXPECT_EQ(a.model->notice(),
              "Moved Tool.app to Trash. Moving to Trash on the same disk frees no space until you empty the Trash.");
    EXPECT_EQ(order, (std::vector<std::string>{"apps while busy"}));
    // The data were read again before the applications.
    const auto& calls = a.engine->calls;
    auto data = std::find(calls.begin(), calls.end(), "diskStatus");
    auto apps = std::find(calls.begin(), calls.end(), "installedApps:refreshing");
    // A missing diskStatus would leave data at the end and fail this comparison. A missing
    // installedApps would pass it, so that one is checked against the end separately.
    EXPECT_LT(data, apps);
    EXPECT_NE(apps, calls.end());
}

} // namespace
} // namespace bw
