// The approval panel drawn dark, and its item rows with long and heavily
// marked names.

#include "ui/ApprovalView.hpp"

#include "CleanupPanelSamples.hpp"
#include "LongText.hpp"
#include "OutsideNames.hpp"
#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
#include "support/HandTimer.hpp"
#include "ui/ApplicationLook.hpp"
#include "ui/ApprovalPanel.hpp"
#include "ui/CleanupItems.hpp"
#include "ui/CleanupPanelsPresenter.hpp"

#include <QApplication>
#include <QListView>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::backupAgo;
using test::panelNow;
using test::panelPlan;

// The approval view of `plan` in the panel, shown at the panel's width and `height`.
ApprovalView* showPlan(ApprovalPanel& panel, const Plan& plan, int height) {
    auto* view = new ApprovalView(
        {plan, false, {}, backupAgo(3600), panelNow, false}, panel.state(), [] {}, [] {});
    panel.setContent(view);
    panel.resize(ApprovalPanel::width, height);
    panel.show();
    QCoreApplication::processEvents();
    return view;
}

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

// A 200-character name wraps anew as the panel narrows: at every width the
// row is laid out at that width and its path lies under the name's last
// line, not over it. Once with a single row and once with a list that
// scrolls.
TEST(ApprovalView, PathStaysUnderAWrappedNameAtEveryWidth) {
    test::WidgetTestApp app;
    test::HandTimer::Clock clock;
    constexpr int rowPadding = 8;
    for (int items : {1, 12}) {
        ApprovalPanel panel(std::make_unique<test::HandTimer>(clock));
        Plan plan = panelPlan(items);
        plan.items[0].name = test::unbrokenName(200);
        plan.items[0].displayPath = test::unbrokenPath("/home/tester/Downloads", 200);
        auto* view = showPlan(panel, plan, 700);
        const auto* rows = view->findChild<CleanupItems*>();
        ASSERT_NE(rows, nullptr);
        const QModelIndex first = rows->list()->model()->index(0, 0);
        for (int width = ApprovalPanel::width; width >= ApprovalPanel::minimumContentSize.width(); width -= 4) {
            panel.resize(width, 700);
            QCoreApplication::processEvents();
            const QRect row = rows->list()->visualRect(first);
            const QWidget* path = rows->list()->indexWidget(first);
            ASSERT_NE(path, nullptr);
            EXPECT_EQ(row.width(), rows->list()->viewport()->width()) << items << " items at " << width;
            EXPECT_EQ(row.height(), rows->rowHeight(0)) << items << " items at " << width;
            EXPECT_NEAR(path->geometry().bottom(), row.bottom() - rowPadding, 1) << items << " items at " << width;
        }
    }
}

// 120 marks stacked on one letter of a row's name stay on that line: the
// panel above the row looks as it does with the bare letter.
TEST(ApprovalView, MarksStackedOnALetterPaintNothingAboveItsRow) {
    test::WidgetTestApp app;
    test::HandTimer::Clock clock;
    std::string stacked = "a";
    for (int i = 0; i < 120; ++i) stacked += "\u0301";
    constexpr int marked = 7;
    int rowTop = 0;
    auto drawn = [&](const std::string& letter) {
        ApprovalPanel panel(std::make_unique<test::HandTimer>(clock));
        Plan plan = panelPlan(9);
        plan.items[marked].name = "M" + letter + "rk";
        auto* view = showPlan(panel, plan, 850);
        const QListView* list = view->findChild<CleanupItems*>()->list();
        rowTop = list->viewport()->mapTo(&panel, list->visualRect(list->model()->index(marked, 0)).topLeft()).y();
        return panel.grab().toImage();
    };
    const QImage bare = drawn("a");
    const QImage marks = drawn(stacked);
    ASSERT_EQ(bare.size(), marks.size());
    ASSERT_GT(rowTop, 300);
    int changed = 0;
    for (int y = 0; y < rowTop; ++y)
        for (int x = 0; x < bare.width(); ++x) changed += bare.pixel(x, y) != marks.pixel(x, y);
    EXPECT_EQ(changed, 0);
}

} // namespace
} // namespace bw
