/*
 * Pins the pure rules behind the settings window by calling them with plain values, with no window
 * or model built. The backup alert is followed from its unset state to an explicit choice, and the
 * remaining checks cover the step label, the command-line link's message and the handling of
 * numbers that are not finite.
 */
#include "ui/SettingsRules.hpp"

#include "SettingsFixture.hpp"
#include "app/AppModel.hpp"
#include "model/AppInfo.hpp"
#include "support/TempDir.hpp"
#include "ui/AboutPanel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ApprovalNotificationsButton.hpp"
#include "ui/FullDiskAccessButton.hpp"
#include "ui/OnboardingView.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/SettingsView.hpp"
#include "ui/Sheet.hpp"
#include "ui/TextStyles.hpp"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace bw {
namespace {

TEST(SettingsRules, BackupToggleKickerAndCliIssues) {
    BWSettings settings;
    BackupStatus backup;
    EXPECT_FALSE(SettingsRules::backupAlertShown(settings, backup));
    backup.configured = true;
    EXPECT_TRUE(SettingsRules::backupAlertShown(settings, backup));
    // Until this call the alert follows `backup.configured`; an explicit false wins although a
    // backup is configured.
    settings.setBackupAlertEnabled(false);
    EXPECT_FALSE(SettingsRules::backupAlertShown(settings, backup));
    // The same step 2 is third of three in one list and second of two in the other, so the label
    // follows the position in the list, not the argument plus one.
    EXPECT_EQ(SettingsRules::onboardingKicker(SettingsRules::onboardingSteps(false), 2), "Step 3 of 3");
    EXPECT_EQ(SettingsRules::onboardingKicker(SettingsRules::onboardingSteps(true), 2), "Step 2 of 2");
    EXPECT_EQ(SettingsRules::cliIssue(MacActions::CLIState::otherCopy("../other/brimwell")),
              "~/.local/bin/brimwell points to another copy: ../other/brimwell. Remove that link, then install again.");
    EXPECT_FALSE(SettingsRules::cliIssue(MacActions::CLIState::installed()));
    // Even positive infinity gives the lower bound, not 8760. NaN compares false with everything,
    // so an ordinary clamp would pass it through.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(SettingsRules::clamped(v, 0.1, 8760), 0.1);
}

} // namespace
} // namespace bw
