#pragma once
// What an applied cleanup did: how many items went to the Trash and how much
// space emptying it gives back, what was skipped or failed, the plan's final
// state when it did not finish, the available space before and after (left
// out when both are known and equal), and each item's outcome. "Open Trash"
// (when something moved) shows the desktop's Trash through DesktopActions;
// "Done" is the sheet's default button (Return), and calls `done`.

#include "app/CleanupResult.hpp"
#include "ui/CleanupPanelsPresenter.hpp"
#include "ui/Themed.hpp"

#include <functional>

namespace bw {

class ActionButton;
class DesktopActions;
class PanelLayout;

class CleanupResultView final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int width = 600;
    static constexpr int rowLimit = 4;

    CleanupResultView(CleanupResult result, bool preview, DesktopActions& desktop, std::function<void()> done,
                      QWidget* parent = nullptr);

    const ResultPresentation& presentation() const { return shown_; }
    ActionButton* doneButton() const { return done_; }
    // Null when nothing moved.
    ActionButton* openTrashButton() const { return openTrash_; }
    // The two readings' cards, or null when left out.
    QWidget* readings() const { return readings_; }
    PanelLayout* panel() const { return panel_; }

private:
    ResultPresentation shown_;
    PanelLayout* panel_;
    ActionButton* done_;
    ActionButton* openTrash_ = nullptr;
    QWidget* readings_ = nullptr;
};

} // namespace bw
