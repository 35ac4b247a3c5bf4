#pragma once
// The Overview screen: how much space is available now, where the rest of
// the available space is, where the used space goes (the largest spots, the
// home folder map, local snapshots), the backup card, and a notice when the
// last scan did not measure everything. It measures and changes nothing: its
// controls are the scan buttons, "Choose what to clean up" (runs
// `openReclaim`), the Full Disk Access button and the backup card's buttons.
//
//     new OverviewView(model, actions, desktop, [&navigation] { navigation.setScreen(AppScreen::reclaim); });
//
// `actions` go to the scan buttons; `desktop` to the backup card and the Full
// Disk Access button. The screen keeps no model data: it redraws from
// presentOverview on every change of the model values it shows.

#include "app/AppActions.hpp"
#include "ui/OverviewPresenter.hpp"
#include "ui/Themed.hpp"

#include <functional>

namespace bw {

class AppModel;
class BackupCard;
class DesktopActions;
class ScreenPage;

class OverviewView final : public ThemedWidget {
    Q_OBJECT
public:
    OverviewView(AppModel& model, AppActions actions, DesktopActions& desktop, std::function<void()> openReclaim,
                 QWidget* parent = nullptr);

    const OverviewPresentation& presentation() const { return shown_; }
    ScreenPage* page() const { return page_; }
    // The model values the screen shows, as the presenter takes them.
    static OverviewInputs inputs(const AppModel& model);

private:
    void refresh();
    QWidget* volumeCard(const DiskStatus& disk);
    QWidget* factsCard();
    QWidget* coverageSection();
    QWidget* largestCard();
    QWidget* snapshotsCard();

    AppModel& model_;
    AppActions actions_;
    DesktopActions& desktop_;
    std::function<void()> openReclaim_;
    OverviewPresentation shown_;
    ScreenPage* page_;
};

} // namespace bw
