#include "ui/Hatch.hpp"

#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/ClassBadge.hpp"
#include "ui/TextStyles.hpp"
#include "ui/ThemeText.hpp"

#include <QAccessible>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <vector>

namespace bw {
namespace {

TEST(Hatch, LinesStartOneHeightLeftAndStepFiveAlongTheWidth) {
    const std::vector<QLineF> lines = hatchLines(QRectF(20, 30, 5, 10));
    std::vector<double> starts;
    for (const QLineF& l : lines) {
        starts.push_back(l.p1().x() - 20);
        EXPECT_EQ(l.p1().y(), 40); // from the bottom…
        EXPECT_EQ(l.p2().y(), 30); // …up to the top at 45 degrees
        EXPECT_EQ(l.p2().x() - l.p1().x(), 10);
    }
    EXPECT_EQ(starts, (std::vector<double>{-10, -5, 0, 5}));
    // No height: zero-length segments every 5 that show nothing.
    const std::vector<QLineF> flat = hatchLines(QRectF(0, 0, 12, 0));
    ASSERT_EQ(flat.size(), 3u);
    for (const QLineF& l : flat) EXPECT_EQ(l.length(), 0);
}

} // namespace
} // namespace bw
