/*
 * Walks through the onboarding twice: as a sheet over the fixture's model, driven by the Return
 * key, and as a bare view over a preview model. step() names a fixed page, while the kicker counts
 * the pages in use, so without the Full Disk Access page step() goes from 0 to 2 and the kicker
 * starts at "Step 1 of 2".
 */
#include "ui/OnboardingView.hpp"

#include "SettingsFixture.hpp"
#include "app/AppModel.hpp"
#include "model/AppInfo.hpp"
#include "support/TempDir.hpp"
#include "ui/AboutPanel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ApprovalNotificationsButton.hpp"
#include "ui/FullDiskAccessButton.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/SettingsRules.hpp"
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

using test::SettingsFixture;

TEST(OnboardingView, LiveStepsReturnAndTheOnboardedFlag) {
    SettingsFixture f;
    Sheet* sheet = OnboardingView::sheet(nullptr, *f.model, f.desktop);
    auto* view = qobject_cast<OnboardingView*>(sheet->panel());
    ASSERT_NE(view, nullptr);
    sheet->show();
    EXPECT_EQ(view->panel()->width(), OnboardingView::width);
    EXPECT_EQ(view->step(), 0);
    EXPECT_FALSE(view->backButton()->isVisible());
    EXPECT_EQ(view->panel()->kicker()->text(), QStringLiteral("Step 1 of 2"));
    auto pressReturn = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // The key goes to the sheet and not to a button, so the sheet has to pass it on to the
        // step's main action.
        QCoreApplication::sendEvent(sheet, &press);
    };
    pressReturn();
    EXPECT_EQ(view->step(), 2); // no Full Disk Access step here
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Scan this computer"));
    view->back();
    EXPECT_EQ(view->step(), 0);
    // The first Return leads from step 0 to 2 again, the second completes the onboarding and
    // leaves the step at 2.
    pressReturn();
    pressReturn();
    EXPECT_TRUE(f.model->didOnboard());
    EXPECT_EQ(view->step(), 2);
    // The store must hold the flag as well, as the text "true".
    EXPECT_EQ(f.store->value(AppModel::onboardedKey).value(), std::optional<std::string>("true"));
    sheet->finish();
    // The sheet was made without a parent, so the test deletes it.
    delete sheet;

    // Preview data and renders keep the three steps, the permission reading "Not turned on".
    std::unique_ptr<AppModel> preview = AppModel::forRender(f.world.executor());
    OnboardingView previewView(*preview, f.desktop, 0);
    previewView.show();
    previewView.primary();
    QCoreApplication::processEvents();
    EXPECT_EQ(previewView.step(), 1);
    auto* access = previewView.findChild<FullDiskAccessButton*>();
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->status(), std::optional<std::string>("Not turned on"));
    EXPECT_EQ(previewView.panel()->kicker()->text(), QStringLiteral("Step 2 of 3"));
}

} // namespace
} // namespace bw
