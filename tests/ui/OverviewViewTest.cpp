// The Overview over a preview model: its one operation, the dimmed cards,
// and big figures that keep one line by shrinking, then cutting.

#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"

#include "app/AppModel.hpp"
#include "app/ModelWorld.hpp"
#include "ui/ActionButton.hpp"
#include "ui/BackupCard.hpp"
#include "ui/FittedText.hpp"
#include "ui/OverviewView.hpp"
#include "ui/RenderStates.hpp"
#include "ui/ScreenPage.hpp"
#include "ui/ThemeText.hpp"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace bw {
namespace {

template <class W>
std::vector<W*> visibleChildren(QWidget& root) {
    std::vector<W*> out;
    for (W* w : root.findChildren<W*>())
        if (w->isVisibleTo(&root)) out.push_back(w);
    return out;
}

TEST(OverviewView, ChooseWhatToCleanUpOpensReclaimAndStaleCardsDim) {
    test::BasicModelWorld<test::WidgetTestApp> world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    test::RecordingDesktopActions desktop;
    int opened = 0;
    OverviewView view(*model, AppActions{}, desktop, [&] { ++opened; });
    view.resize(929, 1510);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    for (ActionButton* button : visibleChildren<ActionButton>(view))
        if (button->text() == QStringLiteral("Choose what to clean up")) button->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(visibleChildren<BackupCard>(view).size(), 1u);
    auto dimmed = [&] {
        int n = 0;
        for (QWidget* w : visibleChildren<QWidget>(view))
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()))
                n += effect->opacity() == Theme::staleOpacity;
        return n;
    };
    EXPECT_EQ(dimmed(), 0);
    RenderStates::stale(*model);
    world.run();
    // Volume, facts, largest spots and the home map.
    EXPECT_EQ(dimmed(), 4);
    // Without disk status: header, waiting card, backup card, no-scan card.
    model->installScans({});
    model->setDisk(std::nullopt);
    world.run();
    EXPECT_TRUE(view.presentation().waiting);
    EXPECT_EQ(view.page()->column()->count(), 4);
}

TEST(FittedText, ShrinksToItsLeastSizeThenCuts) {
    test::WidgetTestApp app;
    const TextFont font(Theme::heading(55), true);
    const QString figure = QStringLiteral("1,234.5 GB");
    const double full = ThemeText::width(font, figure);
    EXPECT_EQ(FittedText::fit(font, figure, 0.68, full + 1).scale, 1.0);
    const FittedText::Fit shrunk = FittedText::fit(font, figure, 0.68, full * 0.8);
    EXPECT_LT(shrunk.scale, 1.0);
    EXPECT_GE(shrunk.scale, 0.68);
    EXPECT_EQ(shrunk.shown, figure);
    const FittedText::Fit cut = FittedText::fit(font, figure, 0.68, full * 0.4);
    EXPECT_NEAR(cut.scale, 0.68, 0.02);
    EXPECT_TRUE(cut.shown.endsWith(QStringLiteral("...")));
    EXPECT_FALSE(cut.shown.contains(QLatin1Char('\n')));
}

} // namespace
} // namespace bw
