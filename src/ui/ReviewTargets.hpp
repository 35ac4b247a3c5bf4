#pragma once
// What `--render-ui` draws: the sample state built from fixture models over
// the preview engine's sample machine, and the 40 review targets in
// rendering order (the eight screens at 1110 points wide, the eight at the
// main window's minimum size, twenty-one states, panels and sheets, the three
// onboarding steps). The settings window's nine tabs are drawn apart
// (ui/ReviewRenderer.hpp). The state lives as long as this object; every
// target's factory reads it. Interface thread only.

#include "app/AppScreen.hpp"
#include "app/ApprovalState.hpp"
#include "app/Updates.hpp"
#include "model/DiskStatus.hpp"
#include "ui/RenderSamples.hpp"
#include "ui/ScreenCapture.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bw {

class AppModel;
class RenderWorld;

class ReviewTargets {
public:
    // Builds the sample state on `world`; nothing when the base model has no
    // disk overview (the home map's sample cannot be made).
    static std::unique_ptr<ReviewTargets> build(RenderWorld& world);
    ~ReviewTargets();

    const std::vector<ScreenCapture::Target>& targets() const { return targets_; }
    AppModel& base() const { return *base_; }
    Updates& updates() const { return *updates_; }

    // The sample pairing code: "bw1:", the sample host, ":47610:preview:" and 52 capital letters.
    static std::string pairingCode();

    // The Overview screen over `model`, as the self-checks capture it.
    static std::unique_ptr<QWidget> overviewScreen(AppModel& model);
    // The main window's content showing `screen` over `model` as review
    // images show it: its own navigation, no shell behind the actions, under
    // a 28-pixel title bar.
    static std::unique_ptr<QWidget> mainWindow(AppModel& model, AppScreen screen);

private:
    ReviewTargets() = default;
    void addTargets();

    std::unique_ptr<AppModel> base_, emptySelection_, neverScanned_, scanning_, stale_, unknownSpace_, failedScan_,
        sharingOff_, waiting_, updatesModel_;
    std::unique_ptr<Updates> updates_;
    std::optional<RenderSamples> samples_;
    ApprovalState armed_, unarmed_;
    DiskOverview homeMap_;
    std::vector<ScreenCapture::Target> targets_;
};

} // namespace bw
