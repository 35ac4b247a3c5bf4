#include "WidgetTestApp.hpp"

#include "app/FleetDisplay.hpp"
#include "ui/ActionButton.hpp"
#include "ui/FleetRow.hpp"
#include "ui/StorageGauge.hpp"
#include "ui/TextStyles.hpp"

#include <QGraphicsEffect>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace bw {
namespace {

constexpr std::int64_t GB = 1'000'000'000;
const Date now{1'800'000'000};

FleetSummary summary(std::vector<AlertFlag> alerts = {}) {
    FleetSummary s;
    s.label = "Studio";
    s.volume.name = "Studio";
    s.volume.capacity = 1000 * GB;
    s.volume.available = 300 * GB;
    s.alerts = std::move(alerts);
    s.lastScanAt = now.adding(-3600);
    s.byClass = {ClassTotal{SpotClass::regenerable, SizeTally{29 * GB, 0, 0}, false}};
    ProcessSample top;
    top.name = "Xcode";
    top.cpuPercent = 32.4;
    s.topProcesses = {top};
    return s;
}

FleetPeerStatus peer(std::optional<FleetSummary> s, bool stale = false, std::optional<std::string> error = std::nullopt) {
    FleetPeerStatus p;
    p.peer = FleetPeer{"id-1", "", "studio.tailnet.example", 47610};
    p.lastSeen = now.adding(-42);
    p.lastTried = now.adding(-12);
    p.summary = std::move(s);
    p.stale = stale;
    p.error = std::move(error);
    if (p.error) p.issue = FleetPeerIssue::noAnswer;
    return p;
}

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
    const auto stale = presentFleetRow(peer(summary({AlertFlag::lowSpace, AlertFlag::scanStale}), true, "unreachable"), now, false);
    EXPECT_EQ(stale.form, FleetRowForm::full);
    EXPECT_DOUBLE_EQ(stale.bodyOpacity, Theme::staleOpacity);
    ASSERT_TRUE(stale.details);
    EXPECT_DOUBLE_EQ(stale.details->opacity, 1);
    EXPECT_EQ(stale.available, "300 GB available at last contact");
    EXPECT_EQ(stale.details->alerts, (std::vector<std::string>{"Available was below alert line"}));
    EXPECT_TRUE(stale.details->gauge.stale);
    EXPECT_TRUE(stale.issueIsError);  // a summary and an error: both show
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

TEST(FleetRow, DimsWithFadedColoursAndTicksOnlyWhileVisible) {
    test::WidgetTestApp app;
    Date clock = now;
    FleetRowInputs in{peer(summary({AlertFlag::lowSpace}), true, "unreachable"), now};
    in.remove = [] {};
    in.removing = true;
    in.removeStatus = "Removing Studio...";
    in.clock = [&clock] { return clock; };
    FleetRow row(std::move(in));
    row.resize(600, row.heightForWidth(600) > 0 ? row.heightForWidth(600) : 300);

    EXPECT_TRUE(row.findChildren<QGraphicsEffect*>().isEmpty());
    EXPECT_DOUBLE_EQ(row.label()->style().color.light.alphaF(), 1.0);  // the header stays clear
    EXPECT_NEAR(row.lastTried()->style().color.light.alphaF(), Theme::staleOpacity, 0.01);
    EXPECT_NEAR(row.gauge()->inputs().opacity, Theme::staleOpacity, 1e-9);
    EXPECT_NEAR(row.issue()->opacity(), Theme::staleOpacity, 1e-9);
    EXPECT_FALSE(row.removeButton()->isEnabled());
    EXPECT_TRUE(row.texts().contains(QStringLiteral("Removing Studio...")));
    EXPECT_TRUE(row.texts().contains(QStringLiteral("Available was below alert line")));

    EXPECT_FALSE(row.ticker()->isActive());
    row.show();
    EXPECT_TRUE(row.ticker()->isActive());
    EXPECT_EQ(row.ticker()->interval(), 1000);
    EXPECT_EQ(row.lastTried()->text(), QStringLiteral("Last tried 12 s ago"));
    clock = now.adding(60);
    row.tick();
    EXPECT_EQ(row.lastTried()->text(), QStringLiteral("Last tried 1 min ago"));
    row.hide();
    EXPECT_FALSE(row.ticker()->isActive());
}

TEST(FleetRow, TextsFromTheOtherComputerShowLiterallyCleanedAndCut) {
    test::WidgetTestApp app;
    const std::string hostile = std::string("<a href=\"file:///etc/passwd\">x</a><img src=\"file:///x\">\x1b[2J\xE2\x80\xAE") +
                                std::string(500, 'w');
    FleetSummary s = summary();
    s.label = hostile;
    s.topProcesses.front().name = hostile;
    FleetRow row({peer(s), now});
    const QString label = row.label()->text();
    EXPECT_EQ(label.toStdString(), FleetDisplay::remoteLabel(hostile));
    EXPECT_TRUE(label.startsWith(QStringLiteral("<a href=\"file:///etc/passwd\">x</a><img src=\"file:///x\">[2J")));
    EXPECT_FALSE(label.contains(QChar(0x1b)) || label.contains(QChar(0x202e)));
    EXPECT_EQ(label.size(), 80);
    EXPECT_EQ(row.presentation().details->topProcess, "Top process: " + FleetDisplay::remoteText(hostile));
    // Nothing in the row is a label that could read markup or open a link.
    for (const QLabel* l : row.findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace bw
