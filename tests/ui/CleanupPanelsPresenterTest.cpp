// What the cleanup review, its result and the approval view say.

#include "ui/CleanupPanelsPresenter.hpp"

#include "CleanupPanelSamples.hpp"
#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/ModelWorld.hpp"
#include "support/HandTimer.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ApplicationLook.hpp"
#include "ui/ApprovalPanel.hpp"
#include "ui/ApprovalView.hpp"
#include "ui/CleanupResultView.hpp"
#include "ui/CleanupReview.hpp"
#include "ui/CleanupSheet.hpp"
#include "ui/HoldToConfirm.hpp"
#include "ui/RenderSamples.hpp"
#include "ui/Sheet.hpp"
#include "ui/Spinner.hpp"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::backupAgo;
using test::panelNow;
using test::panelPlan;

// Counts the blank-line separators and adds one, so "a\n\nb\n\nc" gives 3 and text without a
// separator gives 1, even when empty. The search resumes 2 characters on, past the separator just
// found.
int paragraphs(const std::string& text) {
    int count = 1;
    for (std::size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2)) ++count;
    return count;
}

TEST(CleanupPanelsPresenter, ReviewSummaryBackupAndAlertParagraphs) {
    // Expected sizes go through the same formatter as the presenter's text, so the test does not
    // depend on how bytes are written.
    const std::string upTo1 = Display::bytes(1000), upTo2 = Display::bytes(2000);
    EXPECT_EQ(presentReview({panelPlan(1), false, false, backupAgo(3600), panelNow}).summary,
              "1 item, up to " + upTo1 + ". It stays in the Trash until you empty it.");
    EXPECT_EQ(presentReview({panelPlan(2), false, false, backupAgo(3600), panelNow}).summary,
              "2 items, up to " + upTo2 + ". They stay in the Trash until you empty it.");

    struct Row {
        const char* name;
        BackupStatus backup;
        bool stale;
        int alertParagraphs;
        bool backupLine;
    };
    // This status has a backup tool configured but no last backup, which must warn. The default
    // status in the last row has neither and must stay silent.
    BackupStatus none;
    none.configured = true;
    // A backup becomes stale after more than 86,400 seconds: exactly a day passes and one second
    // more does not. The alert starts with the iCloud warning as one paragraph; a backup line
    // makes two and a stale warning three.
    const std::vector<Row> rows = {
        {"10 hours", backupAgo(36'000), false, 2, true},
        {"exactly a day", backupAgo(86'400), false, 2, true},
        {"a day and a second", backupAgo(86'401), true, 3, true},
        {"no backup found", none, true, 3, true},
        {"no backup tool reported", BackupStatus{}, false, 1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ReviewPresentation p =
            presentReview({panelPlan(2, PlanKind::icloudShared), false, false, r.backup, panelNow});
        EXPECT_TRUE(p.icloud);
        // The iCloud summary stops after the size, without the sentence about the Trash that the
        // standard plan has.
        EXPECT_EQ(p.summary, "2 items, up to " + upTo2 + ".");
        EXPECT_EQ(p.warning, std::optional<std::string>(icloudWarning));
        EXPECT_EQ(p.staleWarning.has_value(), r.stale);
        EXPECT_EQ(p.backupLine.has_value(), r.backupLine);
        EXPECT_EQ(paragraphs(p.alertMessage), r.alertParagraphs) << p.alertMessage;
        // rfind with position 0 can match only at the start, so this checks that the alert opens
        // with the warning.
        EXPECT_EQ(p.alertMessage.rfind(std::string(icloudWarning), 0), 0u);
    }
    EXPECT_EQ(presentReview({panelPlan(1, PlanKind::icloudShared), false, false, none, panelNow}).backupLine,
              std::optional<std::string>("No backup found"));

    // The trailing true asks for the snapshot notice. The call below that passes just a plan
    // leaves that flag at its default and gets no notice.
    const ReviewPresentation busy = presentReview({panelPlan(1), true, true, {}, panelNow, true});
    EXPECT_TRUE(busy.spinner);
    EXPECT_FALSE(busy.buttonsEnabled);
    EXPECT_TRUE(busy.previewCaption);
    EXPECT_EQ(busy.snapshot, std::optional<std::string>(snapshotNotice));
    EXPECT_FALSE(presentReview({panelPlan(1)}).snapshot);
}

// Pairs the outcome at index i with item i of a plan of the same size. The default readings, 500
// before and 700 after, differ, so a caller that leaves them out gets the cards.
CleanupResult resultOf(const std::vector<ItemResult>& outcomes, PlanState state = PlanState::done,
                       std::optional<std::int64_t> before = 500, std::optional<std::int64_t> after = 700) {
    Plan plan = panelPlan(static_cast<int>(outcomes.size()));
    PlanStatus status;
    status.planID = plan.id;
    status.state = state;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        ItemOutcome o;
        o.itemID = plan.items[i].id;
        o.result = outcomes[i];
        status.outcomes.push_back(o);
    }
    // The total is 4,000 whatever the outcomes are, so the expected line about emptying the Trash
    // is the same text in each row that has it.
    status.movedToTrash = 4000;
    status.availableBefore = before;
    // Both readings get a time even when a figure is missing, so an unknown figure is told by its
    // own empty value and not by its time.
    status.availableBeforeAt = panelNow;
    status.availableAfter = after;
    status.availableAfterAt = panelNow;
    return CleanupResult(plan, status, {}, {});
}

TEST(CleanupPanelsPresenter, ResultCountsPluralsAndReadings) {
    using R = ItemResult;
    struct Row {
        const char* name;
        CleanupResult result;
        std::string title, headline;
        std::vector<std::string> lines;
        std::optional<std::string> status;
        bool cards, openTrash;
    };
    const std::string back = "Empty the Trash to get up to " + Display::bytes(4000) + " back.";
    // Each row changes what the text depends on. Deleted items add neither to the headline nor to
    // the lines. The line about space and the Open Trash button need at least one moved item. The
    // cards are dropped when both readings are known and equal, as with 600 and 600, but kept when
    // the later one is unknown. An invalidated plan still reports what it moved and adds a status.
    const std::vector<Row> rows = {
        {"one moved",
         resultOf({R::moved}),
         "Moved to Trash",
         "1 item is now in the Trash.",
         {back},
         std::nullopt,
         true,
         true},
        {"two moved, deleted counts nowhere",
         resultOf({R::moved, R::moved, R::deleted}),
         "Moved to Trash",
         "2 items are now in the Trash.",
         {back},
         std::nullopt,
         true,
         true},
        {"nothing moved",
         resultOf({R::skipped, R::failed, R::failed, R::failed}),
         "No items moved",
         "No items moved to the Trash.",
         {"Skipped 1 item.", "Failed to change 3 items."},
         std::nullopt,
         true,
         false},
        {"stopped part way",
         resultOf({R::moved, R::skipped, R::skipped}, PlanState::invalidated),
         "Moved to Trash",
         "1 item is now in the Trash.",
         {back, "Skipped 2 items."},
         "Cleanup status: Selection changed.",
         true,
         true},
        {"equal known readings",
         resultOf({R::moved}, PlanState::done, 600, 600),
         "Moved to Trash",
         "1 item is now in the Trash.",
         {back},
         std::nullopt,
         false,
         true},
        {"unknown after",
         resultOf({R::moved}, PlanState::done, 600, std::nullopt),
         "Moved to Trash",
         "1 item is now in the Trash.",
         {back},
         std::nullopt,
         true,
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ResultPresentation p = presentResult(r.result, false);
        EXPECT_EQ(p.title, r.title);
        EXPECT_EQ(p.headline, r.headline);
        EXPECT_EQ(p.lines, r.lines);
        EXPECT_EQ(p.status, r.status);
        EXPECT_EQ(p.cards, r.cards);
        EXPECT_EQ(p.openTrash, r.openTrash);
        // This holds for the row where nothing moved too: whether the button is offered and
        // whether it is enabled are separate answers, and the second depends here on the preview
        // flag.
        EXPECT_TRUE(p.openTrashEnabled);
        EXPECT_FALSE(p.previewCaption);
    }
    // The same kind of result is now presented with the preview flag set, which turns Open Trash
    // off and adds the caption.
    const ResultPresentation unknown = presentResult(resultOf({R::moved}, PlanState::done, 600, std::nullopt), true);
    EXPECT_EQ(unknown.after.figure, "Unknown");
    EXPECT_EQ(unknown.before.label, "Available before");
    // The reading's time to the second, in the abbreviated date style.
    EXPECT_EQ(unknown.before.time, Display::dateWithSeconds(panelNow));
    // The two formats must differ for this time, or the check above could pass with the seconds
    // left out.
    EXPECT_NE(unknown.before.time, Display::date(panelNow));
    EXPECT_FALSE(unknown.openTrashEnabled);
    EXPECT_TRUE(unknown.previewCaption);
}

TEST(CleanupPanelsPresenter, ApprovalKickerCaptionAndEnabling) {
    Plan trash = panelPlan(3);
    Plan other = panelPlan(3);
    // The two plans differ in their action alone, so a different answer for this one comes from
    // the action.
    other.action = CleanAction::delete_;
    struct Row {
        const char* name;
        ApprovalInputs in;
        std::optional<std::string> kicker, caption;
        bool denyEnabled, approveEnabled;
    };
    // The fields are filled by position. The third stays empty in all rows, and position and total
    // are the place in the queue, as in 2 of 3.
    auto in = [](const Plan& plan, bool busy, bool armed, bool blocked, int position, int total) {
        return ApprovalInputs{plan, busy, std::nullopt, armed, blocked, position, total};
    };
    // Approving needs a Trash plan that is armed, not blocked and not being decided; failing one
    // of these turns it off. Denying is stopped only by a decision in progress, so it still works
    // while the model is busy and for a plan that cannot be approved. The kicker appears when the
    // total is above 1. The caption asks for reading only where arming would help, so an unarmed
    // plan with another action has none.
    const std::vector<Row> rows = {
        {"opened", in(trash, false, false, false, 1, 1), std::nullopt, "Read the list first.", true, false},
        {"armed", in(trash, false, true, false, 1, 1), std::nullopt, std::nullopt, true, true},
        {"second of three", in(trash, false, true, false, 2, 3), "2 of 3", std::nullopt, true, true},
        {"model busy", in(trash, false, true, true, 1, 1), std::nullopt, std::nullopt, true, false},
        {"deciding", in(trash, true, true, false, 1, 2), "1 of 2", std::nullopt, false, false},
        {"not a Trash plan", in(other, false, true, false, 1, 1), std::nullopt, std::nullopt, true, false},
        {"not a Trash plan, unarmed", in(other, false, false, false, 1, 1), std::nullopt, std::nullopt, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ApprovalPresentation p = presentApproval(r.in);
        EXPECT_EQ(p.kicker, r.kicker);
        EXPECT_EQ(p.caption, r.caption);
        EXPECT_EQ(p.denyEnabled, r.denyEnabled);
        EXPECT_EQ(p.approveEnabled, r.approveEnabled);
        // The spinner follows the request's own decision and not the blocked flag, so the row with
        // the model busy shows none.
        EXPECT_EQ(p.spinner, r.in.busy);
    }
    // The plan is armed and unblocked, so its action alone makes it unavailable. The note about
    // denying goes too, since it speaks of approved items in the Trash.
    const ApprovalPresentation unavailable = presentApproval(in(other, false, true, false, 1, 1));
    EXPECT_EQ(unavailable.heading, "This request is unavailable.");
    EXPECT_FALSE(unavailable.denyNote);
    // The sample plan names no requester, which gives this general wording.
    EXPECT_EQ(unavailable.requestedBy, "Requested by a local agent.");
    Plan named = trash;
    named.requestedBy = "<b>codex</b>";
    // The tags come through unchanged: the presenter does not escape them, so whatever draws this
    // text has to treat it as plain text.
    EXPECT_EQ(presentApproval(in(named, false, false, false, 1, 1)).requestedBy, "Requested by <b>codex</b>.");
    EXPECT_EQ(presentApproval(in(trash, false, false, false, 1, 1)).denyNote,
              std::optional<std::string>("Deny changes nothing. Approved items stay in the Trash until you empty it."));
}

} // namespace
} // namespace bw
