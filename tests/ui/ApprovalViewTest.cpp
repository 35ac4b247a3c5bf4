// The approval panel drawn dark.

#include "ui/ApprovalView.hpp"

#include "CleanupPanelSamples.hpp"
#include "OutsideNames.hpp"
#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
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

// An agent whose name holds line breaks or format characters: "Requested
// by" shows them as marks, in order, and keeps every letter.
TEST(ApprovalView, AgentNameFromOutsideShowsAsMarks) {
    test::WidgetTestApp app;
    test::HandTimer::Clock clock;
    ApprovalPanel panel(std::make_unique<test::HandTimer>(clock));
    for (const std::string& name : test::outsideNames()) {
        Plan plan = panelPlan(1);
        plan.requestedBy = name;
        auto* view = new ApprovalView(
            {plan, false, {}, backupAgo(3600), panelNow, false}, panel.state(), [] {}, [] {});
        panel.setContent(view);
        const QStringList drawn = test::drawnTextsIn(view);
        EXPECT_TRUE(drawn.contains(QString::fromStdString("Requested by " + Display::visible(name) + "."))) << name;
        for (const QString& text : drawn) EXPECT_FALSE(test::breaksOrReorders(text)) << text.toStdString();
    }
}

} // namespace
} // namespace bw
