#pragma once
// The content of the approval panel: what an agent asks to move, who asks,
// the backup line and the snapshot notice where this system reports them,
// the last error, the items with their spots, and Deny (prominent, holding
// the focus) with Move to Trash. Move to Trash is offered only while the
// panel is armed, nothing is deciding, the model is not busy and the plan
// moves to the Trash; it takes no focus and has no mnemonic, so no key can
// reach it (the panel turns Return, Enter and Escape into a deny). It follows
// the panel's ApprovalState and never changes it.

#include "app/ApprovalState.hpp"
#include "model/Plan.hpp"
#include "ui/CleanupItemsPresenter.hpp"
#include "ui/CleanupPanelsPresenter.hpp"
#include "ui/Themed.hpp"

#include <functional>

namespace bw {

class ActionButton;
class IssueLabel;
class PanelLayout;
class Spinner;

struct ApprovalViewInputs {
    Plan plan;
    bool preview = false;
    SpotsByItem spots{};
    BackupStatus backup{};
    Date now = Date::now();
    bool hasLocalSnapshot = false;
};

class ApprovalView final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr QSize minimumSize{660, 460};
    static constexpr int rowLimit = 10;

    ApprovalView(ApprovalViewInputs inputs, ApprovalState& state, std::function<void()> deny,
                 std::function<void()> approve, QWidget* parent = nullptr);

    const ApprovalPresentation& presentation() const { return shown_; }
    ActionButton* denyButton() const { return deny_; }
    ActionButton* approveButton() const { return approve_; }
    // The error line (hidden without an error).
    IssueLabel* errorLabel() const { return error_; }
    PanelLayout* panel() const { return panel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    ApprovalViewInputs inputs_;
    ApprovalState& state_;
    ApprovalPresentation shown_;
    PanelLayout* panel_;
    IssueLabel* error_ = nullptr;
    QWidget* header_;
    Spinner* spinner_;
    ActionButton* deny_;
    ActionButton* approve_;
};

} // namespace bw
