// Big figures keep one line by shrinking, then cutting.

#include "ui/FittedText.hpp"

#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/ModelWorld.hpp"
#include "ui/ActionButton.hpp"
#include "ui/BackupCard.hpp"
#include "ui/OverviewView.hpp"
#include "ui/RenderStates.hpp"
#include "ui/ScreenPage.hpp"
#include "ui/ThemeText.hpp"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(FittedText, ShrinksToItsLeastSizeThenCuts) {
    test::WidgetTestApp app;
    const TextFont font(Theme::heading(55), true);
    const QString figure = QStringLiteral("1,234.5 GB");
    const double full = ThemeText::width(font, figure);
    EXPECT_EQ(FittedText::fit(font, figure, 0.68, full + 1).scale, 1.0);
    // The third argument is the least scale. At 80% of the full width a scale above 0.68 is
    // enough, so the figure shrinks and keeps all its characters.
    const FittedText::Fit shrunk = FittedText::fit(font, figure, 0.68, full * 0.8);
    EXPECT_LT(shrunk.scale, 1.0);
    EXPECT_GE(shrunk.scale, 0.68);
    EXPECT_EQ(shrunk.shown, figure);
    // At 40% even the least scale is too wide: 0.68 of the full width does not go into 0.40. The
    // scale stops there and the text gives way, ending in three dots on a single line.
    const FittedText::Fit cut = FittedText::fit(font, figure, 0.68, full * 0.4);
    EXPECT_NEAR(cut.scale, 0.68, 0.02);
    EXPECT_TRUE(cut.shown.endsWith(QStringLiteral("...")));
    EXPECT_FALSE(cut.shown.contains(QLatin1Char('\n')));
}

} // namespace
} // namespace bw
