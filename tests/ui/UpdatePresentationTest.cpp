/*
 * Checks, without creating a widget, how update rows are sorted into lists and turned into the
 * titles, labels, buttons and dividers of the update screen. The tests fill UpdateRow values in
 * memory. They pass them to UpdatePresentation, which splits a report into three lists, or to the
 * functions of UpdateTexts, which each answer one question about a row, a report or a check. The
 * results are compared with literal values, mostly through tables of cases.
 */
#include "ui/UpdatePresentation.hpp"

#include "app/Display.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

// Fills in just what the constructor takes. Tests assign further fields, such as installed or
// prefix, afterwards.
UpdateRow row(const char* source, const char* name, UpdateState state) { return UpdateRow(source, name, state); }

// Keeps order and repeats, so a comparison checks the sequence as well as the members.
std::vector<std::string> names(const std::vector<UpdateRow>& rows) {
    std::vector<std::string> out;
    for (const UpdateRow& r : rows) out.push_back(r.name());
    return out;
}

TEST(UpdatePresentation, SplitsRowsByStateInReportOrder) {
    using S = UpdateState;
    struct Case {
        const char* what;
        // Row i of the report is named after its index here, so the expected lists hold positions
        // in this vector.
        std::vector<S> states;
        std::vector<std::string> available, notes, noFeed;
        bool clean;
    };
    // In the seven rows, 3 (available) and 5 (phased) count as available, 2 (newer) and 4
    // (appStore) become notes, and 1 (appUpdater) has no feed. Rows 0 and 6, upToDate and
    // noOutdated, land in no list. The last case adds notChecked and noUpgrade, which become notes
    // too.
    const std::vector<Case> cases = {
        {"no rows", {}, {}, {}, {}, true},
        {"nothing to show", {S::upToDate, S::noOutdated}, {}, {}, {}, true},
        {"seven rows",
         {S::upToDate, S::appUpdater, S::newer, S::available, S::appStore, S::phased, S::noOutdated},
         {"3", "5"},
         {"2", "4"},
         {"1"},
         false},
        {"each of the nine states",
         {S::available, S::upToDate, S::notChecked, S::appStore, S::appUpdater, S::newer, S::phased, S::noOutdated,
          S::noUpgrade},
         {"0", "6"},
         {"2", "3", "5", "8"},
         {"4"},
         false},
    };
    for (const Case& c : cases) {
        UpdateReport report;
        for (std::size_t i = 0; i < c.states.size(); ++i)
            report.rows.push_back(row("Apps", std::to_string(i).c_str(), c.states[i]));
        const UpdatePresentation split(report);
        EXPECT_EQ(names(split.available), c.available) << c.what;
        EXPECT_EQ(names(split.notes), c.notes) << c.what;
        EXPECT_EQ(names(split.noFeed), c.noFeed) << c.what;
        // Clean means that the three lists are empty, not the report: the second case has two rows
        // and is still clean.
        EXPECT_EQ(split.isClean(), c.clean) << c.what;
    }
}

TEST(UpdatePresentation, BodyHeaderAndCheckButtonFollowTheReportAndTheCheck) {
    using UpdateTexts::Body;
    UpdateReport clean{Date::fromEpoch(1'700'000'000), {row("Linux", "Linux", UpdateState::upToDate)}};
    UpdateReport some{Date::fromEpoch(1'700'000'000), {row("npm", "npm", UpdateState::notChecked)}};
    struct Case {
        std::optional<UpdateReport> report;
        bool checking;
        Body body;
        bool checkedLine;
    };
    // Without a report, the body depends on whether a check runs. The checked line needs a report
    // and no running check.
    const std::vector<Case> cases = {
        {std::nullopt, false, Body::noResults, false},
        {std::nullopt, true, Body::nothing, false},
        {clean, false, Body::noUpdates, true},
        {some, false, Body::groups, true},
        {some, true, Body::groups, false}, // the previous report stays while a new check runs
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateTexts::body(c.report, c.checking), c.body);
        const auto line = UpdateTexts::checkedLine(c.report, c.checking);
        EXPECT_EQ(line.has_value(), c.checkedLine);
        // EXPECT_EQ lets the test go on after a mismatch, so this condition keeps an empty
        // optional from being dereferenced.
        if (line) {
            EXPECT_EQ(*line, "Checked " + Display::date(Date::fromEpoch(1'700'000'000)));
        }
    }
    // The first argument tells whether a check is running, the second whether the data is a
    // preview. Either one disables the button.
    EXPECT_EQ(UpdateTexts::checkButton(false, false).title, "Check now");
    EXPECT_TRUE(UpdateTexts::checkButton(false, false).enabled);
    EXPECT_EQ(UpdateTexts::checkButton(true, false).title, "Checking...");
    EXPECT_FALSE(UpdateTexts::checkButton(true, false).enabled);
    EXPECT_FALSE(UpdateTexts::checkButton(false, true).enabled); // preview data
}

TEST(UpdatePresentation, RowTitlesFactsAndVersionLabels) {
    struct Case {
        UpdateRow row;
        std::string title;
        std::vector<std::string> labels;
    };
    UpdateRow wget = row("Homebrew", "wget", UpdateState::available);
    wget.installed = "1.21";
    wget.available = "1.24";
    UpdateRow brew = row("Homebrew", "Homebrew", UpdateState::notChecked);
    UpdateRow npmTool = row("npm", "typescript", UpdateState::noUpgrade);
    npmTool.installed = "5.0";
    npmTool.latest = "5.4";
    UpdateRow appFeed = row("Apps", "Homebrew", UpdateState::newer); // not a package: no parentheses
    appFeed.installed = "5.1";
    appFeed.available = "5.0";
    UpdateRow appInView = row("Apps", "Larkspur Notes", UpdateState::phased);
    appInView.available = "8.12.47";
    // A package gets its source in parentheses unless name and source are equal, as for Homebrew
    // itself. Versions that are missing give no label. In the state newer, the available version
    // is labelled Feed, so 5.1 installed and 5.0 available read "Installed 5.1" and "Feed 5.0".
    const std::vector<Case> cases = {
        {wget, "wget (Homebrew)", {"Installed 1.21", "Available 1.24"}},
        {brew, "Homebrew", {}},
        {npmTool, "typescript (npm)", {"Installed 5.0", "Latest 5.4"}},
        {appFeed, "Homebrew", {"Installed 5.1", "Feed 5.0"}},
        {appInView, "Larkspur Notes", {"Available 8.12.47"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateTexts::rowTitle(c.row), c.title);
        EXPECT_EQ(UpdateTexts::versionLabels(c.row), c.labels) << c.title;
    }

    UpdateRow npm = row("npm", "npm", UpdateState::noOutdated);
    npm.prefix = "/home/me/.npm-global";
    npm.help = "Global packages only";
    UpdateTexts::RowFacts f = UpdateTexts::facts(npm, true);
    EXPECT_EQ(f.status, "No outdated packages reported for /home/me/.npm-global");
    EXPECT_EQ(f.statusHelp, "Global packages only");
    EXPECT_EQ(f.checkedPrefix, "/home/me/.npm-global");
    EXPECT_FALSE(f.help); // only Homebrew's note is its own line
    // With false as the second argument, the same row has no status.
    EXPECT_FALSE(UpdateTexts::facts(npm, false).status);

    UpdateRow cask = row("Homebrew", "firefox", UpdateState::available);
    cask.help = "Cask";
    cask.reason = "auto-updates";
    f = UpdateTexts::facts(cask, true);
    EXPECT_EQ(f.help, "Cask");
    EXPECT_EQ(f.reason, "auto-updates");
    cask.state = UpdateState::phased; // a reason shows only for an available update
    EXPECT_FALSE(UpdateTexts::facts(cask, true).reason);
    // A row without help of its own falls back to its status text.
    EXPECT_EQ(UpdateTexts::facts(brew, true).statusHelp, brew.status());
}

TEST(UpdatePresentation, ActionsAndWhatPreviewDataDisables) {
    using A = UpdateTexts::RowAction;
    UpdateRow system = row("Linux", "Linux", UpdateState::available);
    system.command = "apt upgrade"; // never the command row for the system
    UpdateRow sample = row("macOS", "macOS", UpdateState::upToDate);
    // Has a path but no appKey, so its action is still openApp, but disabled even with live data.
    UpdateRow app = row("Apps", "Larkspur Notes", UpdateState::available);
    app.appPath = "/Applications/Larkspur Notes.app";
    UpdateRow keyed = app;
    keyed.appKey = AppInventoryKey{app.appPath.value(), std::nullopt, std::nullopt, std::nullopt, 1};
    UpdateRow older = keyed;
    older.state = UpdateState::newer; // not in view: nothing to open
    UpdateRow package = row("Homebrew", "wget", UpdateState::available);
    package.command = "brew upgrade wget";
    struct Case {
        // Holds a reference, so the rows above must outlive the table.
        const UpdateRow& row;
        A::Kind kind;
        bool enabledLive, enabledPreview;
    };
    // Preview data disables openUpdater and openApp, while a command stays enabled.
    const std::vector<Case> cases = {
        {system, A::openUpdater, true, false}, {sample, A::openUpdater, true, false}, {app, A::openApp, false, false},
        {keyed, A::openApp, true, false},      {older, A::none, false, false},        {package, A::command, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateTexts::action(c.row, false).kind, c.kind) << c.row.name();
        EXPECT_EQ(UpdateTexts::action(c.row, false).enabled, c.enabledLive) << c.row.name();
        EXPECT_EQ(UpdateTexts::action(c.row, true).enabled, c.enabledPreview) << c.row.name();
    }
}

TEST(UpdatePresentation, DisclosureLabelAndDividers) {
    EXPECT_EQ(UpdateTexts::noFeedLabel(1), "1 app has no update feed Brimwell can read");
    EXPECT_EQ(UpdateTexts::noFeedLabel(2), "2 apps have no update feed Brimwell can read");
    const std::vector<UpdateRow> notes = {row("npm", "npm", UpdateState::notChecked),
                                          row("Homebrew", "Homebrew", UpdateState::notChecked),
                                          row("npm", "npm", UpdateState::notChecked)};
    // Position 0 has no row above it. Row 2 repeats row 0's source and name and gets the same
    // answer, so ids decide here, not positions.
    EXPECT_FALSE(UpdateTexts::dividerAbove(notes, 0));
    EXPECT_TRUE(UpdateTexts::dividerAbove(notes, 1));
    EXPECT_FALSE(UpdateTexts::dividerAbove(notes, 2)); // the first row's id again
}

} // namespace
} // namespace bw
