// Watch, Fixes, Apps, Updates and Fleet, the popover's computer rows, the
// memory card, the app removal review and the settings tabs with lists and
// commands, over a machine whose names, paths and labels are 1,000
// characters without a blank ("long-names-…").
#include "app/Updates.hpp"
#include "gallery/ScreenGallery.hpp"
#include "ui/AppRemovalReview.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/InstalledAppsPresenter.hpp"
#include "ui/LongNamedMachine.hpp"
#include "ui/MemorySection.hpp"
#include "ui/MenuPopoverView.hpp"
#include "ui/ReviewTargets.hpp"
#include "ui/SettingsWindow.hpp"

namespace bw::gallery {
namespace {

// The commands of the Agents tab and an installed link, all long.
class LongDesktop final : public DesktopActions {
public:
    // Open to change so that one class can serve both command states: a new object reports an
    // installed link until another state is assigned.
    MacActions::CLIState state = MacActions::CLIState::installed();
    MacActions::CLIState cliState() override { return state; }
    std::string pathFixCommand() override { return "echo 'export PATH' >> " + test::longPath("profile"); }
    std::string mcpCommand() override { return "claude mcp add brimwell -- '" + test::longPath("exe") + "' mcp"; }
};

// One object, built at the first call and kept until the program ends, so a settings window can go
// on referring to it after the function that made the window has returned. Nothing here starts it.
Updates& notStarted() {
    static Updates updates{UpdateFeedSettings{}, false, {}};
    return updates;
}

const GalleryRegistration longNameMaintenanceCaptures{
    "long-names-maintenance", [](GalleryFixtures& f) {
        // A single model serves all the targets below and is filled once, while the list is built.
        // The targets refer to it and draw later, so a change made by one view would show in those
        // drawn after it.
        AppModel& model = f.newModel();
        test::fillLongNames(model);
        std::vector<ScreenCapture::Target> targets;
        const AppScreen screens[] = {AppScreen::watch, AppScreen::fixes, AppScreen::apps, AppScreen::updates,
                                     AppScreen::fleet};
        for (const AppScreen screen : screens) {
            // The raw value is passed on with its length, because a string view need not end in a
            // zero byte.
            const auto raw = AppScreens::rawValue(screen);
            const QString stem =
                QStringLiteral("long-names-") + QString::fromUtf8(raw.data(), int(raw.size())).toLower();
            // The screen is captured by value, as the loop variable is gone by the time the window
            // is built. The same function then serves both sizes, and the -min ending keeps their
            // names apart.
            auto window = [&model, screen](Appearance) { return ReviewTargets::mainWindow(model, screen); };
            targets.push_back({stem + QStringLiteral("-min"), {900, 620}, window});
            targets.push_back({stem, {1110, 1000}, window});
        }
        targets.push_back({QStringLiteral("long-names-popover"), {345, 0}, [&model](Appearance) {
                               return std::make_unique<MenuPopoverView>(model, AppActions{});
                           }});
        // The inventory is read when the capture is drawn. It must exist and hold at least one app
        // by then, because the last app is taken without a check.
        targets.push_back({QStringLiteral("long-names-app-review"), {AppRemovalReview::width, 0}, [&model](Appearance) {
                               return std::make_unique<AppRemovalReview>(
                                   model, sampleAppReview(model.appInventory()->apps.back()), std::function<void()>(),
                                   std::function<void()>());
                           }});
        // Static because the targets keep pointers to these two after this function returns;
        // ordinary locals would leave the pointers dangling.
        static LongDesktop installed;
        static LongDesktop otherCopy;
        otherCopy.state = MacActions::CLIState::otherCopy(test::longPath("copy"));
        // The Agents tab comes twice, once for each command state; the other tabs need just the
        // installed one.
        const std::pair<SettingsTab, LongDesktop*> tabs[] = {
            {SettingsTab::pins, &installed},  {SettingsTab::projects, &installed}, {SettingsTab::watch, &installed},
            {SettingsTab::fleet, &installed}, {SettingsTab::agents, &installed},   {SettingsTab::agents, &otherCopy}};
        for (const auto& shown : tabs) {
            const SettingsTab tab = shown.first;
            LongDesktop* desktop = shown.second;
            const std::string_view stem = settingsTabStem(tab);
            QString name = QStringLiteral("long-names-settings-") + QString::fromUtf8(stem.data(), int(stem.size()));
            // Without this ending the two Agents captures would share one name.
            if (desktop == &otherCopy) name += QStringLiteral("-other-copy");
            // The tab and the pointer are copied into the function, so each target keeps the pair
            // from its own turn of the loop.
            targets.push_back(
                {name, {780, 0}, [&model, tab, desktop](Appearance) {
                     return std::make_unique<SettingsWindow>(SettingsInputs{model, notStarted(), *desktop, false}, tab);
                 }});
        }
        return targets;
    }};

} // namespace
} // namespace bw::gallery
