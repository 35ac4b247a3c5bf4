#include "app/LiveReadouts.hpp"
#include "app/PollScheduler.hpp"
#include "app/SamplingFlags.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace bw {
namespace {

using Refresh = PollScheduler::Refresh;

struct FakeClock {
    Date now = Date::fromEpoch(1'000'000);
    int reads = 0;
    std::function<Date()> function() {
        return [this] {
            ++reads;
            return now;
        };
    }
};

TEST(PollScheduler, DataFirstThenDiskEveryTwentySecondsThroughAScan) {
    FakeClock clock;
    PollScheduler poll(clock.function());
    EXPECT_EQ(poll.pass(false, false, false), (PollScheduler::Pass{true, Refresh::data}));
    EXPECT_EQ(poll.nextDiskRefresh(), clock.now.adding(20));
    EXPECT_EQ(poll.nextDataRefresh(), clock.now.adding(30));

    // A scan starts; passes every 5 s reload only the disk, every 20 s.
    std::vector<Refresh> seen;
    for (int i = 0; i < 12; ++i) {
        clock.now = clock.now.adding(5);
        seen.push_back(poll.pass(false, true, false).refresh);
    }
    const std::vector<Refresh> expected = {Refresh::none, Refresh::none, Refresh::none, Refresh::disk,
                                           Refresh::none, Refresh::none, Refresh::none, Refresh::disk,
                                           Refresh::none, Refresh::none, Refresh::none, Refresh::disk};
    EXPECT_EQ(seen, expected);
    // The held-back data reload comes with the first pass after the scan; a
    // busy model holds it back like a scan.
    clock.now = clock.now.adding(5);
    EXPECT_EQ(poll.pass(false, false, true).refresh, Refresh::none);
    EXPECT_EQ(poll.pass(false, false, false).refresh, Refresh::data);
    EXPECT_EQ(poll.nextDiskRefresh(), clock.now.adding(20));
}

TEST(PollScheduler, WakingChangesNothingAndTheDiskIsDueAfterWaking) {
    FakeClock clock;
    PollScheduler poll(clock.function());
    ASSERT_EQ(poll.pass(false, false, false).refresh, Refresh::data);
    const int reads = clock.reads;
    const Date data = poll.nextDataRefresh();
    const Date disk = poll.nextDiskRefresh();

    clock.now = clock.now.adding(3600);
    EXPECT_EQ(poll.pass(true, false, false), (PollScheduler::Pass{false, Refresh::none}));
    EXPECT_EQ(clock.reads, reads) << "a pass while waking read the clock";
    EXPECT_EQ(poll.nextDataRefresh(), data);
    EXPECT_EQ(poll.nextDiskRefresh(), disk);

    // Woken during a scan after a short sleep: the disk at once, not the data.
    clock.now = data.adding(-1);
    poll.didWake();
    EXPECT_EQ(poll.pass(false, false, false).refresh, Refresh::disk);
    EXPECT_EQ(poll.pass(false, false, false).refresh, Refresh::none);
}

TEST(LiveReadouts, WhatTheWindowsCallFor) {
    struct Row {
        const char* name;
        ReadoutView view;
        bool sampling;
        std::optional<int> volume;
        bool foreground;
    };
    const auto view = [](bool waking, bool popover, bool visible, AppScreen screen, bool alerts) {
        return ReadoutView{waking, popover, visible, screen, alerts};
    };
    const std::vector<Row> rows = {
        {"nothing on screen", view(false, false, false, AppScreen::overview, false), false, std::nullopt, false},
        {"overview shown", view(false, false, true, AppScreen::overview, false), false, 10, false},
        {"overview covered", view(false, false, false, AppScreen::overview, false), false, std::nullopt, false},
        {"watch shown", view(false, false, true, AppScreen::watch, false), true, std::nullopt, false},
        {"watch covered", view(false, false, false, AppScreen::watch, false), false, std::nullopt, false},
        {"watch alerts, other screen", view(false, false, true, AppScreen::history, true), true, std::nullopt, false},
        {"popover over overview", view(false, true, true, AppScreen::overview, false), true, 5, true},
        {"fleet shown", view(false, false, true, AppScreen::fleet, false), false, std::nullopt, true},
        {"fleet covered", view(false, false, false, AppScreen::fleet, false), false, std::nullopt, false},
        {"going to sleep", view(true, true, true, AppScreen::watch, true), false, std::nullopt, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(wantSampling(row.view), row.sampling) << row.name;
        EXPECT_EQ(liveVolumePeriod(row.view), row.volume) << row.name;
        EXPECT_EQ(fleetForeground(row.view), row.foreground) << row.name;
    }
}

TEST(LiveReadouts, ReconcileActsOnlyOnChanges) {
    ReadoutReconciler readouts(false);
    ReadoutView view{false, false, true, AppScreen::watch, false};
    const ReadoutChanges first = readouts.reconcile(view);
    EXPECT_EQ(first.sampling, true);
    EXPECT_FALSE(first.liveVolume);
    EXPECT_FALSE(first.foreground);
    EXPECT_EQ(readouts.reconcile(view), ReadoutChanges{});

    // The popover over the Overview: 5 s; closing it goes back to 10 s.
    view.screen = AppScreen::overview;
    view.popoverShown = true;
    auto changes = readouts.reconcile(view);
    EXPECT_EQ(changes.liveVolume, std::optional<std::optional<int>>(5));
    EXPECT_EQ(changes.foreground, true);
    EXPECT_FALSE(changes.sampling);  // still wanted, now for the popover
    view.popoverShown = false;
    changes = readouts.reconcile(view);
    EXPECT_EQ(changes.liveVolume, std::optional<std::optional<int>>(10));
    EXPECT_EQ(changes.sampling, false);
    EXPECT_EQ(changes.foreground, false);

    // Smoke mode never runs the live volume loop nor sends the foreground flag.
    ReadoutReconciler smoke(true);
    view.popoverShown = true;
    changes = smoke.reconcile(view);
    EXPECT_FALSE(changes.liveVolume);
    EXPECT_FALSE(changes.foreground);
    EXPECT_EQ(changes.sampling, true);
}

TEST(SamplingFlags, OneMessageAtATimeInOrder) {
    std::vector<std::string> sent;
    std::vector<std::function<void()>> pending;
    SamplingFlags flags([&](bool observed, bool reset, std::function<void()> done) {
        sent.push_back(std::string(observed ? "observed" : "unobserved") + (reset ? "+reset" : ""));
        pending.push_back(std::move(done));
    });
    bool firstRead = false;
    flags.update(true, false);
    flags.whenSent([&] { firstRead = true; });
    flags.update(false, true);
    EXPECT_EQ(sent, std::vector<std::string>{"observed"});
    EXPECT_FALSE(firstRead) << "the sampling loop read before the engine knew it was observed";

    pending.at(0)();
    EXPECT_TRUE(firstRead);
    EXPECT_EQ(sent, (std::vector<std::string>{"observed", "unobserved+reset"}));
    pending.at(1)();

    // Without an engine (preview) nothing is sent and waiters run at once.
    SamplingFlags none({});
    bool ran = false;
    none.update(true, false);
    none.whenSent([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(SamplingFlags, ReconcilingTwiceSendsOneFlag) {
    int sends = 0;
    SamplingFlags flags([&](bool, bool, std::function<void()> done) {
        ++sends;
        done();
    });
    ReadoutReconciler readouts(false);
    const ReadoutView watch{false, false, true, AppScreen::watch, false};
    for (int i = 0; i < 2; ++i) {
        if (auto change = readouts.reconcile(watch).sampling) flags.update(*change, false);
    }
    EXPECT_EQ(sends, 1);
}

} // namespace
} // namespace bw
