// The cleanup item list: every row by name, scrolling only past the row limit.

#include "ui/CleanupItems.hpp"

#include "CleanupItemSamples.hpp"
#include "WidgetTestApp.hpp"
#include "app/Display.hpp"

#include <QAccessible>
#include <QListView>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::listItem;
using test::listPlan;

TEST(CleanupItems, ListsEveryRowByNameAndScrollsOnlyPastTheLimit) {
    test::WidgetTestApp app;
    CleanupItems five(listPlan(5), std::nullopt, std::nullopt, 5, false);
    five.setFixedWidth(552);
    five.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(five.hint(), nullptr);
    EXPECT_EQ(five.list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    int rows = 0;
    for (std::size_t i = 0; i < 5; ++i) rows += five.rowHeight(i);
    EXPECT_EQ(five.list()->height(), rows);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(five.list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(five.list()->model()->index(2, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Item 3, ") + QString::fromStdString(Display::size(listItem(3).size, false)));

    CleanupItems six(listPlan(6), std::nullopt, std::nullopt, 5, false);
    six.setFixedWidth(552);
    six.show();
    QCoreApplication::processEvents();
    ASSERT_NE(six.hint(), nullptr);
    EXPECT_EQ(six.hint()->accessibleName(), QStringLiteral("Scroll to review all 6 items"));
    EXPECT_GE(six.list()->height(), 260);
    EXPECT_LE(six.list()->height(), 320);
}

} // namespace
} // namespace bw
