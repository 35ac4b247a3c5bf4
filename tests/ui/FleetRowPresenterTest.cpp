#include "ui/FleetRowPresenter.hpp"

#include "FleetPeerSamples.hpp"
#include "app/FleetDisplay.hpp"
#include "ui/Theme.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::GB;
using test::now;
using test::peer;
using test::summary;

TEST(FleetRowPresenter, NeverAnsweredAndUnknownSpace) {
    FleetPeerStatus silent;
    silent.peer = FleetPeer{"id-2", "Laptop", "laptop.example", 47610};
    const auto shown = presentFleetRow(silent, now, false);
    EXPECT_EQ(shown.label, "Laptop");
    EXPECT_EQ(shown.available, "Available unknown");
    EXPECT_EQ(shown.lastSeen, "Never seen");
    EXPECT_EQ(shown.issue, "Waiting for a status update.");
    EXPECT_FALSE(shown.issueIsError);
    EXPECT_EQ(lastTriedText(shown.lastTried, now), "Not tried yet");
    EXPECT_FALSE(shown.details);

    // Capacity 0, or more available than the capacity: the space is unknown,
    // and the condensed form leaves its space text out.
    for (auto [capacity, available] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {100 * GB, 101 * GB}}) {
        FleetSummary s = summary();
        s.volume.capacity = capacity;
        s.volume.available = available;
        EXPECT_EQ(presentFleetRow(peer(s), now, false).available, "Available unknown");
        EXPECT_FALSE(presentFleetRow(peer(s, true), now, true).spaceAtLastContact);
    }

    // Dates after the clock read as zero seconds.
    FleetPeerStatus future = peer(summary());
    future.lastSeen = now.adding(30);
    EXPECT_EQ(presentFleetRow(future, now, false).lastSeen, "Last seen 0 s ago");
    EXPECT_EQ(lastTriedText(now.adding(5), now), "Last tried 0 s ago");
    EXPECT_EQ(lastTriedText(now.adding(-75), now), "Last tried 1 min ago");
}

TEST(FleetRowPresenter, StaleAndDatedDimOnePartNeverBoth) {
    // Stale, full form: the body dims, the details do not dim again.
    const auto stale =
        presentFleetRow(peer(summary({AlertFlag::lowSpace, AlertFlag::scanStale}), true, "unreachable"), now, false);
    EXPECT_EQ(stale.form, FleetRowForm::full);
    EXPECT_DOUBLE_EQ(stale.bodyOpacity, Theme::staleOpacity);
    ASSERT_TRUE(stale.details);
    EXPECT_DOUBLE_EQ(stale.details->opacity, 1);
    EXPECT_EQ(stale.available, "300 GB available at last contact");
    EXPECT_EQ(stale.details->alerts, (std::vector<std::string>{"Available was below alert line"}));
    EXPECT_TRUE(stale.details->gauge.stale);
    EXPECT_TRUE(stale.issueIsError); // a summary and an error: both show
    EXPECT_EQ(stale.issue, "No answer from studio.tailnet.example. Is that computer awake and on Tailscale?");

    // Fresh with an old scan: the details alone dim, with "As of".
    const auto dated = presentFleetRow(peer(summary({AlertFlag::scanStale, AlertFlag::runaway})), now, false);
    EXPECT_DOUBLE_EQ(dated.bodyOpacity, 1);
    EXPECT_DOUBLE_EQ(dated.details->opacity, Theme::staleOpacity);
    EXPECT_TRUE(dated.details->asOf && dated.details->asOf->starts_with("As of "));
    EXPECT_EQ(dated.details->alerts, (std::vector<std::string>{"Runaway process"}));
    EXPECT_FALSE(dated.issue);

    const auto fresh = presentFleetRow(peer(summary()), now, false);
    EXPECT_DOUBLE_EQ(fresh.details->opacity, 1);
    EXPECT_FALSE(fresh.details->asOf);
    EXPECT_EQ(fresh.available, "300 GB available");

    EXPECT_EQ(fleetAlertTexts({AlertFlag::longRunning, AlertFlag::runaway}, true),
              (std::vector<std::string>{"Long-running process at last contact", "Runaway process at last contact"}));
}

TEST(FleetRowPresenter, ReclaimableBytesAndTopProcess) {
    struct Row {
        bool scanDate;
        std::int64_t regenerable;
        bool partial;
        std::optional<std::int64_t> reclaimable;
    };
    for (const Row& r : std::vector<Row>{{true, 29 * GB, false, 29 * GB},
                                         {false, 29 * GB, false, std::nullopt},
                                         {true, 0, true, std::nullopt},
                                         {true, 0, false, 0}}) {
        FleetSummary s = summary();
        if (!r.scanDate) s.lastScanAt.reset();
        s.byClass = {ClassTotal{SpotClass::regenerable, SizeTally{r.regenerable, 0, 0}, r.partial}};
        const auto shown = presentFleetRow(peer(s), now, false);
        EXPECT_EQ(shown.details->gauge.reclaimable, r.reclaimable) << r.scanDate << r.regenerable << r.partial;
        EXPECT_EQ(shown.details->gauge.partial, r.partial);
    }

    const auto full = presentFleetRow(peer(summary()), now, false);
    EXPECT_EQ(full.details->topProcess, "Top process: Xcode");
    EXPECT_EQ(full.details->topCPU, "32.4% CPU");
    EXPECT_FALSE(presentFleetRow(peer(summary()), now, true).details->topProcess);
    FleetSummary noCPU = summary();
    noCPU.topProcesses.front().cpuPercent.reset();
    EXPECT_FALSE(presentFleetRow(peer(noCPU), now, false).details->topCPU);
}

TEST(FleetRowPresenter, CondensedStaleShowsTheIssueOnlyForAnError) {
    const auto withError = presentFleetRow(peer(summary(), true, "unreachable"), now, true);
    EXPECT_EQ(withError.form, FleetRowForm::condensedStale);
    EXPECT_TRUE(withError.issue && withError.issueIsError);
    EXPECT_EQ(withError.spaceAtLastContact, "300 GB at last contact");
    EXPECT_DOUBLE_EQ(withError.bodyOpacity, Theme::staleOpacity);
    const auto quiet = presentFleetRow(peer(std::nullopt, true), now, true);
    EXPECT_FALSE(quiet.issue);
    EXPECT_EQ(presentFleetRow(peer(summary()), now, true).form, FleetRowForm::compact);
}

} // namespace
} // namespace bw
