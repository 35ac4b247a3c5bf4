// The tray popover's content over the sample machine: what it says, which
// alert is red, how the paired computers stand and scroll, its fixed width,
// the buttons' calls, and how it keeps within a short screen.

#include "ui/MenuPopoverView.hpp"

#include "../app/ModelWorld.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/MemorySection.hpp"
#include "ui/MenuPopover.hpp"
#include "ui/TextStyles.hpp"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace bw {
namespace {

using World = test::BasicModelWorld<test::WidgetTestApp>;

FleetPeerStatus samplePeer(const std::string& id, const std::string& label) {
    FleetPeerStatus status;
    status.peer.id = id;
    status.peer.label = label;
    status.peer.host = id + ".tailnet.example";
    return status;
}

// Looks at the root itself as well as its descendants, since the block asked about may be a text
// on its own. A null root gives an empty list, so a missing block fails the caller's count instead
// of crashing.
std::vector<StyledText*> popoverTexts(QWidget* root) {
    std::vector<StyledText*> out;
    if (!root) return out;
    if (auto* self = dynamic_cast<StyledText*>(root)) out.push_back(self);
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<StyledText*>(w)) out.push_back(t);
    return out;
}

TEST(MenuPopoverView, SaysWhatThisComputerHasAndColoursOnlyItsOwnLowSpaceAlert) {
    World world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    // With no paired computers the fleet block is not built, which the null check below relies on.
    model->setPeers({});
    model->setActiveAlerts({{"lowSpace", "Low space", "Only 9 GB left on this computer."},
                            {"peerLowSpace.x", "Low space", "Studio is low on space."}});
    AppActions actions;
    // The counters are captured by reference and so are declared before the view, which may call
    // the actions for as long as it lives.
    int opened = 0, scans = 0, quits = 0;
    actions.openMain = [&] { ++opened; };
    actions.scan = [&] { ++scans; };
    actions.quit = [&] { ++quits; };
    MenuPopoverView view(*model, actions);
    EXPECT_EQ(view.caption()->text(), QStringLiteral("This computer / Preview data"));
    EXPECT_TRUE(view.pressure()->text().startsWith(QStringLiteral("Memory pressure: ")));
    EXPECT_EQ(view.fleet(), nullptr);

    const auto alerts = popoverTexts(view.alerts());
    ASSERT_EQ(alerts.size(), 2u);
    // The two alerts share a title and differ in id and message. The first must be red; the
    // second, about another computer, keeps the primary text colour.
    EXPECT_EQ(alerts[0]->style().color.in(Appearance::dark), Theme::alertRed);
    EXPECT_EQ(alerts[1]->style().color.in(Appearance::light), Theme::primary.in(Appearance::light));

    view.openButton()->click();
    view.scanButton()->click();
    view.quitButton()->click();
    EXPECT_EQ(std::make_tuple(opened, scans, quits), std::make_tuple(1, 1, 1));
    // The world is not run after this, so the button and the storage block must follow the model's
    // change at once.
    model->setScanning(true);
    EXPECT_FALSE(view.scanButton()->isEnabled());
    // Scanning dims the storage block and dates it.
    bool dated = false;
    for (StyledText* t : popoverTexts(view.storage())) dated |= t->text().startsWith(QStringLiteral("As of "));
    EXPECT_TRUE(dated);
    EXPECT_NE(view.storage()->graphicsEffect(), nullptr);
}

TEST(MenuPopoverView, KeepsItsWidthAndScrollsFromThreeComputers) {
    World world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    model->setPeers({samplePeer("a", "Studio"), samplePeer("b", "Laptop")});
    MenuPopoverView view(*model, {});
    ASSERT_NE(view.fleet(), nullptr);
    EXPECT_EQ(view.peerScroll(), nullptr);
    // The height with two plain rows and no alert is kept for comparison with the taller popover
    // further down.
    const int twoPeers = view.fittingHeight();

    model->setPeers(
        {samplePeer("a", "Studio"), samplePeer("b", "Laptop"), samplePeer("c", "Build box"), samplePeer("d", "Den")});
    // The scroll area is asked for again after the peers change, because it was null for two
    // computers and exists only now. Its height is fixed at 166, so further computers lengthen the
    // scroll range and not the popover.
    ASSERT_NE(view.peerScroll(), nullptr);
    EXPECT_EQ(view.peerScroll()->height(), 166);
    EXPECT_EQ(view.peerScroll()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // A long alert wraps: the popover grows taller, never wider.
    model->setActiveAlerts(
        {{"runaway.x", "Runaway", std::string(40, 'w') + " uses a lot of CPU and has done so for a long while now."}});
    view.resize(view.sizeHint());
    EXPECT_EQ(view.width(), 345);
    EXPECT_EQ(view.sizeHint().width(), 345);
    EXPECT_GT(view.fittingHeight(), twoPeers);

    // Losing the disk does not remove the storage block; its texts are replaced by a single line
    // that says it is waiting.
    model->setDisk(std::nullopt);
    const auto waiting = popoverTexts(view.storage());
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0]->text(), QStringLiteral("Waiting for storage data."));
}

// A session whose processes all pass the time limit at once: one alert
// each. On a 1,000 px screen the popover stays inside it, the alert lines
// scroll, and Open Brimwell, Scan and Quit stay whole in view. A few alerts
// take the room they need and do not scroll.
TEST(MenuPopoverView, ManyAlertsScrollInsideTheScreenAndTheButtonsStayInView) {
    World world;
    auto model = AppModel::forRender(world.executor());
    world.run();
    model->setPeers({});
    std::vector<ActiveAlert> alerts;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "worker-" + std::to_string(i);
        alerts.push_back({"long." + name, "Long-running process", name + " is running past your time limit."});
    }
    const QRect screen(0, 0, 1600, 1000);
    struct Case {
        std::size_t alerts;
        bool scrolls;
    };
    for (const Case& c : {Case{100, true}, Case{2, false}}) {
        // Takes the first alerts of the prepared list: all 100 in one case, two in the other.
        // Iterator offsets are signed, hence the cast.
        model->setActiveAlerts({alerts.begin(), alerts.begin() + static_cast<std::ptrdiff_t>(c.alerts)});
        // The screen is supplied by this function, so the outcome does not depend on the display
        // of the machine that runs the test.
        MenuPopover popover(nullptr, [&](const QRect&) { return std::optional<QRect>(screen); });
        popover.open(*model, {}, QRect(100, 0, 24, 24), Appearance::light);
        // Lets the events posted by opening the popover be handled, so that the geometry read
        // below is settled.
        QCoreApplication::processEvents();
        const MenuPopoverView* view = popover.content();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(screen.contains(popover.geometry())) << c.alerts << " alerts: " << popover.height();
        EXPECT_EQ(view->geometry(), popover.rect()) << c.alerts;
        for (const ActionButton* button : {view->openButton(), view->scanButton(), view->quitButton()}) {
            EXPECT_TRUE(button->isVisible()) << c.alerts;
            // The button's corner is mapped into the popover and moved by the popover's position,
            // which gives screen coordinates. Testing the whole rectangle, not just the corner,
            // catches a button cut off at the bottom edge.
            const QRect at(popover.pos() + button->mapTo(&popover, QPoint()), button->size());
            EXPECT_TRUE(screen.contains(at)) << c.alerts << " alerts: at " << at.y();
        }
        // The bar's visibility and its range must agree: 100 alerts show a bar with somewhere to
        // scroll, while two show none and have a range of zero.
        const QScrollBar* bar = view->alerts()->verticalScrollBar();
        EXPECT_EQ(bar->isVisible(), c.scrolls) << c.alerts;
        EXPECT_EQ(bar->maximum() > 0, c.scrolls) << c.alerts;
    }
}

} // namespace
} // namespace bw
