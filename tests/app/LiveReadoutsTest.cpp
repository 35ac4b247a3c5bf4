/*
 * Checks which live readouts a window state calls for: sampling, the period of the live volume
 * loop and the fleet foreground flag. The first test puts a table of views through the three free
 * functions. The second feeds successive views to one ReadoutReconciler, which remembers what it
 * last asked for and hands back just the differences, so the order of its steps matters.
 */
#include "app/LiveReadouts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace bw {
namespace {

TEST(LiveReadouts, WhatTheWindowsCallFor) {
    struct Row {
        const char* name;
        ReadoutView view;
        bool sampling;
        std::optional<int> volume;
        bool foreground;
    };
    // The flags are positional and must stay in the member order of ReadoutView, since swapped
    // bools would still compile.
    const auto view = [](bool waking, bool popover, bool visible, AppScreen screen, bool alerts) {
        return ReadoutView{waking, popover, visible, screen, alerts};
    };
    // A volume of nullopt means no loop at all. The popover brings sampling, a 5 s period and the
    // foreground flag even where the visible Overview alone gets 10 s and neither of the others.
    // The last row has everything shown and still expects nothing, because waking overrides the
    // rest.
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
    // The outer optional says whether the period changed, the inner one holds the new period, so a
    // change to "no loop" stays distinct from "no change".
    EXPECT_EQ(changes.liveVolume, std::optional<std::optional<int>>(5));
    EXPECT_EQ(changes.foreground, true);
    EXPECT_FALSE(changes.sampling); // still wanted, now for the popover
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

} // namespace
} // namespace bw
