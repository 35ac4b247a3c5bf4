#pragma once
// Starts a scan of all spots or cancels the running one, with the progress
// beside it while a scan runs (a spinner and the model's progress line). It
// reads the model on every change of scanning, progress, spots or busy and
// calls the shell's scan or cancelScan. Used in screen headers:
//
//     new PageHeader("Overview", std::nullopt, new ScanButton(model, actions));

#include "app/AppActions.hpp"
#include "ui/ScanButtonPresenter.hpp"
#include "ui/Themed.hpp"

namespace bw {

class ActionButton;
class AppModel;
class Spinner;
class StyledText;

class ScanButton final : public ThemedWidget {
    Q_OBJECT
public:
    ScanButton(AppModel& model, AppActions actions, bool prominent = true, QWidget* parent = nullptr);

    ActionButton* button() const { return button_; }
    Spinner* spinner() const { return spinner_; }
    StyledText* progress() const { return progress_; }
    const ScanButtonPresentation& presentation() const { return shown_; }

private:
    void refresh();

    AppModel& model_;
    AppActions actions_;
    bool prominent_;
    ScanButtonPresentation shown_;
    Spinner* spinner_;
    StyledText* progress_;
    ActionButton* button_;
};

} // namespace bw
