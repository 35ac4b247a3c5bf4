/*
 * Checks the popover's wording and choices as plain functions, with no widgets built. The first
 * test feeds fixed values to the caption, storage, alert and peer rules and compares the results.
 * The second goes a step further back: it has the alert rules produce alerts from flagged
 * processes, then passes these on to become panel lines, so that a name is followed from the
 * sample to the text shown.
 */
#include "ui/MenuPopoverRules.hpp"

#include "app/AlertRule.hpp"
#include "app/Display.hpp"
#include "ui/MainViewRules.hpp"
#include "ui/OutsideNames.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace bw {
namespace {

TEST(MenuPopoverRules, CaptionStorageAlertsAndPeers) {
    EXPECT_EQ(MenuPopoverRules::caption(false), "This computer");
    EXPECT_EQ(MenuPopoverRules::caption(true), "This computer / Preview data");

    // Without a disk there is no storage block at all. With one, either flag dims it; the case
    // with the last flag set also dates the figure by when it was sampled.
    EXPECT_FALSE(MenuPopoverRules::storage(std::nullopt, false, false));
    DiskStatus disk;
    disk.volume.capacity = 500'000'000'000;
    // Sizes are shown in decimal units: 120,000,000,000 bytes reads as 120 GB.
    disk.volume.available = 120'000'000'000;
    disk.volume.sampledAt = Date::fromEpoch(1'700'000'000);
    const auto fresh = MenuPopoverRules::storage(disk, false, false);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->availability, "120 GB available");
    EXPECT_FALSE(fresh->dimmed);
    EXPECT_FALSE(fresh->asOf);
    const auto scanning = MenuPopoverRules::storage(disk, false, true);
    EXPECT_TRUE(scanning->dimmed);
    EXPECT_EQ(scanning->asOf, "As of " + Display::date(Date::fromEpoch(1'700'000'000)));
    EXPECT_TRUE(MenuPopoverRules::storage(disk, true, false)->dimmed);
    // A negative figure stands for an unknown amount and must not be printed as a size.
    disk.volume.available = -1;
    EXPECT_EQ(MenuPopoverRules::storage(disk, false, false)->availability, "Available unknown");

    // Both alerts carry the same title, so the title cannot be what decides the colour. The line's
    // text is the alert's message.
    const auto lines = MenuPopoverRules::alertLines(
        {{"lowSpace", "Low space", "Only 9 GB left."}, {"peerLowSpace.x", "Low space", "Studio is low on space."}});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Only 9 GB left.");
    EXPECT_TRUE(lines[0].red);
    EXPECT_FALSE(lines[1].red);

    using P = MenuPopoverRules::PeerList;
    EXPECT_EQ(MenuPopoverRules::peerList(0), P::none);
    // Two peers are the most that stand as plain rows; the third brings scrolling.
    EXPECT_EQ(MenuPopoverRules::peerList(2), P::rows);
    EXPECT_EQ(MenuPopoverRules::peerList(3), P::scrolling);
}

// A runaway or long-running process named from outside: the panel's line
// and the notification (the same text) show its name on one line, in order.
TEST(MenuPopoverRules, ProcessAlertsShowNamesFromOutsideAsMarks) {
    BWSettings settings;
    settings.setAlertRunaway(true);
    settings.setAlertLongRunning(true);
    for (const std::string& name : test::outsideNames()) {
        ProcessSample process;
        process.name = name;
        // Both flags on one process, with the other inputs left empty, should give exactly two
        // alerts, one for each enabled setting.
        process.flags = {ProcessFlag::runaway, ProcessFlag::longRunning};
        const auto alerts = AlertRule::active(settings, std::nullopt, false, {process}, {}, {}, Date::now(), {});
        const auto lines = MenuPopoverRules::alertLines(alerts);
        ASSERT_EQ(lines.size(), 2u) << name;
        for (const auto& line : lines) {
            EXPECT_TRUE(line.text.starts_with(Display::visible(name) + " is running")) << line.text;
            EXPECT_FALSE(test::breaksOrReorders(QString::fromStdString(line.text))) << line.text;
        }
    }
}

} // namespace
} // namespace bw
