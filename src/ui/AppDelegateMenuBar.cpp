// The tray item and its popover. The item exists while the setting is on
// (tray host or not; smoke mode and a start without a display never have
// one); its icon is painted in the appearance's label colour with the alert
// dot, dimmed while the figures are stale, and the free space and the spoken
// summary form its tooltip.
#include "app/AppModel.hpp"
#include "app/MenuBarState.hpp"
#include "ui/AppDelegate.hpp"
#include "ui/MacActionsGui.hpp"
#include "ui/MainWindow.hpp"
#include "ui/MenuPopover.hpp"

#include <QSystemTrayIcon>

namespace bw {

void AppDelegate::reconcileMenuBar() {
    if (terminated_) return;
    MenuBarInputs inputs;
    // Neither smoke mode nor a start without a display has a tray item.
    inputs.smoke = options_.smoke || !options_.windows;
    inputs.showInMenuBar = model_->settings().showInMenuBar();
    inputs.showMenuSize = model_->showMenuSize();
    if (model_->disk()) inputs.volume = model_->disk()->volume;
    inputs.activeAlerts = model_->activeAlerts().size();
    inputs.stale = model_->stale();
    applyMenuBar(menuBarState(inputs));
}

void AppDelegate::applyMenuBar(const MenuBarState& state) {
    if (!state.present) {
        if (statusItem_) {
            if (popover_) popover_->hide();
            statusItem_->hide();
            statusItem_->deleteLater();
            statusItem_ = nullptr;
        }
        return;
    }
    if (!statusItem_) {
        statusItem_ = new QSystemTrayIcon(this);
        statusItem_->setObjectName(QStringLiteral("StatusItem"));
        connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePopover();
        });
        lastMenuTooltip_.reset();
        lastMenuDot_.reset();
        lastMenuDimmed_.reset();
    }
    // Written only when they change: this runs at every poll tick.
    if (lastMenuDot_ != state.dot || lastMenuDimmed_ != state.dimmed || statusItem_->icon().isNull()) {
        const QColor label = Theme::primary.in(appearance_->appearance());
        statusItem_->setIcon(
            MacActions::statusIcon({label, Theme::alertRed, state.dot, state.dimmed ? Theme::staleOpacity : 1.0}));
        lastMenuDot_ = state.dot;
        lastMenuDimmed_ = state.dimmed;
    }
    if (lastMenuTooltip_ != state.tooltip()) {
        statusItem_->setToolTip(QString::fromStdString(state.tooltip()));
        lastMenuTooltip_ = state.tooltip();
    }
    if (!statusItem_->isVisible()) statusItem_->show();
}

void AppDelegate::togglePopover() {
    MenuPopover* pop = popover();
    if (pop->isVisible()) {
        pop->hide();
        return;
    }
    if (!statusItem_ || !pop->clickMayOpen()) return;
    reconcileMenuBar();
    if (!statusItem_) return;
    pop->open(*model_, actions(), statusItem_->geometry(), appearance_->appearance());
}

void AppDelegate::popoverDidShow() {
    if (readouts_.foreground()) fleet_->refresh(this, [](Result<void, NoError>) {});
    reconcileSampling();
}

void AppDelegate::popoverDidClose() { reconcileSampling(); }

} // namespace bw
