/*
 * Builds a panel with only a title, an empty body and one button, then adds a kicker and a button
 * caption to the same panel. The first half fixes the positions without the optional texts, the
 * second shows that setting them later makes them visible and pushes the title below the kicker.
 */
#include "ui/PanelLayout.hpp"

#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/ModelWorld.hpp"
#include "ui/ActionButton.hpp"
#include "ui/CleanupItems.hpp"
#include "ui/PageHeader.hpp"
#include "ui/ScanButton.hpp"
#include "ui/Spinner.hpp"
#include "ui/TextStyles.hpp"

#include <QAccessible>
#include <QListView>

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(PanelLayout, ShowsKickerAndCaptionOnlyWhenGivenWithTheButtonsAtTheTrailingEdge) {
    test::WidgetTestApp app;
    auto* button = new ActionButton(QStringLiteral("Done"), true);
    PanelLayout panel({QStringLiteral("Moved to Trash")}, new QWidget, {button});
    panel.setFixedWidth(600);
    panel.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.kicker()->isVisible());
    EXPECT_FALSE(panel.buttonCaption()->isVisible());
    // With the panel fixed at 600, the button's last pixel is one less than 600 minus the padding.
    EXPECT_EQ(button->geometry().right(), 600 - PanelLayout::padding - 1);
    EXPECT_EQ(panel.title()->y(), PanelLayout::padding);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(panel.title())->role(), QAccessible::Heading);

    panel.setKicker(QStringLiteral("2 of 3"));
    panel.setButtonCaption(QStringLiteral("Read the list first."));
    // The new texts move the title only once the pending layout events have run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.kicker()->isVisible());
    EXPECT_EQ(panel.kicker()->text(), QStringLiteral("2 of 3"));
    EXPECT_TRUE(panel.buttonCaption()->isVisible());
    EXPECT_GT(panel.title()->y(), panel.kicker()->y());
}

} // namespace
} // namespace bw
