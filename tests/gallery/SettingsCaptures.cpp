// The settings window at each of its nine tabs, as the renderer draws it
// (approval needed for login, the link installed, fixed command lines), and
// the three onboarding steps.
#include "app/Updates.hpp"
#include "gallery/ScreenGallery.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/OnboardingView.hpp"
#include "ui/SettingsWindow.hpp"

namespace bw::gallery {
namespace {

Updates& notStarted() {
    static Updates updates{UpdateFeedSettings{}, false, {}};
    return updates;
}

const GalleryRegistration settingsCaptures{
    "settings", [](GalleryFixtures& f) {
        std::vector<ScreenCapture::Target> targets;
        for (SettingsTab tab : allSettingsTabs) {
            const std::string_view stem = settingsTabStem(tab);
            targets.push_back({QStringLiteral("settings-") + QString::fromUtf8(stem.data(), stem.size()),
                               {780, 0},
                               [&f, tab](Appearance) {
                                   return std::make_unique<SettingsWindow>(
                                       SettingsInputs{f.base, notStarted(), DesktopActions::none(), true}, tab);
                               }});
        }
        for (int step = 0; step < 3; ++step)
            targets.push_back(
                {QStringLiteral("onboarding-%1").arg(step + 1), {OnboardingView::width, 0}, [&f, step](Appearance) {
                     return std::make_unique<OnboardingView>(f.base, DesktopActions::none(), step, true);
                 }});
        return targets;
    }};

} // namespace
} // namespace bw::gallery
