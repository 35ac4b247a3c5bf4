/*
 * Shows a header off the usual event path and checks how its title, optional subtitle and trailing
 * button are laid out and announced. The same checks run once without a subtitle and once with
 * one, so neither form may shift the button.
 */
#include "ui/PageHeader.hpp"

#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/ModelWorld.hpp"
#include "ui/ActionButton.hpp"
#include "ui/CleanupItems.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ScanButton.hpp"
#include "ui/Spinner.hpp"
#include "ui/TextStyles.hpp"

#include <QAccessible>
#include <QListView>

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(PageHeader, TitleIsAHeadingAndTheTrailingContentKeepsToTheRightEdge) {
    test::WidgetTestApp app;
    for (const auto& subtitle : {std::optional<QString>(), std::optional<QString>(QStringLiteral("Under the title"))}) {
        auto* trailing = new ActionButton(QStringLiteral("Scan"), true);
        PageHeader header(QStringLiteral("Fixes"), subtitle, trailing);
        header.resize(600, header.sizeHint().height());
        header.show();
        QCoreApplication::processEvents();
        QAccessibleInterface* title = QAccessible::queryAccessibleInterface(header.title());
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->role(), QAccessible::Heading);
        EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Fixes"));
        EXPECT_EQ(header.subtitle() != nullptr, subtitle.has_value());
        // QRect::right() is x + width - 1, so a button flush with the edge of a 600 pixel header
        // ends at 599.
        EXPECT_EQ(trailing->geometry().right(), header.width() - 1);
        // The gap starts where the title's text ends by its size hint.
        EXPECT_GE(trailing->x() - (header.title()->x() + header.title()->sizeHint().width()), PageHeader::minimumGap);
    }
}

} // namespace
} // namespace bw
