// The backup card over a model.

#include "ui/BackupCard.hpp"

#include "BackupStatuses.hpp"
#include "RecordingDesktopActions.hpp"
#include "SettingsFixture.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/ModelWorld.hpp"
#include "ui/ActionButton.hpp"
#include "ui/TextStyles.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::backupStatusOf;

TEST(BackupCard, DrawsTheOverdueAgeInRedUntilARecentBackup) {
    test::BasicModelWorld<test::WidgetTestApp> world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    test::RecordingDesktopActions desktop;
    model->updateSettings([](BWSettings& s) { s.setBackupAlertDays(7); });
    BackupStatus overdue = backupStatusOf(model->now().adding(-7 * 86'400.0 - 1), true, false);
    model->setBackup(overdue);
    BackupCard card(*model, desktop);
    EXPECT_EQ(card.status()->style().color.light, Theme::alertRed);
    ASSERT_NE(card.settingsButton(), nullptr);
    EXPECT_EQ(card.startButton(), nullptr);
    // Preview data: the button is drawn but does nothing.
    EXPECT_FALSE(card.settingsButton()->isEnabled());
    overdue.lastBackup = model->now().adding(-86'400.0);
    model->setBackup(overdue);
    world.run();
    EXPECT_EQ(card.status()->style().color.light, Theme::primary.light);
}

// On a live machine "Open Backups" is offered only where the backup tool can
// be opened, and it opens the tool.
TEST(BackupCard, OpenBackupsOnlyWhereTheToolCanBeOpened) {
    test::SettingsFixture f;
    f.model->setBackup(backupStatusOf(std::nullopt, false, std::nullopt));
    f.model->setFacilities(Facilities{{Facility::backupTool}});
    BackupCard card(*f.model, f.desktop);
    EXPECT_EQ(card.presentation().status, "No backup set up");
    EXPECT_EQ(card.settingsButton(), nullptr);
    f.model->setFacilities(Facilities{{Facility::backupTool, Facility::backupWindow}});
    ASSERT_NE(card.settingsButton(), nullptr);
    ASSERT_TRUE(card.settingsButton()->isEnabled());
    card.settingsButton()->click();
    EXPECT_EQ(f.desktop.calls, std::vector<std::string>{"openTimeMachineSettings"});
}

} // namespace
} // namespace bw
