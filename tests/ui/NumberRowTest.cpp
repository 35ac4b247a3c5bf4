/*
 * Types values into the number fields of the settings panes and compares what the model stores
 * with what the row and its field show. SettingsFixture holds the model and its settings, a
 * SettingsView builds the pane of one tab over them, and a row is looked up there by its title.
 * Text goes in through commit(), while changes from elsewhere go through the model's
 * updateSettings(). One test swaps the process-wide default QLocale, so it saves the old one first
 * and sets it again at the end.
 */
#include "ui/NumberRow.hpp"

#include "SettingsFixture.hpp"
#include "support/TempDir.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ListEditors.hpp"
#include "ui/SettingsWindow.hpp"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bw {
namespace {

using test::SettingsFixture;

// Matches the whole title exactly and only within the given pane, so the view must have been built
// for the right tab. A title that is not there gives null.
NumberRow* rowTitled(QWidget* pane, const QString& title) {
    for (NumberRow* row : pane->findChildren<NumberRow*>())
        if (row->shape().title == title) return row;
    return nullptr;
}

// Through the rows of the panes: what is typed, what is stored.
TEST(NumberRow, CommittedValuesAreStoredWithinTheirRanges) {
    // One fixture serves all cases, so each case starts from the value the one before it left and
    // their order matters. "abc" expects 1 because "-5" was just limited to 1.
    SettingsFixture f;
    struct Case {
        SettingsTab tab;
        const char* title;
        const char* typed;
        std::function<double(const BWSettings&)> stored;
        double expected;
    };
    // Each getter returns a double, so one table can hold whole-number and decimal settings alike.
    auto buildAge = [](const BWSettings& s) { return double(s.buildFolderMinAgeDays()); };
    auto hours = [](const BWSettings& s) { return s.longRunningHours(); };
    auto percent = [](const BWSettings& s) { return s.runawayPercent(); };
    auto minutes = [](const BWSettings& s) { return double(s.runawayMinutes()); };
    auto port = [](const BWSettings& s) { return double(s.fleetPort()); };
    auto offline = [](const BWSettings& s) { return double(s.alertPeerOfflineMinutes()); };
    // An unset value reads as -1, which lies outside the row's range and so cannot pass for a
    // stored 1.
    auto days = [](const BWSettings& s) { return double(s.backupAlertDays().value_or(-1)); };
    // "inf" is not refused like "abc": the case before it left 8760, yet 0.1 is expected, the
    // lower bound.
    const std::vector<Case> cases{
        {SettingsTab::projects, "Minimum build folder age", "0", buildAge, 1},
        {SettingsTab::projects, "Minimum build folder age", "4000", buildAge, 3650},
        {SettingsTab::projects, "Minimum build folder age", "-5", buildAge, 1},
        {SettingsTab::projects, "Minimum build folder age", "abc", buildAge, 1}, // unchanged
        {SettingsTab::watch, "Flag long-running processes after", "0", hours, 0.1},
        {SettingsTab::watch, "Flag long-running processes after", "9000", hours, 8760},
        {SettingsTab::watch, "Flag long-running processes after", "inf", hours, 0.1},
        {SettingsTab::watch, "Flag long-running processes after", "2.5", hours, 2.5},
        {SettingsTab::watch, "Flag runaway processes above", "20000", percent, 10000},
        {SettingsTab::watch, "Sustained CPU time", "0", minutes, 1},
        {SettingsTab::watch, "Sustained CPU time", "2000", minutes, 1440},
        {SettingsTab::fleet, "Port (advanced)", "0", port, 1},
        {SettingsTab::fleet, "Port (advanced)", "70000", port, 65535},
        {SettingsTab::alerts, "A paired computer is offline for", "20000", offline, 10080},
        {SettingsTab::alerts, "No backup for", "0", days, 1},
    };
    for (const Case& c : cases) {
        SettingsView view(f.inputs(), c.tab);
        NumberRow* row = rowTitled(view.pane(), QString::fromUtf8(c.title));
        ASSERT_NE(row, nullptr) << c.title;
        row->commit(QString::fromUtf8(c.typed));
        // The stored and the shown value must both be the limited one: "4000" gives 3650 in the
        // setting and in the row.
        EXPECT_DOUBLE_EQ(c.stored(f.settings()), c.expected) << c.title << " <- " << c.typed;
        EXPECT_DOUBLE_EQ(row->shown(), c.expected) << c.title << " <- " << c.typed;
        EXPECT_EQ(row->field()->text(), row->field()->text().trimmed());
    }
}

TEST(NumberRow, FollowsTheLocaleWithoutGroupSeparators) {
    SettingsFixture f;
    // A default-constructed QLocale copies the current default, so this has to come before
    // setDefault().
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        // The inner block destroys the view before the old locale is set again.
        SettingsView view(f.inputs(), SettingsTab::watch);
        NumberRow* hours = rowTitled(view.pane(), QStringLiteral("Flag long-running processes after"));
        ASSERT_NE(hours, nullptr);
        hours->commit(QStringLiteral("0,5"));
        EXPECT_DOUBLE_EQ(f.settings().longRunningHours(), 0.5);
        EXPECT_EQ(hours->field()->text(), QStringLiteral("0,5"));
        // Read as 1000 or as 1, the text would be within the range, so only a refusal leaves 0.5
        // stored.
        hours->commit(QStringLiteral("1.000")); // a group separator: refused
        EXPECT_DOUBLE_EQ(f.settings().longRunningHours(), 0.5);
        EXPECT_EQ(hours->field()->text(), QStringLiteral("0,5"));
        // German would normally group this as "8.760", a form the field itself refuses when typed.
        hours->commit(QStringLiteral("8760"));
        EXPECT_EQ(hours->field()->text(), QStringLiteral("8760"));
        // The locale changes while shown: the same value in the new form.
        hours->commit(QStringLiteral("1,5"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // QLocale::setDefault() does not notify widgets, so the test sends the event itself.
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(hours, &change);
        EXPECT_EQ(hours->field()->text(), QStringLiteral("1.5"));
    }
    QLocale::setDefault(before);
}

TEST(NumberRow, StoredValuesOutsideTheRangeShowUntilTheyChange) {
    SettingsFixture f;
    // Stored before the view exists, so the row meets 0 as its starting value and not as a change.
    // The range starts at 1.
    f.model->updateSettings([](BWSettings& s) { s.setBuildFolderMinAgeDays(0); });
    SettingsView view(f.inputs(), SettingsTab::projects);
    NumberRow* age = rowTitled(view.pane(), QStringLiteral("Minimum build folder age"));
    NumberRow* sessions = rowTitled(view.pane(), QStringLiteral("List agent sessions older than"));
    ASSERT_NE(age, nullptr);
    ASSERT_NE(sessions, nullptr);
    EXPECT_EQ(age->field()->text(), QStringLiteral("0"));
    // The field shows 30 although no age is stored, as the check for an absent value below
    // confirms.
    EXPECT_EQ(sessions->field()->text(), QStringLiteral("30"));
    // Another field's change writes neither.
    f.model->updateSettings([](BWSettings& s) { s.setRunawayMinutes(20); });
    EXPECT_EQ(f.settings().buildFolderMinAgeDays(), 0);
    EXPECT_FALSE(f.settings().agentSessionAgeDays().has_value());
    // A new value from elsewhere beyond the range is written back limited.
    f.model->updateSettings([](BWSettings& s) { s.setBuildFolderMinAgeDays(-3); });
    // -3 differs from the 0 seen before, so it counts as a change and is limited to 1.
    EXPECT_EQ(f.settings().buildFolderMinAgeDays(), 1);
    EXPECT_EQ(age->field()->text(), QStringLiteral("1"));
    // A decimal value that becomes NaN is written back as its lower bound.
    double bound = 80;
    // A row on its own, with a local variable in place of the model. Both callbacks capture it by
    // reference, so it must outlive the row.
    NumberRow percent(
        {QStringLiteral("Flag runaway processes above"), NumberRow::Kind::decimal, 1, 10000, {}},
        [&bound] { return bound; }, [&bound](double value) { bound = value; });
    bound = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with both bounds, so a plain range comparison would let it through.
    percent.refresh();
    EXPECT_DOUBLE_EQ(bound, 1);
    // Through the model none gets that far: a NaN cannot be saved, so the
    // record keeps the stored value and the Watch pane shows it.
    SettingsView watch(f.inputs(), SettingsTab::watch);
    f.model->updateSettings([](BWSettings& s) { s.setRunawayPercent(std::numeric_limits<double>::quiet_NaN()); });
    EXPECT_DOUBLE_EQ(f.settings().runawayPercent(), 80);
    EXPECT_EQ(rowTitled(watch.pane(), QStringLiteral("Flag runaway processes above"))->field()->text(),
              QStringLiteral("80"));
}

} // namespace
} // namespace bw
