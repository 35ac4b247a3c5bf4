// The Overview's forms from plain values: what shows without disk status,
// the figures and their "Unknown" and "(partial)" rules, the coverage notice,
// the largest spots, the snapshot line, and the live machine's forms without
// a backup tool, snapshots or purgeable space.

#include "ui/OverviewPresenter.hpp"

#include "app/Display.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Decimal gigabytes, 10^9 bytes and not 2^30.
constexpr std::int64_t GB = 1'000'000'000;

SpotInfo overviewSpot(std::string id, SpotClass kind = SpotClass::regenerable) {
    SpotInfo s;
    s.id = std::move(id);
    s.title = "Title of " + s.id;
    s.spotClass = kind;
    return s;
}

// The second figure of the tally, the bytes that may be shared, stays 0. An incomplete coverage is
// what earns a size its "(partial)".
SpotScan largestScan(std::string id, std::int64_t bytes, bool complete = true) {
    SpotScan s;
    s.spotID = std::move(id);
    s.tally = {bytes, 0, 1};
    s.coverage.complete = complete;
    return s;
}

// A volume of 500 GB with 100 GB available, 60 GB of them free now, which leaves 40 GB of other
// available space. It was sampled 1000 seconds after the last scan, so the two dates can be told
// apart.
DiskStatus overviewDisk() {
    DiskStatus d;
    d.volume = {"Disk", 500 * GB, 100 * GB, 60 * GB, Date::fromEpoch(1'800'000'000), std::nullopt};
    // Present but zero, which reads as "Empty"; an absent tally reads as "Unknown".
    d.trash = SizeTally{};
    d.lastScanAt = Date::fromEpoch(1'799'999'000);
    // Must be set, since the tests below write through d.overview without checking it.
    d.overview = DiskOverview{};
    return d;
}

// The baseline the tests change one thing at a time: two spots and two scans, so no scan is
// missing and no coverage notice is due.
OverviewInputs overviewScanned() {
    OverviewInputs in;
    in.disk = overviewDisk();
    in.hasScan = true;
    in.spots = {overviewSpot("a"), overviewSpot("b")};
    in.scanCount = 2;
    return in;
}

// Returns a reference into p.facts, so the presentation must outlive it. A missing title gives the
// "(none)" entry, which makes the caller's comparison fail with a readable value.
const OverviewFact& factNamed(const OverviewPresentation& p, const std::string& title) {
    for (const OverviewFact& f : p.facts)
        if (f.title == title) return f;
    // Static, because a reference to it leaves the function.
    static const OverviewFact none{"(none)", "(none)", "", ""};
    return none;
}

TEST(OverviewPresenter, WithoutDiskStatusOnlyHeaderWaitingBackupAndNoScan) {
    // Default inputs carry no disk status and no scan.
    OverviewInputs in;
    in.spots = {overviewSpot("a")};
    OverviewPresentation p = presentOverview(in);
    EXPECT_TRUE(p.waiting);
    EXPECT_FALSE(p.headerScanButton);
    EXPECT_TRUE(p.backupCard);
    EXPECT_EQ(p.coverage, OverviewPresentation::Coverage::noScan);
    EXPECT_TRUE(p.noScanButton);
    EXPECT_TRUE(p.facts.empty());
    EXPECT_FALSE(p.largestCard || p.homeMap || p.snapshotCard);
    // A first scan running: the header has the button, the card none.
    in.scanning = true;
    // The two scan buttons trade places: while a scan runs, the header's appears and the card's
    // goes.
    p = presentOverview(in);
    EXPECT_TRUE(p.headerScanButton);
    EXPECT_FALSE(p.noScanButton);
    EXPECT_FALSE(p.headerScanProminent);
}

TEST(OverviewPresenter, FiguresAndTheirUnknownAndPartialRules) {
    struct Row {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*change)(DiskStatus&);
        std::string available, capacity, freeNow, other, trash;
    };
    const std::string zeroPartial = Display::bytesToOneDecimal(0) + " (partial)";
    // Other available space is available minus free now, 100 - 60 = 40 GB, and turns "Unknown" as
    // soon as either figure is. A capacity of 0 makes free now unknown too, while an unavailable
    // measurement leaves free now and the capacity as they are.
    const Row rows[] = {
        {"known", [](DiskStatus&) {}, Display::bytes(100 * GB), "of " + Display::bytes(500 * GB),
         Display::bytesToOneDecimal(60 * GB), Display::bytesToOneDecimal(40 * GB), "Empty"},
        {"trash absent", [](DiskStatus& d) { d.trash.reset(); }, Display::bytes(100 * GB),
         "of " + Display::bytes(500 * GB), Display::bytesToOneDecimal(60 * GB), Display::bytesToOneDecimal(40 * GB),
         "Unknown"},
        {"trash zero but partly measured",
         [](DiskStatus& d) {
             // With incomplete coverage a zero does not prove the Trash empty, so it reads as a
             // partial zero and not as "Empty".
             d.overview->trashCoverage = Coverage{false, {}};
         },
         Display::bytes(100 * GB), "of " + Display::bytes(500 * GB), Display::bytesToOneDecimal(60 * GB),
         Display::bytesToOneDecimal(40 * GB), zeroPartial},
        {"trash may-share only",
         [](DiskStatus& d) {
             // No bytes of its own, but 4096 that may be shared: the Trash holds something, so "0
             // B" and not "Empty".
             d.trash = SizeTally{0, 4096, 1};
         },
         Display::bytes(100 * GB), "of " + Display::bytes(500 * GB), Display::bytesToOneDecimal(60 * GB),
         Display::bytesToOneDecimal(40 * GB), "0 B"},
        {"free now negative", [](DiskStatus& d) { d.volume.freeNow = -1; }, Display::bytes(100 * GB),
         "of " + Display::bytes(500 * GB), "Unknown", "Unknown", "Empty"},
        {"capacity 0", [](DiskStatus& d) { d.volume.capacity = 0; }, "Unknown", "-", "Unknown", "Unknown", "Empty"},
        {"measurement unavailable", [](DiskStatus& d) { d.volume.measurementUnavailable = true; }, "Unknown",
         "of " + Display::bytes(500 * GB), Display::bytesToOneDecimal(60 * GB), "Unknown", "Empty"},
    };
    for (const Row& row : rows) {
        OverviewInputs in = overviewScanned();
        // Each row changes a fresh baseline, so no change carries over to the next.
        row.change(*in.disk);
        const OverviewPresentation p = presentOverview(in);
        EXPECT_EQ(p.available, row.available) << row.what;
        EXPECT_EQ(p.availableWord, row.available != "Unknown") << row.what;
        // "-" stands for an absent capacity line, which only the row with capacity 0 expects.
        EXPECT_EQ(p.capacity.value_or("-"), row.capacity) << row.what;
        EXPECT_EQ(factNamed(p, "Free now").value, row.freeNow) << row.what;
        EXPECT_EQ(factNamed(p, "Other available space").value, row.other) << row.what;
        EXPECT_EQ(factNamed(p, "In Trash on this computer").value, row.trash) << row.what;
    }
}

TEST(OverviewPresenter, DimmingAsOfAndLastScan) {
    OverviewInputs in = overviewScanned();
    OverviewPresentation p = presentOverview(in);
    EXPECT_EQ(p.dimming, 1.0);
    EXPECT_FALSE(p.asOf);
    EXPECT_EQ(p.lastScan, Display::date(*in.disk->lastScanAt));
    // Sets each flag alone, through a pointer to member, to show that either one is enough to dim
    // the cards.
    for (bool OverviewInputs::*flag : {&OverviewInputs::stale, &OverviewInputs::scanning}) {
        OverviewInputs dimmed = overviewScanned();
        dimmed.*flag = true;
        p = presentOverview(dimmed);
        EXPECT_EQ(p.dimming, 0.76);
        // The date is that of the volume's sample, not that of the last scan.
        EXPECT_EQ(p.asOf, "As of " + Display::date(in.disk->volume.sampledAt));
    }
}

TEST(OverviewPresenter, CoverageNotice) {
    using C = OverviewPresentation::Coverage;
    struct Row {
        const char* what;
        bool partial;
        std::vector<SkipCount> skips;
        std::size_t scanCount;
        C coverage;
        std::string headline;
        std::vector<std::string> lines;
        bool remaining, button;
    };
    // Taken from Display, so the expected lines follow its wording.
    const std::string denied = Display::reason(SkipReason::accessDenied);
    // Locations that needed Full Disk Access are counted in the headline and bring the button;
    // other reasons become lines with their count. In the third row accessDenied comes first in
    // the input, yet the headline still reports the 2 locations. Skips or the partial flag alone
    // are enough for a notice, and one scan for two spots adds the remaining line.
    const Row rows[] = {
        {"complete", false, {}, 2, C::none, "", {}, false, false},
        {"one location needed access",
         true,
         {{SkipReason::needsFullDiskAccess, 1}},
         2,
         C::notice,
         "The last scan needed Full Disk Access for 1 location.",
         {},
         false,
         true},
        {"two, and unreadable folders",
         true,
         {{SkipReason::accessDenied, 4}, {SkipReason::needsFullDiskAccess, 2}},
         2,
         C::notice,
         "The last scan needed Full Disk Access for 2 locations.",
         {denied + " (4)"},
         false,
         true},
        {"skips without partial",
         false,
         {{SkipReason::accessDenied, 1}},
         2,
         C::notice,
         "Scan coverage is partial.",
         {denied + " (1)"},
         false,
         false},
        {"partial without skips, scans missing", true, {}, 1, C::notice, "Scan coverage is partial.", {}, true, false},
    };
    for (const Row& row : rows) {
        OverviewInputs in = overviewScanned();
        in.partial = row.partial;
        in.skips = row.skips;
        in.scanCount = row.scanCount;
        const OverviewPresentation p = presentOverview(in);
        EXPECT_EQ(p.coverage, row.coverage) << row.what;
        EXPECT_EQ(p.noticeHeadline, row.headline) << row.what;
        EXPECT_EQ(p.noticeLines, row.lines) << row.what;
        EXPECT_EQ(p.remainingLine, row.remaining) << row.what;
        EXPECT_EQ(p.fullDiskAccessButton, row.button) << row.what;
    }
}

TEST(OverviewPresenter, LargestSpotsFiveAtMostAndOnlyKnownSpots) {
    OverviewInputs in = overviewScanned();
    in.spots.clear();
    for (char c = 'a'; c <= 'g'; ++c) {
        in.spots.push_back(overviewSpot(std::string(1, c), c == 'a' ? SpotClass::review : SpotClass::regenerable));
        // Sizes fall from 10 GB for "a" to 4 GB for "g", and only "b" is partly measured.
        in.disk->overview->largestSpots.push_back(largestScan(std::string(1, c), (10 - (c - 'a')) * GB, c != 'b'));
    }
    OverviewPresentation p = presentOverview(in);
    // Seven scans go in, and the list stops after five, "a" to "e".
    ASSERT_EQ(p.largest.size(), 5u);
    EXPECT_EQ(p.largest[0], (OverviewSpotRow{"a", "Title of a", SpotClass::review, Display::bytes(10 * GB)}));
    EXPECT_EQ(p.largest[1].size, Display::bytes(9 * GB) + " (partial)");
    EXPECT_EQ(p.largest[4].spotID, "e");
    // A spot the model does not list gives no row; no later entry moves up.
    in.spots.erase(in.spots.begin() + 2);
    p = presentOverview(in);
    // The limit of five applies before unknown spots are dropped: "a" to "e" are taken and "c"
    // falls out, leaving four. Dropping first would have let "f" in as a fifth.
    ASSERT_EQ(p.largest.size(), 4u);
    EXPECT_EQ(p.largest[2].spotID, "d");
    in.disk->overview->largestSpots.clear();
    p = presentOverview(in);
    // With a scan done but nothing to list, the card reports itself empty; without a scan, checked
    // next, it is not shown at all.
    EXPECT_TRUE(p.largestEmpty);
    // Never scanned: no card.
    in.hasScan = false;
    EXPECT_FALSE(presentOverview(in).largestCard);
}

TEST(OverviewPresenter, SnapshotLine) {
    struct Row {
        std::size_t count;
        bool unread;
        std::string line;
    };
    // The last row has the same two snapshots as the one before: incomplete snapshot coverage
    // outweighs the count.
    const Row rows[] = {
        {0, false, "No local snapshots reported."},
        {1, false, "1 local snapshot. Linux does not report their size."},
        {2, false, "2 local snapshots. Linux does not report their size."},
        {2, true, "Local snapshots could not be read."},
    };
    for (const Row& row : rows) {
        OverviewInputs in = overviewScanned();
        // Default entries will do, since the line depends on how many there are.
        in.disk->snapshots.resize(row.count);
        if (row.unread) in.disk->overview->snapshotCoverage = Coverage{false, {}};
        const OverviewPresentation p = presentOverview(in);
        EXPECT_EQ(p.snapshotLine, row.line);
        EXPECT_EQ(p.snapshotUnread, row.unread);
    }
    OverviewInputs in = overviewScanned();
    // Without a sample time for the home folder there is no map, even though the rest of the scan
    // is in place.
    in.disk->overview->homeSampledAt.reset();
    EXPECT_FALSE(presentOverview(in).homeMap);
}

TEST(OverviewPresenter, LiveMachineLeavesOutWhatItDoesNotHave) {
    OverviewInputs in = overviewScanned();
    // False selects the live machine, where the facilities found decide what shows; here none are
    // found.
    in.shown = shownFacilities(false, Facilities{});
    in.partial = true;
    in.disk->snapshots.resize(2);
    in.skips = {{SkipReason::needsFullDiskAccess, 1}, {SkipReason::toolMissing, 1}};
    OverviewPresentation p = presentOverview(in);
    EXPECT_FALSE(p.backupCard);
    EXPECT_FALSE(p.snapshotCard);
    // "Other available space" is the fact left out.
    ASSERT_EQ(p.facts.size(), 2u);
    EXPECT_EQ(p.facts[0].title, "Free now");
    EXPECT_EQ(p.facts[1].title, "In Trash on this computer");
    // The baseline would show this button for a needsFullDiskAccess skip.
    EXPECT_FALSE(p.fullDiskAccessButton);
    EXPECT_TRUE(p.noticeLines.empty()); // no simulator-tool notice
    // Only the simulator tool missing, nothing partial: no notice at all.
    in.partial = false;
    in.skips = {{SkipReason::toolMissing, 1}};
    EXPECT_EQ(presentOverview(in).coverage, OverviewPresentation::Coverage::none);
    // A backup tool found on this machine brings the card back.
    EXPECT_TRUE(shownFacilities(false, Facilities{{Facility::backupTool}}).backupCard);
    // With true the facilities found make no difference: the result equals the default
    // ShownFacilities, which the other tests use by leaving `shown` alone.
    EXPECT_EQ(shownFacilities(true, Facilities{}), ShownFacilities{});
}

} // namespace
} // namespace bw
