// The Overview over a preview model: its one operation and the dimmed cards.

#include "ui/OverviewView.hpp"

#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/ModelWorld.hpp"
#include "ui/ActionButton.hpp"
#include "ui/BackupCard.hpp"
#include "ui/FittedText.hpp"
#include "ui/RenderStates.hpp"
#include "ui/ScreenPage.hpp"
#include "ui/ThemeText.hpp"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Uses isVisibleTo(), which asks whether a widget would show if `root` did, so the answer does not
// depend on the root itself being on screen.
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
    // Lets show() lay the view out without opening a window.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    // Clicks every visible button with this text, so a count of exactly 1 also shows that there is
    // just one.
    for (ActionButton* button : visibleChildren<ActionButton>(view))
        if (button->text() == QStringLiteral("Choose what to clean up")) button->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(visibleChildren<BackupCard>(view).size(), 1u);
    // Counts the widgets whose opacity effect equals Theme::staleOpacity exactly; each match adds
    // 1. Widgets without an effect are passed over.
    auto dimmed = [&] {
        int n = 0;
        for (QWidget* w : visibleChildren<QWidget>(view))
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()))
                n += effect->opacity() == Theme::staleOpacity;
        return n;
    };
    EXPECT_EQ(dimmed(), 0);
    RenderStates::stale(*model);
    // Runs the queued work, so the view has taken in the model's change before the cards are
    // counted.
    world.run();
    // Volume, facts, largest spots and the home map.
    EXPECT_EQ(dimmed(), 4);
    // Without disk status: header, waiting card, backup card, no-scan card.
    model->installScans({});
    model->setDisk(std::nullopt);
    world.run();
    EXPECT_TRUE(view.presentation().waiting);
    // The cards of the scanned form must have left the column, not merely be hidden.
    EXPECT_EQ(view.page()->column()->count(), 4);
}

} // namespace
} // namespace bw
