#pragma once
// The sample states of offscreen captures that change a fixture model made
// by AppModel::forRender(): a machine never scanned, a scan running, figures
// gone stale, a volume that reported no available space. The screen gallery
// and the review renderer make their Overview pictures from these, so both
// draw the same state.

namespace bw {

class AppModel;

namespace RenderStates {

// No scan installed; the disk status of no scans, sampled at the sample clock.
void neverScanned(AppModel& model);
// A scan running, at "Loading Xcode DerivedData (8 of <spots>)".
void scanning(AppModel& model);
// Every sample scan measured 850 s before the sample clock, in full; the
// disk status sampled then and marked stale.
void stale(AppModel& model);
// The volume's available figure unusable (-1).
void unknownSpace(AppModel& model);

} // namespace RenderStates
} // namespace bw
