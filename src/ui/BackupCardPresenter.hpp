#pragma once
// What the backup card shows, from the model's backup status and start flags
// (no widgets): the status texts of the left column and which buttons the
// right column offers.

#include "model/FleetSummary.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace bw {

struct BackupCardInputs {
    BackupStatus backup{};
    Date now{};
    std::int64_t warningDays = 7; // BWSettings::backupWarningDays()
    bool startingBackup = false;
    bool backupStarted = false;
    bool backupStartUnavailable = false;
    bool locked = false; // preview data, not a marketing render
    // The backup tool's form: it cannot tell whether its destination is
    // connected, so an unknown connection is neither shown nor in the way of
    // a start.
    bool backupToolForm = false;
    // Whether "Open Backups" can open anything (ShownFacilities::backupWindow).
    bool backupWindow = true;
};

struct BackupCardPresentation {
    std::string status;                     // "Last backup 3 days ago", "No backup set up", …
    bool statusIsHeading = false;           // heading 20, else callout
    bool overdue = false;                   // the status in the alert red
    std::optional<std::string> date;        // under a known last backup
    std::optional<std::string> destination; // the destination row (set up only)
    std::optional<std::string> connected;   // "Connected: Yes" beside it
    std::optional<std::string> startTitle;  // "Back up now" / "Starting backup..."
    bool startEnabled = false;
    std::optional<std::string> startLine; // "Backup started.", …
    bool settingsButton = false;          // "Open Backups"
    bool settingsEnabled = false;

    friend bool operator==(const BackupCardPresentation&, const BackupCardPresentation&) = default;
};

inline constexpr const char* openBackupsTitle = "Open Backups";

// More than `days` × 86,400 s between `last` and `now`, counted in whole
// 64-bit seconds so that no day count overflows.
bool backupOverdue(Date last, Date now, std::int64_t days);

BackupCardPresentation presentBackupCard(const BackupCardInputs& in);

} // namespace bw
