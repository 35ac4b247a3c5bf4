#pragma once
// What the cleanup review, the cleanup result and the agent approval panel
// show, decided from plain values (no widgets). The views build their texts
// and enable their buttons from these answers only.
//
// On this system a facility the engine does not report is left out live: a
// backup status with no field at all (no backup tool) shows no backup line
// and no stale warning; a disk without local snapshots shows no snapshot
// notice. The preview's sample machine reports both, so it shows them.

#include "app/CleanupResult.hpp"
#include "model/FleetSummary.hpp"
#include "model/Plan.hpp"
#include "platform/Date.hpp"

#include <optional>
#include <string>
#include <vector>

namespace bw {

inline constexpr std::string_view snapshotNotice =
    "A local snapshot can keep some of this space until Linux removes it.";
inline constexpr std::string_view icloudWarning =
    "These items are in iCloud Drive. Moving them to the Trash removes them from every device that uses this "
    "iCloud Drive. iCloud keeps them in Recently Deleted for 30 days.";
inline constexpr std::string_view staleBackupWarning = "Your last backup is older than a day.";

// Whether the engine reported anything about backups.
bool backupReported(const BackupStatus& backup);
// No last backup, or one more than a day (86,400 s) before `now`.
bool backupStale(const BackupStatus& backup, Date now);

struct ReviewInputs {
    Plan plan;
    bool busy = false;
    bool locked = false; // preview data, not a marketing render
    BackupStatus backup{};
    Date now{};
    bool hasLocalSnapshot = false;
};

struct ReviewPresentation {
    bool icloud = false;                // a hold control instead of the button
    std::optional<std::string> warning; // the iCloud warning
    std::string summary;
    std::optional<std::string> backupLine;
    std::optional<std::string> snapshot;
    std::optional<std::string> staleWarning;
    bool previewCaption = false;
    std::string alertMessage; // the hold control's alert (iCloud plans)
    bool spinner = false;
    bool buttonsEnabled = true; // Cancel, Move to Trash, the hold
};

ReviewPresentation presentReview(const ReviewInputs& in);

struct ResultReading {
    std::string label;  // "Available before" / "Available after"
    std::string figure; // bytes or "Unknown"
    std::string time;   // when it was read
};

struct ResultPresentation {
    std::string title;                 // "Moved to Trash" / "No items moved"
    std::string headline;              // the semibold first line
    std::vector<std::string> lines;    // space back, skipped, failed
    std::optional<std::string> status; // "Cleanup status: …." unless done
    bool cards = false;                // the before and after readings
    ResultReading before, after;
    bool previewCaption = false;
    bool openTrash = false; // shown
    bool openTrashEnabled = false;
};

ResultPresentation presentResult(const CleanupResult& result, bool locked);

struct ApprovalInputs {
    Plan plan;
    bool busy = false;
    std::optional<std::string> error;
    bool armed = false;
    bool approvalBlocked = false;
    int position = 1;
    int total = 1;
    bool locked = false;
    BackupStatus backup{};
    Date now{};
    bool hasLocalSnapshot = false;
};

struct ApprovalPresentation {
    std::optional<std::string> kicker;  // "2 of 3" with two or more waiting
    std::optional<std::string> caption; // "Read the list first." until armed
    std::string heading;
    std::string requestedBy;
    bool previewCaption = false;
    std::optional<std::string> backupLine;
    std::optional<std::string> snapshot;
    std::optional<std::string> error;
    std::optional<std::string> denyNote; // "Deny changes nothing. …"
    bool spinner = false;
    bool denyEnabled = true;
    bool approveEnabled = false;
};

ApprovalPresentation presentApproval(const ApprovalInputs& in);

} // namespace bw
