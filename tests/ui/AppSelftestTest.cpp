/*
 * Runs the table of checks that AppSelftest::checks builds from a screen probe, an optional skip
 * value and a print function. The tests compare the names and results with a fixed list, then vary
 * the probe and the skip value to see which checks are left out or fail. Other tests run single
 * checks on a second thread, and feed the window size check a screen that is too wide.
 */
#include "ui/AppSelftest.hpp"

#include "ui/MainWindow.hpp"
#include "ui/ReviewRenderer.hpp"
#include "ui/WidgetTestApp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace bw {
namespace {

// The expected names in table order. The two rendering checks must stay last: the test without a
// screen drops the final two entries by position and expects exactly those two to fail. An entry
// split over two lines is one name, since adjacent literals are joined.
const std::vector<std::string> appCheckNames = {
    "Update checks order 1.10 after 1.9 by numeric version components",
    "App registers bundled Overpass fonts",
    "Package checks can be enabled in Settings before Updates opens",
    "Updates separate available results, notes, and apps without a readable feed",
    "The home map folds small tiles and keeps its side column readable",
    "The home map names incomplete measurements as lower bounds",
    "Gauge keeps Available independent of reclaimable",
    "Gauge clamps the hatch to occupied space",
    "Clean up group headers use display names, not API ids",
    "Memory uses binary units, as the Linux kernel reports them",
    "Unavailable reads never render as zero",
    "Only measured, empty locations can be collapsed",
    "Conflict copies and synced build folders show Check first and Git files not downloaded Info only, their stored "
    "classes unchanged",
    "Unknown volume has no gauge segments",
    "The hatch includes regenerable allocation only and stays unknown before a scan",
    "Regenerable bulk selection skips review overrides and vetoed items",
    "Review requires individual selection and vetoed items cannot be chosen",
    "App alert notifications have a six-hour cooldown",
    "Alert permission follows a newly enabled condition",
    "Local alerts use measured space and current process flags",
    "Peer alerts use current low space and elapsed offline time",
    "App CLI installer is idempotent, preserves existing files and reports its state",
    "App Preview worktree and clone fixtures stay honest",
    "App renders a non-empty Overview offscreen",
    "Every sidebar screen and Settings tab keeps its native window size",
};

// What one pass over the table gave. names and passed run in parallel, so passed[i] is the result
// of names[i]; printed holds the lines sent to the print function, in order.
struct CheckRun {
    std::vector<std::string> names;
    std::vector<bool> passed;
    std::vector<std::string> printed;
};

// Builds the table with a fixed answer to the screen question and runs each check once, on the
// calling thread. A check that was left out of the table appears in neither names nor passed.
CheckRun runChecks(bool screen, std::optional<std::string> allowSkip) {
    CheckRun run;
    // Captures run by reference, so lines printed while the table is built and lines printed by a
    // check end up in the same list.
    const auto print = [&run](std::string_view line) { run.printed.emplace_back(line); };
    for (const SelftestCheck& check : AppSelftest::checks([screen] { return screen; }, allowSkip, print)) {
        run.names.push_back(check.name);
        run.passed.push_back(check.run());
    }
    return run;
}

TEST(AppSelftest, EveryCheckPassesInTableOrderUnderUniqueNames) {
    test::WidgetTestApp app;
    const CheckRun run = runChecks(true, std::nullopt);
    EXPECT_EQ(run.names, appCheckNames);
    // A set drops duplicates, so a repeated name makes it smaller than the list.
    EXPECT_EQ(std::set<std::string>(run.names.begin(), run.names.end()).size(), run.names.size());
    for (std::size_t i = 0; i < run.passed.size(); ++i) EXPECT_TRUE(run.passed[i]) << run.names[i];
    EXPECT_TRUE(run.printed.empty());
}

// The self-test prints the names: they say what is checked in the words of
// the Linux desktop, never another system's.
TEST(AppSelftest, NamesUseLinuxWords) {
    test::WidgetTestApp app;
    // The word boundaries matter for short words: "Mac" matches only as a whole word, and
    // "Software Update" does not match "Software Updates". The alternatives without a boundary
    // match anywhere in a name.
    const std::regex otherSystem(
        R"(\bMacs?\b|\bmacOS\b|Finder|Keychain|System Settings|Time Machine|Login Items|Spotlight|iCloud|Xcode|)"
        R"(Software Update\b)");
    // Only the names are read here; no check is run.
    for (const SelftestCheck& check : AppSelftest::checks([] { return true; }, std::nullopt, [](auto) {}))
        EXPECT_FALSE(std::regex_search(check.name, otherSystem)) << check.name;
}

// Without a screen: BW_ALLOW_SKIP exactly "1" leaves the two rendering
// checks out with one line; any other value keeps them, and they fail.
TEST(AppSelftest, WithoutAScreenTheRenderingChecksAreSkippedOnlyWhenAllowed) {
    test::WidgetTestApp app;
    const CheckRun skipped = runChecks(false, "1");
    EXPECT_EQ(skipped.names, std::vector<std::string>(appCheckNames.begin(), appCheckNames.end() - 2));
    EXPECT_EQ(skipped.printed,
              std::vector<std::string>{"SKIPPED (sandbox): App offscreen rendering requires a display server."});
    // An absent value, another word and "1 " with a trailing space all count as not allowed, so
    // the value is compared exactly and not trimmed.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("yes"), std::optional<std::string>("1 ")}) {
        const CheckRun kept = runChecks(false, value);
        // Must hold before the results are indexed from the end: it proves that the last two
        // results belong to the rendering checks.
        ASSERT_EQ(kept.names, appCheckNames);
        EXPECT_FALSE(kept.passed[kept.passed.size() - 2]);
        EXPECT_FALSE(kept.passed.back());
        EXPECT_EQ(kept.printed, std::vector<std::string>{"App offscreen rendering requires a display server."});
        // Together with the two expectations above, this shows that all the other checks pass
        // without a screen.
        EXPECT_EQ(std::count(kept.passed.begin(), kept.passed.end(), false), 2);
    }
}

// The peer-alert and installer checks fail away from the application's
// thread, as every check that needs it does.
TEST(AppSelftest, ThreadBoundChecksFailOffTheMainThread) {
    test::WidgetTestApp app;
    const std::vector<SelftestCheck> checks = AppSelftest::checks([] { return true; }, std::nullopt, [](auto) {});
    for (const char* name : {"Peer alerts use current low space and elapsed offline time",
                             "App CLI installer is idempotent, preserves existing files and reports its state"}) {
        const auto check =
            std::find_if(checks.begin(), checks.end(), [&](const SelftestCheck& c) { return c.name == name; });
        ASSERT_NE(check, checks.end()) << name;
        // Passing here first shows that the later failure comes from the thread and not from the
        // check itself.
        EXPECT_TRUE(check->run()) << name;
        // Starts as true, so a false afterwards can only have come from the check. The join makes
        // the value safe to read on this thread.
        bool passed = true;
        std::thread other([&] { passed = check->run(); });
        other.join();
        EXPECT_FALSE(passed) << name;
    }
}

// A screen whose minimum width is 1000 makes the window grow past 900.
TEST(AppSelftest, TheWindowSizeCheckCatchesAScreenThatWidensTheWindow) {
    test::WidgetTestApp app;
    // The unmodified window has to pass first, or the failure below would prove nothing.
    EXPECT_TRUE(ReviewRenderer::checkWindowSizes());
    // The callback receives the window as a plain QWidget, and the cast relies on it being a
    // MainWindow. Widening the current screen is enough, because its minimum width pushes the
    // whole window out.
    EXPECT_FALSE(ReviewRenderer::checkWindowSizes([](QWidget& window) {
        if (QWidget* screen = static_cast<MainWindow&>(window).currentScreen()) screen->setMinimumWidth(1000);
    }));
}

} // namespace
} // namespace bw
