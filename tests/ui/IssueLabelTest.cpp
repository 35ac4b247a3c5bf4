/*
 * Asks Qt's accessibility interface for an IssueLabel and checks that it offers the whole message
 * as its name, with the static text role. The application object comes first because Qt needs one
 * before any widget.
 */
#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/ClassBadge.hpp"
#include "ui/Hatch.hpp"
#include "ui/TextStyles.hpp"
#include "ui/ThemeText.hpp"

#include <QAccessible>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <vector>

namespace bw {
namespace {

TEST(IssueLabel, IsOneElementNamedByItsMessage) {
    test::WidgetTestApp app;
    IssueLabel issue(QStringLiteral("Full Disk Access is off."), true);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&issue);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Full Disk Access is off."));
    EXPECT_EQ(a->role(), QAccessible::StaticText);
}

} // namespace
} // namespace bw
