#pragma once
// The "Move to Trash" confirmation of a plan the user prepared: how many
// items and how much space, that they stay in the Trash, the backup line,
// the snapshot notice, the item list, and Cancel with Move to Trash. An
// iCloud Drive plan gets the iCloud warning and a 3-second hold in place of
// the button. There is no default button: Return confirms nothing. While the
// model is busy a spinner shows and both buttons are off; the host's sheet
// refuses Escape then. The host keeps it current with setBusy and setContext.

#include "model/Plan.hpp"
#include "ui/CleanupPanelsPresenter.hpp"
#include "ui/HoldToConfirm.hpp"
#include "ui/Themed.hpp"

#include <functional>
#include <optional>

namespace bw {

class ActionButton;
class PanelLayout;
class Spinner;
class StyledText;

struct CleanupReviewInputs {
    Plan plan;
    bool busy = false;
    bool preview = false;
    BackupStatus backup{};
    Date now = Date::now();
    bool hasLocalSnapshot = false;
    // The hold control's clock and screen-reader flag (tests replace them);
    // its renderProgress is a fixed fill for captures.
    HoldToConfirmOptions hold{};
};

class CleanupReview final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int width = 600;
    static constexpr int rowLimit = 5;

    CleanupReview(CleanupReviewInputs inputs, std::function<void()> cancel, std::function<void()> confirm,
                  QWidget* parent = nullptr);

    void setBusy(bool busy);
    // The model's backup, clock and snapshots changed: the backup line, its
    // age, the stale-backup warning and the snapshot notice follow.
    void setContext(const BackupStatus& backup, Date now, bool hasLocalSnapshot);
    bool busy() const { return inputs_.busy; }
    const ReviewPresentation& presentation() const { return shown_; }

    ActionButton* cancelButton() const { return cancel_; }
    // The plain button, or null for an iCloud plan.
    ActionButton* confirmButton() const { return confirm_; }
    // The hold control of an iCloud plan, else null.
    HoldToConfirm* hold() const { return hold_; }
    Spinner* spinner() const { return spinner_; }
    PanelLayout* panel() const { return panel_; }

    StyledText* backupLine() const { return backupLine_; }
    StyledText* snapshotNotice() const { return snapshot_; }

private:
    void refresh();
    void showContext();

    CleanupReviewInputs inputs_;
    ReviewPresentation shown_;
    PanelLayout* panel_;
    Spinner* spinner_;
    ActionButton* cancel_;
    ActionButton* confirm_ = nullptr;
    HoldToConfirm* hold_ = nullptr;
    StyledText* backupLine_ = nullptr;
    StyledText* snapshot_ = nullptr;
    StyledText* staleWarning_ = nullptr;
};

} // namespace bw
