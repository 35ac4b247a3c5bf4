#pragma once
// The first-run steps, one PanelLayout 490 wide: a welcome, the Full Disk
// Access permission (on preview data and in renders only: Linux has no such
// list, so a live machine goes from the welcome straight to the panel step),
// and the panel switch. The kicker counts the steps shown ("Step 1 of 2" on a
// live machine). "Back" shows after the first step; the primary button reads
// "Continue", then "Scan this computer", which only sets the model's
// onboarding flag (stored as BWOnboarded where the model has a store) and
// stays on the last step: closing is the host's answer to the flag.
//
//     Sheet* sheet = OnboardingView::sheet(window(), model, desktop);  // Return presses the primary button
//     sheet->open();
//
// Interface thread.

#include "ui/Themed.hpp"

#include <vector>

namespace bw {

class ActionButton;
class AppModel;
class DesktopActions;
class PanelLayout;
class Sheet;

class OnboardingView final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int width = 490;

    // `step` is 0, 1 or 2; a step this machine leaves out starts at the next.
    // `rendering`: the renderer's picture, which keeps all three steps.
    OnboardingView(AppModel& model, DesktopActions& desktop, int step = 0, bool rendering = false,
                   QWidget* parent = nullptr);

    // A sheet over `window` showing a new view at step 0; its default button
    // is the primary button, and only the host closes it.
    static Sheet* sheet(QWidget* window, AppModel& model, DesktopActions& desktop);

    int step() const { return step_; }
    const std::vector<int>& steps() const { return steps_; }
    void back();
    // The primary button: the next step, or on the last the onboarding flag.
    void primary();

    PanelLayout* panel() const { return panel_; }
    ActionButton* backButton() const { return back_; }
    ActionButton* primaryButton() const { return primary_; }

private:
    void showStep(int step);
    QWidget* content(int step);

    AppModel& model_;
    DesktopActions& desktop_;
    std::vector<int> steps_;
    int step_ = 0;
    PanelLayout* panel_;
    ActionButton* back_;
    ActionButton* primary_;
    QWidget* content_;
};

} // namespace bw
