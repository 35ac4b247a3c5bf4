// Names, paths, labels and commands of 1,000 characters without a blank
// never widen a screen: at the window's minimum size every screen's content
// stays inside its viewport and every button stays in sight.

#include "../app/ModelWorld.hpp"
#include "LongNamedMachine.hpp"
#include "LongText.hpp"
#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/AppNavigation.hpp"
#include "app/Updates.hpp"
#include "ui/AppRemovalReview.hpp"
#include "ui/Card.hpp"
#include "ui/FleetRow.hpp"
#include "ui/InstalledAppsPresenter.hpp"
#include "ui/InstalledAppsView.hpp"
#include "ui/MainWindow.hpp"
#include "ui/PathText.hpp"
#include "ui/SettingsWindow.hpp"
#include "ui/TextStyles.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>

namespace bw {
namespace {

using World = test::BasicModelWorld<test::WidgetTestApp>;

QString shortName(const QWidget& widget) {
    QString name = widget.accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget); button && name.isEmpty())
        name = button->text();
    return name.isEmpty() ? QString::fromUtf8(widget.metaObject()->className()) : name.left(40);
}

// The card a widget is drawn in, unless a scroll area between them shows a
// part of it.
const Card* enclosingCard(const QWidget& widget) {
    for (const QWidget* up = widget.parentWidget(); up; up = up->parentWidget()) {
        if (const auto* card = dynamic_cast<const Card*>(up)) return card;
        if (qobject_cast<const QAbstractScrollArea*>(up)) return nullptr;
    }
    return nullptr;
}

// What the window's checker does not see: a text cut short inside its own
// widget, a label too narrow for its text, any text lower than its lines or
// one reaching out of its card, which cuts it off.
::testing::AssertionResult textsShowWhole(QWidget& screen) {
    QStringList faults;
    for (QWidget* shown : screen.findChildren<QWidget*>()) {
        if (!shown->isVisibleTo(&screen)) continue;
        if (auto* label = qobject_cast<QLabel*>(shown); label && label->minimumSizeHint().width() > label->width())
            faults << QStringLiteral("%1: %2 px wide of %3")
                          .arg(shortName(*label))
                          .arg(label->width())
                          .arg(label->minimumSizeHint().width());
        const bool text = qobject_cast<QLabel*>(shown) || dynamic_cast<StyledText*>(shown) ||
                          dynamic_cast<PathText*>(shown) || dynamic_cast<IssueLabel*>(shown);
        if (text && shown->height() < shown->heightForWidth(shown->width()))
            faults << QStringLiteral("%1: %2 px high of %3")
                          .arg(shortName(*shown))
                          .arg(shown->height())
                          .arg(shown->heightForWidth(shown->width()));
        if (text)
            if (const Card* card = enclosingCard(*shown)) {
                const QRect inCard(shown->mapTo(card, QPoint(0, 0)), shown->size());
                if (!card->rect().contains(inCard))
                    faults << QStringLiteral("%1: at %2,%3 %4x%5 in a card of %6x%7")
                                  .arg(shortName(*shown))
                                  .arg(inCard.x())
                                  .arg(inCard.y())
                                  .arg(inCard.width())
                                  .arg(inCard.height())
                                  .arg(card->width())
                                  .arg(card->height());
            }
    }
    if (faults.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.join(QLatin1Char('\n')).toStdString();
}

// The main window at its minimum size over the long-named sample machine.
struct LongNamedWindow {
    World world;
    std::unique_ptr<AppModel> model = AppModel::forRender(world.executor());
    AppNavigation navigation{AppScreen::overview};
    test::RecordingDesktopActions desktop;
    std::unique_ptr<MainWindow> window;

    LongNamedWindow() {
        world.run();
        model->setDidOnboard(true);
        test::fillLongNames(*model);
        window = std::make_unique<MainWindow>(*model, navigation, AppActions{}, false, &desktop);
    }
    // The screen shown in the window at its minimum size.
    QWidget& show(AppScreen screen) {
        navigation.setScreen(screen);
        world.run();
        EXPECT_TRUE(test::fitsWithin(*window, window->minimumSize())) << AppScreens::rawValue(screen);
        world.run();
        return *window->currentScreen();
    }
};

// The memory card's rows also show a failed quit under their buttons: the
// card is then higher than the window leaves it, and the page scrolls.
TEST(LongNames, WatchKeepsItsWidth) {
    LongNamedWindow w;
    AppModel::TextMap failures;
    for (const MemoryUser& user : MemoryUser::top(*w.model->watchSamples().rows()))
        failures[user.id()] = "This app could not be asked to quit.";
    w.model->setQuitFailures(failures);
    EXPECT_TRUE(textsShowWhole(w.show(AppScreen::watch)));
}

TEST(LongNames, FixesKeepsItsWidth) {
    LongNamedWindow w;
    EXPECT_TRUE(textsShowWhole(w.show(AppScreen::fixes)));
}

TEST(LongNames, AppsAndTheirRemovalReviewKeepTheirWidth) {
    LongNamedWindow w;
    auto* apps = dynamic_cast<InstalledAppsView*>(&w.show(AppScreen::apps));
    ASSERT_TRUE(apps);
    // The sample app with its leftovers, then the app with the long name.
    const int count = int(w.model->appInventory()->apps.size());
    for (int row : {0, count - 1}) {
        ASSERT_TRUE(apps->rowButton(row));
        apps->rowButton(row)->click();
        w.world.run();
        ASSERT_TRUE(apps->details());
        EXPECT_TRUE(test::fitsWithin(*w.window, w.window->minimumSize())) << row;
        EXPECT_TRUE(textsShowWhole(*apps)) << row;
    }

    AppRemovalReview review(*w.model, sampleAppReview(w.model->appInventory()->apps.back()), std::function<void()>(),
                            std::function<void()>());
    EXPECT_TRUE(test::fitsWithin(review, {AppRemovalReview::width, review.heightForWidth(AppRemovalReview::width)}));
    EXPECT_TRUE(textsShowWhole(review));
}

TEST(LongNames, UpdatesKeepsItsWidth) {
    LongNamedWindow w;
    EXPECT_TRUE(textsShowWhole(w.show(AppScreen::updates)));
}

TEST(LongNames, FleetKeepsItsWidth) {
    LongNamedWindow w;
    EXPECT_TRUE(textsShowWhole(w.show(AppScreen::fleet)));
}

// The command-line link as a test sets it; the commands are long.
class LongDesktop final : public DesktopActions {
public:
    MacActions::CLIState state = MacActions::CLIState::installed();
    MacActions::CLIState cliState() override { return state; }
    std::string pathFixCommand() override { return "echo 'export PATH' >> " + test::unbrokenPath(); }
    std::string mcpCommand() override { return "claude mcp add brimwell -- '" + test::unbrokenPath() + "' mcp"; }
    std::optional<std::string> choosePath(bool) override { return test::unbrokenPath("/home/tester/Chosen"); }
};

TEST(LongNames, EverySettingsTabKeepsItsWidth) {
    World world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    test::fillLongNames(*model);
    Updates updates{UpdateFeedSettings{}, false, {}};
    LongDesktop desktop;
    for (const bool otherCopy : {false, true}) {
        desktop.state =
            otherCopy ? MacActions::CLIState::otherCopy(test::unbrokenPath()) : MacActions::CLIState::installed();
        SettingsWindow window(SettingsInputs{*model, updates, desktop, false});
        for (SettingsTab tab : allSettingsTabs) {
            if (otherCopy && tab != SettingsTab::agents) continue;
            window.select(tab);
            world.run();
            const std::string where = std::string(settingsTabStem(tab)) + (otherCopy ? ", another copy" : "");
            EXPECT_TRUE(test::fitsWithin(window, window.sizeHint())) << where;
            EXPECT_EQ(window.view()->size(), SettingsWindow::contentSize) << where;
            EXPECT_TRUE(textsShowWhole(*window.view())) << where;
            // A path list says what it added.
            for (QAbstractButton* add : window.view()->findChildren<QAbstractButton*>()) {
                if (add->text() != QStringLiteral("Add path") && add->text() != QStringLiteral("Add folder")) continue;
                add->click();
                world.run();
                EXPECT_TRUE(test::fitsWithin(window, window.sizeHint())) << where << ", added";
                EXPECT_TRUE(textsShowWhole(*window.view())) << where << ", added";
            }
        }
    }
}

// The shown text (a StyledText or PathText) whose text starts with `stem`.
QWidget* textStarting(QWidget& root, const std::string& stem) {
    const QString start = QString::fromStdString(stem);
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root)) continue;
        if (auto* styled = dynamic_cast<StyledText*>(w); styled && styled->text().startsWith(start)) return w;
        if (auto* path = dynamic_cast<PathText*>(w); path && path->text().contains(start)) return w;
    }
    return nullptr;
}

// Its lines as shown, and whether it is cut (its tooltip then tells it whole).
int shownLines(QWidget* text) {
    if (auto* styled = dynamic_cast<StyledText*>(text)) {
        const QFontMetricsF metrics(styled->style().font.font);
        return int(std::lround((text->height() - metrics.height()) / metrics.lineSpacing())) + 1;
    }
    const QFontMetricsF metrics(PathText::font());
    return int(std::lround((text->height() - metrics.height()) / metrics.lineSpacing())) + 1;
}
bool cutWithTooltip(QWidget* text) {
    const bool cut = dynamic_cast<StyledText*>(text) ? dynamic_cast<StyledText*>(text)->isElided()
                                                     : dynamic_cast<PathText*>(text)->isElided();
    return cut && !text->toolTip().isEmpty();
}

// Where a row has room for one or two lines, a long name takes no more and
// is cut in the middle, the whole name its tooltip: the memory card's process
// names and last quit, a background item's program, an app's path and its
// leftovers.
TEST(LongNames, RowsKeepToTheirLines) {
    LongNamedWindow w;
    struct Limited {
        AppScreen screen;
        std::string stem;
        int lines;
    };
    const Limited limited[] = {
        {AppScreen::watch, "Process0", 1},
        {AppScreen::watch, "Quit", 1},
        {AppScreen::fixes, "tester/program", 2},
        {AppScreen::apps, "tester/Apps", 2},
        {AppScreen::apps, "org.example.fieldstudio", 2},
    };
    for (const Limited& l : limited) {
        QWidget* text = textStarting(w.show(l.screen), l.stem);
        ASSERT_TRUE(text) << l.stem;
        EXPECT_EQ(shownLines(text), l.lines) << l.stem;
        EXPECT_TRUE(cutWithTooltip(text)) << l.stem;
    }
}

// The popover's row of a computer not heard from lately: its label, space
// and last-seen texts on one line each, the label cut to make room.
TEST(LongNames, AStaleComputersCondensedRowKeepsEachTextToOneLine) {
    World world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    test::fillLongNames(*model);
    const FleetPeerStatus& stale = model->peers().back();
    ASSERT_TRUE(stale.stale);
    FleetRow row(FleetRowInputs{stale, model->now(), true});
    row.resize(315, row.heightForWidth(315));
    row.show();
    world.run();
    ASSERT_TRUE(row.label());
    EXPECT_EQ(shownLines(row.label()), 1);
    EXPECT_TRUE(cutWithTooltip(row.label()));
    for (const char* stem : {"300 GB at last contact", "Last seen "}) {
        QWidget* text = textStarting(row, stem);
        ASSERT_TRUE(text) << stem;
        EXPECT_EQ(shownLines(text), 1) << stem;
        EXPECT_FALSE(dynamic_cast<StyledText*>(text)->isElided()) << stem;
    }
}

} // namespace
} // namespace bw
