/*
 * Checks the Homebrew and npm checkbox against the settings in both directions: a click must reach
 * the stored defaults, and a change made through the model must reach the box. The first test
 * builds each model over the same file, so a value passes from step to step through that file
 * alone. The second has a single model without a defaults store.
 */
#include "ui/PackageUpdatesSetting.hpp"

#include "../app/ModelWorld.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/PreviewFleetModel.hpp"
#include "model/FileUserDefaults.hpp"
#include "preview/PreviewEngine.hpp"
#include "support/TempDir.hpp"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace bw {
namespace {

using World = test::BasicModelWorld<test::WidgetTestApp>;

TEST(PackageUpdatesSetting, WritesTrueOrFalseThatTheNextModelReadsAndStartsNoCheck) {
    World world;
    test::TempDir tmp;
    const std::string path = tmp / "config/defaults.json";
    // Makes a separate model over the same path at each call, so nothing held in memory can pass
    // for a stored value.
    auto overFile = [&] {
        return std::make_unique<AppModel>(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(),
                                          std::make_shared<FileUserDefaults>(path), world.executor());
    };
    struct Step {
        bool click;                 // click the box, else leave it
        std::optional<bool> before; // stored when the step starts
        std::optional<bool> after;  // stored when it ends
    };
    // Fresh settings read as off; each click stores its value, never absent.
    for (const Step& step :
         {Step{false, std::nullopt, std::nullopt}, Step{true, std::nullopt, true}, Step{true, true, false}}) {
        auto model = overFile();
        PackageUpdatesSetting setting(*model);
        EXPECT_EQ(model->settings().checkHomebrewAndNpm(), step.before);
        // An absent value compares unequal to true, so it leaves the box unchecked just as false
        // does.
        EXPECT_EQ(setting.toggle()->isChecked(), step.before == true);
        if (step.click) setting.toggle()->click();
        // Runs the queued work first, so that an update check started by the click would show in
        // the two expectations below.
        world.run();
        EXPECT_FALSE(model->updateReport());
        EXPECT_FALSE(model->checkingUpdates());
        const auto reread = overFile();
        EXPECT_EQ(reread->settings().checkHomebrewAndNpm(), step.after);
        EXPECT_EQ(PackageUpdatesSetting::isOn(*reread), step.after == true);
    }
}

TEST(PackageUpdatesSetting, FollowsASettingChangedElsewhere) {
    World world;
    AppModel model(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
    PackageUpdatesSetting setting(model);
    EXPECT_EQ(setting.toggle()->text(), QStringLiteral("Check Homebrew and npm"));
    // Goes through the model and not the box, which has to follow by itself.
    PackageUpdatesSetting::setOn(model, true);
    EXPECT_TRUE(setting.toggle()->isChecked());
    EXPECT_EQ(model.settings().checkHomebrewAndNpm(), std::optional<bool>(true));
}

} // namespace
} // namespace bw
