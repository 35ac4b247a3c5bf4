/*
 * Works out what the backup card says and offers, as plain values without widgets.
 * presentBackupCard reduces the optional status fields to plain flags, then fills in the status
 * line, the destination and the controls in turn. backupOverdue decides the warning from whole
 * seconds.
 */
#include "ui/BackupCardPresenter.hpp"

#include "app/Display.hpp"

#include <cmath>
#include <limits>

namespace bw {

// With a limit of 7 days, 604,800 seconds is not overdue and 604,801 is; 604,800.9 is floored
// first and is not. A last backup in the future is not overdue either.
bool backupOverdue(Date last, Date now, std::int64_t days) {
    constexpr std::int64_t day = 86'400;
    const double elapsed = std::floor(now.secondsSince(last));
    if (!(elapsed > 0)) return false; // also NaN
    // 2^63 is exactly representable; anything at or past it is the largest count.
    const std::int64_t seconds = elapsed >= 9223372036854775808.0 ? std::numeric_limits<std::int64_t>::max()
                                                                  : static_cast<std::int64_t>(elapsed);
    if (days < 0) return true;
    // seconds > days × 86,400 without forming the product.
    return seconds / day > days || (seconds / day == days && seconds % day > 0);
}

BackupCardPresentation presentBackupCard(const BackupCardInputs& in) {
    const BackupStatus& b = in.backup;
    const bool configured = b.configured == true;
    const bool running = b.running == true;
    // An unknown connection counts as ready in the tool form; otherwise it must be reported as
    // true.
    const bool ready = configured && (in.backupToolForm ? b.connected != false : b.connected == true);

    BackupCardPresentation out;
    // A known last backup comes first, so its age shows even when configured is false.
    if (b.lastBackup) {
        out.status = "Last backup " + Display::backupAge(*b.lastBackup, in.now);
        out.statusIsHeading = true;
        out.overdue = backupOverdue(*b.lastBackup, in.now, in.warningDays);
        out.date = Display::date(*b.lastBackup);
    } else if (b.configured == false) {
        out.status = "No backup set up";
        out.statusIsHeading = true;
    } else if (b.needsFullDiskAccess == true) {
        out.status = "Last backup: unknown. Brimwell needs Full Disk Access to read it.";
    } else {
        out.status = "Last backup: unknown.";
    }
    if (configured) {
        out.destination = b.destinationName.value_or("Unknown destination");
        if (b.connected) out.connected = std::string("Connected: ") + (*b.connected ? "Yes" : "No");
        else if (!in.backupToolForm) out.connected = "Connected: Unknown";
    }

    // While a start is under way the button stays, disabled, even if the destination is not ready.
    if (ready || in.startingBackup) {
        out.startTitle = in.startingBackup ? "Starting backup..." : "Back up now";
        out.startEnabled = !in.locked && !running && !in.startingBackup;
    }
    if (!in.startingBackup) {
        // The first match wins: a started backup that is already running still reads "Backup
        // started."
        if (in.backupStarted) out.startLine = "Backup started.";
        else if (running) out.startLine = "Backup is running.";
        else if (in.backupStartUnavailable) out.startLine = "Backups did not confirm a backup.";
        out.settingsButton = in.backupWindow && (!ready || in.backupStartUnavailable);
        out.settingsEnabled = !in.locked;
    }
    return out;
}

} // namespace bw
