// The approval panel drawn dark.

#include "ui/ApprovalView.hpp"

#include "CleanupPanelSamples.hpp"
#include "WidgetTestApp.hpp"
#include "support/HandTimer.hpp"
#include "ui/ApplicationLook.hpp"
#include "ui/ApprovalPanel.hpp"
#include "ui/CleanupPanelsPresenter.hpp"

#include <QApplication>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::backupAgo;
using test::panelNow;
using test::panelPlan;

// The approval panel in the dark appearance: the theme's dark background and
// light text, never black text on it.
TEST(ApprovalView, DrawnInTheDarkPalette) {
    test::WidgetTestApp app;
    ApplicationLook::apply(Appearance::dark);
    test::HandTimer::Clock clock;
    ApprovalPanel panel(std::make_unique<test::HandTimer>(clock));
    panel.setAppearance(Appearance::dark);
    Plan plan = panelPlan(3);
    plan.requestedBy = "codex";
    panel.setContent(new ApprovalView(
        {plan, false, {}, backupAgo(3600), panelNow, false}, panel.state(), [] {}, [] {}));
    panel.resize(720, 600);
    panel.show();
    QCoreApplication::processEvents();
    const QImage image = panel.grab().toImage();
    EXPECT_TRUE(test::near(test::pixel(image, 5, 5), Theme::asphalt, 2))
        << test::pixel(image, 5, 5).name().toStdString();
    int light = 0, black = 0;
    // The title band: heading and header lines.
    for (int y = 20; y < 160; ++y)
        for (int x = 24; x < 500; ++x) {
            const QColor c = test::pixel(image, x, y);
            light += c.lightness() > 200;
            black += c.lightness() < 10;
        }
    EXPECT_GT(light, 50);
    EXPECT_EQ(black, 0);
}

} // namespace
} // namespace bw
