/*
 * Checks that VersionLabels keeps two labels on one line at its natural width and stacks them,
 * with a height to match, once it is one pixel narrower.
 */
#include "../app/ModelWorld.hpp"
#include "../app/ScriptedEngine.hpp"
#include "RecordingDesktopActions.hpp"
#include "ServiceFakes.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/TextStyles.hpp"
#include "ui/UpdateInventoryView.hpp"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(VersionLabels, StandSideBySideWhenTheyFitElseInAColumn) {
    test::WidgetTestApp app;
    VersionLabels labels({QStringLiteral("Installed 8.12.46"), QStringLiteral("Available 8.12.47")});
    // This width is the exact boundary: the row fits at natural and becomes a column at natural -
    // 1.
    const int natural = labels.sizeHint().width();
    const int line = labels.sizeHint().height();
    EXPECT_TRUE(labels.fitsInRow(natural));
    EXPECT_FALSE(labels.fitsInRow(natural - 1));
    EXPECT_EQ(labels.heightForWidth(natural), line);
    // Two lines and the gap between them, with one pixel of slack for rounding. The same slack
    // applies to the row spacing below.
    EXPECT_GE(labels.heightForWidth(natural - 1), 2 * line + VersionLabels::columnSpacing - 1);
    labels.resize(natural - 1, labels.heightForWidth(natural - 1));
    const QList<QRectF> rects = labels.labelRects();
    ASSERT_EQ(rects.size(), 2);
    EXPECT_EQ(rects[0].left(), rects[1].left());
    EXPECT_GT(rects[1].top(), rects[0].bottom());
    labels.resize(natural + 50, line);
    EXPECT_GE(labels.labelRects()[1].left(), labels.labelRects()[0].right() + VersionLabels::rowSpacing - 1);
}

} // namespace
} // namespace bw
