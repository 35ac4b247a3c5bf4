// The backup card's situation table (texts and buttons) from plain values,
// and the overdue edge in whole seconds.

#include "ui/BackupCardPresenter.hpp"

#include "BackupStatuses.hpp"
#include "app/Display.hpp"
#include "ui/ScreenRules.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace bw {
namespace {

using test::backupStatusOf;

// A fixed clock keeps ages and dates in these tests independent of the day they run; the inputs
// that reach the presenter take their now from here.
const Date backupNow = Date::fromEpoch(1'800'000'000);

// 259,200 seconds before backupNow, so epoch second 1,799,740,800.
const Date backupThreeDaysAgo = backupNow.adding(-3 * 86'400);

// What a row of the table expects: the left column's first text, the
// destination row, the start button ("-" none, "title" or "title (off)"),
// the start line and the settings button ("-", "on", "off").
struct BackupExpect {
    std::string status;
    std::string destination;
    std::string start;
    std::string line;
    std::string settings;
};

// Flattens the presentation into the strings of BackupExpect, writing "-" for an absent optional
// or button, so a row can demand that something is missing.
BackupExpect seenOnCard(const BackupCardPresentation& p) {
    BackupExpect e;
    e.status = p.status;
    // The connection text is joined on only beside a destination, as in "Sample Backup Disk |
    // Connected: No". A connection text without a destination would collapse to "-" and go
    // unnoticed here.
    e.destination = p.destination ? *p.destination + (p.connected ? " | " + *p.connected : "") : "-";
    e.start = p.startTitle ? *p.startTitle + (p.startEnabled ? "" : " (off)") : "-";
    e.line = p.startLine.value_or("-");
    // The enabled flag counts only when the button exists; a missing button reads "-" whatever the
    // flag says.
    e.settings = p.settingsButton ? (p.settingsEnabled ? "on" : "off") : "-";
    return e;
}

TEST(BackupCardPresenter, SituationTable) {
    // The age text comes from Display, so the table checks which text the card picks and does not
    // pin down how an age is worded.
    const std::string age = "Last backup " + Display::backupAge(backupThreeDaysAgo, backupNow);
    struct Row {
        const char* situation;
        BackupCardInputs in;
        BackupExpect expect;
    };
    // Fills in the status and the clock and leaves the other inputs at their defaults, so a row
    // depends on nothing it doesn't name.
    auto in = [](BackupStatus b) {
        BackupCardInputs i;
        i.backup = std::move(b);
        i.now = backupNow;
        return i;
    };
    // Applies a row's extra flags after the defaults. The status is taken by value, so idle can
    // serve several rows without one changing it for the next.
    auto with = [&](BackupStatus b, auto change) {
        BackupCardInputs i = in(std::move(b));
        change(i);
        return i;
    };
    // Configured, connected and known not to be running; needsFullDiskAccess stays unset, which is
    // unknown rather than false.
    const BackupStatus idle = backupStatusOf(backupThreeDaysAgo, true, true, false);
    const Row rows[] = {
        {"not set up",
         in(backupStatusOf(std::nullopt, false, std::nullopt)),
         {"No backup set up", "-", "-", "-", "on"}},
        {"nothing known", in(BackupStatus{}), {"Last backup: unknown.", "-", "-", "-", "on"}},
        {"no date, needs Full Disk Access, ready",
         in(backupStatusOf(std::nullopt, true, true, false, true)),
         {"Last backup: unknown. Brimwell needs Full Disk Access to read it.", "Sample Backup Disk | Connected: Yes",
          "Back up now", "-", "-"}},
        {"no date, needs Full Disk Access, not set up",
         in(backupStatusOf(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true)),
         {"Last backup: unknown. Brimwell needs Full Disk Access to read it.", "-", "-", "-", "on"}},
        {"idle and connected", in(idle), {age, "Sample Backup Disk | Connected: Yes", "Back up now", "-", "-"}},
        {"not connected",
         in(backupStatusOf(backupThreeDaysAgo, true, false)),
         {age, "Sample Backup Disk | Connected: No", "-", "-", "on"}},
        {"connection unknown, no destination",
         in(backupStatusOf(backupThreeDaysAgo, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
         {age, "Unknown destination | Connected: Unknown", "-", "-", "on"}},
        {"a known date wins over not set up",
         in(backupStatusOf(backupThreeDaysAgo, false, true)),
         {age, "-", "-", "-", "on"}},
        {"starting",
         with(idle, [](auto& i) { i.startingBackup = true; }),
         {age, "Sample Backup Disk | Connected: Yes", "Starting backup... (off)", "-", "-"}},
        {"starting after the destination went",
         with(backupStatusOf(backupThreeDaysAgo, true, false), [](auto& i) { i.startingBackup = true; }),
         {age, "Sample Backup Disk | Connected: No", "Starting backup... (off)", "-", "-"}},
        {"running",
         in(backupStatusOf(backupThreeDaysAgo, true, true, true)),
         {age, "Sample Backup Disk | Connected: Yes", "Back up now (off)", "Backup is running.", "-"}},
        {"started and running",
         with(backupStatusOf(backupThreeDaysAgo, true, true, true), [](auto& i) { i.backupStarted = true; }),
         {age, "Sample Backup Disk | Connected: Yes", "Back up now (off)", "Backup started.", "-"}},
        {"start not confirmed",
         with(idle, [](auto& i) { i.backupStartUnavailable = true; }),
         {age, "Sample Backup Disk | Connected: Yes", "Back up now", "Backups did not confirm a backup.", "on"}},
        {"preview: both buttons off",
         with(idle,
              [](auto& i) {
                  // This row and the next differ only in the second argument of locked: with false
                  // both buttons go off, with true both stay on. The start title and the
                  // unconfirmed line are expected unchanged either way.
                  i.locked = locked(true, false);
                  i.backupStartUnavailable = true;
              }),
         {age, "Sample Backup Disk | Connected: Yes", "Back up now (off)", "Backups did not confirm a backup.", "off"}},
        {"marketing render: both on",
         with(idle,
              [](auto& i) {
                  i.locked = locked(true, true);
                  i.backupStartUnavailable = true;
              }),
         {age, "Sample Backup Disk | Connected: Yes", "Back up now", "Backups did not confirm a backup.", "on"}},
        // The backup tool cannot tell a connection: unknown neither shows nor stops a start.
        {"backup tool, set up",
         with(backupStatusOf(backupThreeDaysAgo, true, std::nullopt, std::nullopt, std::nullopt, "Google Drive"),
              [](auto& i) { i.backupToolForm = true; }),
         {age, "Google Drive", "Back up now", "-", "-"}},
        {"backup tool, not set up",
         with(backupStatusOf(std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
              [](auto& i) { i.backupToolForm = true; }),
         {"No backup set up", "-", "-", "-", "on"}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the situation
    // text tells which row failed.
    for (const Row& row : rows) {
        const BackupExpect got = seenOnCard(presentBackupCard(row.in));
        EXPECT_EQ(got.status, row.expect.status) << row.situation;
        EXPECT_EQ(got.destination, row.expect.destination) << row.situation;
        EXPECT_EQ(got.start, row.expect.start) << row.situation;
        EXPECT_EQ(got.line, row.expect.line) << row.situation;
        EXPECT_EQ(got.settings, row.expect.settings) << row.situation;
    }
    // The date, the heading flag and the overdue flag are not part of BackupExpect, so the table
    // can't catch a change in them; date and heading are checked here.
    const BackupCardPresentation known = presentBackupCard(in(idle));
    EXPECT_EQ(known.date, Display::date(backupThreeDaysAgo));
    EXPECT_TRUE(known.statusIsHeading);
    EXPECT_FALSE(presentBackupCard(in(BackupStatus{})).statusIsHeading);
}

// A backup is overdue once its age in whole seconds exceeds the day limit: with 7 days, 604,800 s
// is not overdue, 604,800.5 s still counts as 604,800, and 604,801 s is overdue.
TEST(BackupCardPresenter, OverdueInWholeSecondsWithoutOverflow) {
    // As a day count this can't be multiplied by 86,400 within 64 bits. The quotient most / 86'400
    // is the largest count whose product still fits, so the two 1e300 rows sit on either side of
    // that limit.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    struct Row {
        double age;
        std::int64_t days;
        bool overdue;
    };
    const Row rows[] = {
        {7 * 86'400.0, 7, false},       {7 * 86'400.0 + 1, 7, true},
        {7 * 86'400.0 + 0.5, 7, false},                 // whole seconds
        {86'400.0 + 1, 1, true},        {-5, 1, false}, // a last backup after backupNow
        {1e300, most, false},                           // the largest day count: no product formed
        {1e300, most / 86'400, true},   {1e12, most, false},
    };
    // The age is subtracted from backupNow, so the row with -5 places the last backup five seconds
    // in the future.
    for (const Row& row : rows)
        EXPECT_EQ(backupOverdue(backupNow.adding(-row.age), backupNow, row.days), row.overdue)
            << row.age << " s, " << row.days;
    // Repeats the seven-day edge through the presenter. No day limit is set, so both checks rest
    // on the default in BackupCardInputs and fail if that default changes.
    BackupCardInputs edge;
    edge.now = backupNow;
    edge.backup = backupStatusOf(backupNow.adding(-7 * 86'400.0), true, true);
    EXPECT_FALSE(presentBackupCard(edge).overdue);
    // One second older with all else equal, so the changed result can come only from the age.
    edge.backup.lastBackup = backupNow.adding(-7 * 86'400.0 - 1);
    EXPECT_TRUE(presentBackupCard(edge).overdue);
}

} // namespace
} // namespace bw
