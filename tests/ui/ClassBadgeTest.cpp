/*
 * Checks what assistive technology is told about a badge, by querying its accessible interface
 * directly; the badge is never shown.
 */
#include "ui/ClassBadge.hpp"

#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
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

TEST(ClassBadge, IsOneElementNamedByTheClassName) {
    test::WidgetTestApp app;
    ClassBadge badge(SpotClass::review);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&badge);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), Display::spotClass(SpotClass::review));
    // A child here would let a screen reader meet the badge's parts as separate elements.
    EXPECT_EQ(a->childCount(), 0);
}

} // namespace
} // namespace bw
