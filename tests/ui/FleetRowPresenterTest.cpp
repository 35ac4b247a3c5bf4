/*
 * Checks the texts, opacities and figures a fleet row gets from a peer's status, without building
 * a widget. The presenter takes the status, the current time and a flag for the condensed form, so
 * a fixed moment makes the ages exact. Staleness, the age of the scan and an error each change a
 * different part of the row. One helper also sends a summary through the engine, the wire encoding
 * and the client's decoding, to check a figure as another computer would see it.
 */
#include "ui/FleetRowPresenter.hpp"

#include "FleetPeerSamples.hpp"
#include "app/FleetDisplay.hpp"
#include "cleanup/StoredPlan.hpp"
#include "engine/DiskFleetStatus.hpp"
#include "fleet/FleetClient.hpp"
#include "fleet/FleetCrypto.hpp"
#include "fleet/FleetServer.hpp"
#include "spots/SpotCatalog.hpp"
#include "ui/Theme.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace bw {
namespace {

using test::GB;
using test::now;
using test::peer;
using test::summary;

TEST(FleetRowPresenter, NeverAnsweredAndUnknownSpace) {
    // Nothing but the peer's address and label is set: no summary, no times and no error. The row
    // says it is waiting and does not call that an error.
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
    // Minutes round down: 75 seconds read as 1 minute.
    EXPECT_EQ(lastTriedText(now.adding(-75), now), "Last tried 1 min ago");
}

TEST(FleetRowPresenter, StaleAndDatedDimOnePartNeverBoth) {
    // Stale, full form: the body dims, the details do not dim again.
    const auto stale =
        presentFleetRow(peer(summary({AlertFlag::lowSpace, AlertFlag::scanStale}), true, "unreachable"), now, false);
    EXPECT_EQ(stale.form, FleetRowForm::full);
    EXPECT_DOUBLE_EQ(stale.bodyOpacity, Theme::staleOpacity);
    ASSERT_TRUE(stale.details);
    // The details sit inside the body, which is already dimmed, so they stay at 1; a second
    // dimming would multiply with the first.
    EXPECT_DOUBLE_EQ(stale.details->opacity, 1);
    EXPECT_EQ(stale.available, "300 GB available at last contact");
    // The old scan has no alert line of its own, so two flags give one text. It is in the past
    // tense because the summary is stale.
    EXPECT_EQ(stale.details->alerts, (std::vector<std::string>{"Available was below alert line"}));
    EXPECT_TRUE(stale.details->gauge.stale);
    EXPECT_TRUE(stale.issueIsError); // a summary and an error: both show
    EXPECT_EQ(stale.issue, "No answer from studio.tailnet.example. Is that computer awake and on Tailscale?");

    // Fresh with an old scan: the details alone dim, with "As of".
    const auto dated = presentFleetRow(peer(summary({AlertFlag::scanStale, AlertFlag::runaway})), now, false);
    EXPECT_DOUBLE_EQ(dated.bodyOpacity, 1);
    // The peer itself answered, so its space and name stay clear; what came from the old scan is
    // what dims.
    EXPECT_DOUBLE_EQ(dated.details->opacity, Theme::staleOpacity);
    EXPECT_TRUE(dated.details->asOf && dated.details->asOf->starts_with("As of "));
    EXPECT_EQ(dated.details->alerts, (std::vector<std::string>{"Runaway process"}));
    EXPECT_FALSE(dated.issue);

    const auto fresh = presentFleetRow(peer(summary()), now, false);
    EXPECT_DOUBLE_EQ(fresh.details->opacity, 1);
    EXPECT_FALSE(fresh.details->asOf);
    EXPECT_EQ(fresh.available, "300 GB available");

    // With true each text says that it held at last contact. The low space alert words this
    // differently, with "was".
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
    // The second case has bytes but no scan date, so there is no figure. The last two both count
    // 0: after a partial count that proves nothing and gives no figure, while after a whole count
    // it is a real 0.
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
    // The condensed form leaves the top process out even though the summary has one.
    EXPECT_FALSE(presentFleetRow(peer(summary()), now, true).details->topProcess);
    FleetSummary noCPU = summary();
    noCPU.topProcesses.front().cpuPercent.reset();
    EXPECT_FALSE(presentFleetRow(peer(noCPU), now, false).details->topCPU);
}

// The summary a computer with these settings shares after a complete scan
// that found 400 MB of pip's downloads (selectable or not, as its safety gate
// left them), as the other computer reads it off the wire.
FleetSummary summaryAsReadByAPeer(const BWSettings& settings, bool selectable) {
    auto services = std::make_shared<EngineServices>();
    services->settings = [settings] { return settings; };
    services->clock = [] { return now; };
    ScanStore scans(services);
    ScanBatch batch;
    // Every spot in the catalog gets a result with full coverage, since a spot left out would make
    // the scan incomplete and the total partial. Only one of them holds an item.
    for (const SpotDefinition& d : SpotCatalog::catalog()) {
        MeasuredSpot spot;
        spot.id = d.info.id;
        spot.scanID = "scan-" + d.info.id;
        spot.date = now;
        spot.coverage = Coverage::full();
        if (d.info.id == "pm.pip") {
            FileMetadata file;
            file.identity = {1, 7};
            file.kind = S_IFREG;
            file.links = 1;
            MeasuredItem item;
            item.item.id = "pip-http";
            // This flag stands in for the safety gate's decision. The helper does not work it out
            // from the settings, so the caller has to pass a pair that belongs together.
            item.item.selectable = selectable;
            item.footprint = {FootprintEntry("/h/.cache/pip/http/a", file, 400'000'000, false, false)};
            item.record = ScanRecord{};
            item.record->path = "/h/.cache/pip/http";
            item.record->spotID = d.info.id;
            spot.items.push_back(std::move(item));
        }
        batch.spots.push_back(std::move(spot));
    }
    // The scans are stored under the version of the same settings that the services report, so
    // that the status finds them current.
    scans.storeScans(batch, StoredPlan::version(settings));
    DiskFleetStatus status(services, scans);

    const auto body = FleetServer::encodeWireSummary(status.buildFleet(now, "Studio", {}, BackupStatus{}));
    EXPECT_TRUE(body);
    if (!body) return {};
    const std::string key = "shared key", nonce = "nonce";
    // The signature covers the nonce and the body together. Decoding gets the same key and nonce,
    // as a client would that had sent the nonce with its request.
    const std::string signature = FleetCrypto::sign(FleetCrypto::responseMessage(nonce, *body), key);
    auto read = FleetClient::decode(200, *body, signature, key, nonce);
    // An ASSERT cannot be used in a function that returns a value, so a failure is noted here and
    // an empty summary goes back.
    EXPECT_TRUE(read);
    return read ? *read : FleetSummary{};
}

// Settings that cannot be read block cleanup, so nothing is selectable and
// the engine's total of what rebuilds itself counts 0 B: the other computer's
// row gives no figure rather than "0 B rebuilds itself".
TEST(FleetRowPresenter, APeerWhoseSettingsCannotBeReadGivesNoFigureOfWhatRebuildsItself) {
    const auto rebuildsItself = [](const FleetSummary& s) {
        return presentFleetRow(peer(s), now, false).details->gauge.reclaimable;
    };
    // With readable settings the item's 400 MB arrive whole at the other end, which shows that the
    // missing figure below is not lost on the way.
    EXPECT_EQ(rebuildsItself(summaryAsReadByAPeer(BWSettings{}, true)), 400'000'000);

    BWSettings unreadable;
    unreadable.setUnreadablePolicy(true);
    // The same bytes were found, but none may be selected. The row has to tell this apart from a
    // computer that truly has 0 bytes to rebuild.
    EXPECT_EQ(rebuildsItself(summaryAsReadByAPeer(unreadable, false)), std::nullopt);
}

TEST(FleetRowPresenter, CondensedStaleShowsTheIssueOnlyForAnError) {
    const auto withError = presentFleetRow(peer(summary(), true, "unreachable"), now, true);
    EXPECT_EQ(withError.form, FleetRowForm::condensedStale);
    EXPECT_TRUE(withError.issue && withError.issueIsError);
    EXPECT_EQ(withError.spaceAtLastContact, "300 GB at last contact");
    EXPECT_DOUBLE_EQ(withError.bodyOpacity, Theme::staleOpacity);
    // No summary and no error: the full form would say it is waiting, but the condensed one stays
    // silent.
    const auto quiet = presentFleetRow(peer(std::nullopt, true), now, true);
    EXPECT_FALSE(quiet.issue);
    // The condensed flag alone does not make a row stale; a peer that is up to date gets the
    // compact form.
    EXPECT_EQ(presentFleetRow(peer(summary()), now, true).form, FleetRowForm::compact);
}

} // namespace
} // namespace bw
