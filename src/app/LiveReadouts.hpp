#pragma once
// Which timed readouts the windows call for: process sampling, the live
// volume reading and the fleet's foreground flag. Pure decisions over what is
// on screen, plus a reconciler that remembers what it last set up, so the
// shell may ask on every window, popover, screen, sleep and settings event
// and act only on a change.

#include "app/AppScreen.hpp"

#include <optional>

namespace bw {

struct ReadoutView {
    bool waking = false; // between going to sleep and waking up
    bool popoverShown = false;
    bool mainVisible = false; // shown, not minimised and not fully covered
    AppScreen screen = AppScreen::overview;
    bool watchAlertsEnabled = false; // runaway or long-running alerts
};

// Processes are read every 2 s while someone looks at them or their alerts need them.
bool wantSampling(const ReadoutView& view);
// Seconds between live volume readings: 5 with the popover, 10 on a visible
// Overview, none otherwise and while waking.
std::optional<int> liveVolumePeriod(const ReadoutView& view);
// The fleet is in front of the user: the popover, or the visible Fleet screen.
bool fleetForeground(const ReadoutView& view);

// What a reconcile must change; every field empty when nothing changed.
struct ReadoutChanges {
    std::optional<bool> sampling;                 // start (true) or stop (false) the sampling loop
    std::optional<std::optional<int>> liveVolume; // replace the live volume loop (empty: none)
    std::optional<bool> foreground;               // send this foreground flag
    friend bool operator==(const ReadoutChanges&, const ReadoutChanges&) = default;
};

class ReadoutReconciler {
public:
    // `smoke`: no live volume loop and no foreground flag, ever.
    explicit ReadoutReconciler(bool smoke) : smoke_(smoke) {}

    ReadoutChanges reconcile(const ReadoutView& view);

    bool sampling() const { return sampling_; }
    std::optional<int> liveVolumeSeconds() const { return liveVolume_; }
    bool foreground() const { return foreground_; }

private:
    bool smoke_;
    bool sampling_ = false;
    std::optional<int> liveVolume_;
    bool foreground_ = false;
};

} // namespace bw
