/*
 * Turns what is on screen into the timed readouts that should run, and reports only what has to
 * change. Three pure functions each judge one readout from the view, and reconcile compares their
 * answers with the values it stored last time, updating both together.
 */
#include "app/LiveReadouts.hpp"

namespace bw {

bool wantSampling(const ReadoutView& view) {
    if (view.waking) return false;
    return (view.screen == AppScreen::watch && view.mainVisible) || view.popoverShown || view.watchAlertsEnabled;
}

std::optional<int> liveVolumePeriod(const ReadoutView& view) {
    if (view.waking) return std::nullopt;
    // The popover is tested first, so over a visible Overview the period is 5 and not 10.
    if (view.popoverShown) return 5;
    if (view.mainVisible && view.screen == AppScreen::overview) return 10;
    return std::nullopt;
}

bool fleetForeground(const ReadoutView& view) {
    if (view.waking) return false;
    return view.popoverShown || (view.mainVisible && view.screen == AppScreen::fleet);
}

ReadoutChanges ReadoutReconciler::reconcile(const ReadoutView& view) {
    ReadoutChanges changes;
    if (!smoke_) {
        if (const bool foreground = fleetForeground(view); foreground != foreground_) {
            foreground_ = foreground;
            changes.foreground = foreground;
        }
        if (const auto period = liveVolumePeriod(view); period != liveVolume_) {
            liveVolume_ = period;
            // An empty period still fills the outer optional, so going from 10 to none reads as a
            // replacement with nothing, not as no change.
            changes.liveVolume = period;
        }
    }
    if (const bool wanted = wantSampling(view); wanted != sampling_) {
        sampling_ = wanted;
        changes.sampling = wanted;
    }
    return changes;
}

} // namespace bw
