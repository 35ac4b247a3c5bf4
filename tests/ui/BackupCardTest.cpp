// The backup card over a model.

#include "ui/BackupCard.hpp"

#include "BackupStatuses.hpp"
#include "RecordingDesktopActions.hpp"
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

} // namespace
} // namespace bw
