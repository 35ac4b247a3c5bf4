/*
 * Reduces plans, results and backup state to the texts and flags that three panels display:
 * review, result and approval. Each present function reads only its arguments and returns a fresh
 * value, so a caller must call again when an input changes. The review and approval paths share
 * the backup test, which decides whether a backup line appears at all. Optional texts stay unset
 * when they don't apply, and the views take that as the sign to leave them out.
 */
#include "ui/CleanupPanelsPresenter.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"

namespace bw {

bool backupReported(const BackupStatus& b) {
    return b.lastBackup || b.configured || b.destinationName || b.connected || b.running || b.needsFullDiskAccess;
}

bool backupStale(const BackupStatus& backup, Date now) {
    // The missing date is tested first because the subtraction dereferences it. A backup exactly
    // 86,400 seconds old is not yet stale; one second more makes it so.
    return !backup.lastBackup || now.secondsSince(*backup.lastBackup) > Date::secondsPerDay;
}

ReviewPresentation presentReview(const ReviewInputs& in) {
    ReviewPresentation out;
    out.icloud = in.plan.kind() == PlanKind::icloudShared;
    const std::size_t count = in.plan.items.size();
    out.summary =
        Display::itemCount(static_cast<std::int64_t>(count)) + ", up to " + Display::bytes(in.plan.upTo) + ".";
    // The iCloud summary ends after the size, since its warning describes what happens to those
    // items instead.
    if (!out.icloud)
        out.summary += std::string(count == 1 ? " It stays" : " They stay") + " in the Trash until you empty it.";
    const bool reported = backupReported(in.backup);
    if (reported) out.backupLine = Display::backupReview(in.backup, in.now);
    if (in.hasLocalSnapshot) out.snapshot = std::string(snapshotNotice);
    if (out.icloud) {
        out.warning = std::string(icloudWarning);
        // backupStale is also true when there is no last backup, so without the reported test a
        // machine with no backup data would get this warning.
        if (reported && backupStale(in.backup, in.now)) out.staleWarning = std::string(staleBackupWarning);
        out.alertMessage = std::string(icloudWarning);
        // The alert repeats the panel's warnings in a fixed order, each after a blank line; an
        // unset part adds no empty paragraph.
        for (const auto& part : {out.backupLine, out.staleWarning})
            if (part) out.alertMessage += "\n\n" + *part;
    }
    out.previewCaption = in.locked;
    out.spinner = in.busy;
    out.buttonsEnabled = !in.busy;
    return out;
}

namespace {
std::string plural(int count) { return std::to_string(count) + (count == 1 ? " item" : " items"); }
} // namespace

ResultPresentation presentResult(const CleanupResult& result, bool locked) {
    int moved = 0, skipped = 0, failed = 0;
    // Each comparison adds 0 or 1. An outcome with any other result value enters none of the three
    // counts.
    for (const ItemOutcome& o : result.status.outcomes) {
        moved += o.result == ItemResult::moved;
        skipped += o.result == ItemResult::skipped;
        failed += o.result == ItemResult::failed;
    }
    ResultPresentation out;
    out.title = moved > 0 ? "Moved to Trash" : "No items moved";
    out.headline = moved > 0 ? Display::itemCount(moved) + (moved == 1 ? " is" : " are") + " now in the Trash."
                             : "No items moved to the Trash.";
    if (moved >= 1)
        out.lines.push_back("Empty the Trash to get up to " + Display::bytes(result.status.movedToTrash) + " back.");
    if (skipped >= 1) out.lines.push_back("Skipped " + plural(skipped) + ".");
    if (failed >= 1) out.lines.push_back("Failed to change " + plural(failed) + ".");
    // A plan can end in another state even when items moved, so this line is independent of the
    // counts above.
    if (result.status.state != PlanState::done)
        out.status = "Cleanup status: " + Display::state(result.status.state) + ".";
    const auto before = result.availableBefore();
    const auto after = result.availableAfter();
    // The cards are dropped only when both readings are known and equal. If one is missing they
    // stay, and that card reads "Unknown".
    out.cards = !(before && after && *before == *after);
    auto reading = [](std::string label, std::optional<std::int64_t> bytes, Date at) {
        return ResultReading{std::move(label), bytes ? Display::bytes(*bytes) : "Unknown",
                             Display::dateWithSeconds(at)};
    };
    // The status's own time is preferred; without one, the time of the matching disk sample stands
    // in, so a card has a time even when its figure is unknown.
    out.before = reading("Available before", before, result.status.availableBeforeAt.value_or(result.before.sampledAt));
    out.after = reading("Available after", after, result.status.availableAfterAt.value_or(result.after.sampledAt));
    out.previewCaption = locked;
    out.openTrash = moved >= 1;
    out.openTrashEnabled = !locked;
    return out;
}

ApprovalPresentation presentApproval(const ApprovalInputs& in) {
    ApprovalPresentation out;
    const bool trash = in.plan.action == CleanAction::trash;
    if (in.total >= 2) out.kicker = std::to_string(in.position) + " of " + std::to_string(in.total);
    if (!in.armed && trash) out.caption = "Read the list first.";
    // Only a trash plan can be approved here. Any other action gets this heading, no deny note and
    // a disabled Approve, while Deny still works.
    out.heading = trash ? approvalHeading(in.plan) : "This request is unavailable.";
    out.requestedBy = "Requested by " + Display::visible(in.plan.requestedBy.value_or("a local agent")) + ".";
    out.previewCaption = in.locked;
    if (backupReported(in.backup)) out.backupLine = Display::backupReview(in.backup, in.now);
    if (in.hasLocalSnapshot) out.snapshot = std::string(snapshotNotice);
    out.error = in.error;
    if (trash) out.denyNote = "Deny changes nothing. Approved items stay in the Trash until you empty it.";
    out.spinner = in.busy;
    out.denyEnabled = !in.busy;
    // All four conditions must hold: an armed, idle trash plan still can't be approved while
    // approvalBlocked is set. Deny depends on busy alone.
    out.approveEnabled = !in.busy && in.armed && !in.approvalBlocked && trash;
    return out;
}

} // namespace bw
