// The main window's content for every screen at the window's usual width and
// at its minimum size, the failed-scan and clean-updates states, and the tray
// popover.

#include "gallery/ScreenGallery.hpp"
#include "ui/MenuPopoverView.hpp"
#include "ui/ReviewTargets.hpp"

namespace bw::gallery {
namespace {

// The window is built when the target is called, not here. The model is held by reference and has
// to live until then, while the screen is copied.
ScreenCapture::Target mainWindow(const QString& stem, QSize size, AppModel& model, AppScreen screen) {
    return {stem, size, [&model, screen](Appearance) { return ReviewTargets::mainWindow(model, screen); }};
}

const GalleryRegistration mainWindowCaptures{
    "main-window", [](GalleryFixtures& f) {
        struct Screen {
            AppScreen screen;
            int height;
        };
        // These heights go with the 1110 width only; the second loop draws the same screens at 900
        // by 620 and ignores them.
        const Screen screens[] = {{AppScreen::overview, 1510}, {AppScreen::reclaim, 1320}, {AppScreen::watch, 1000},
                                  {AppScreen::fixes, 1030},    {AppScreen::apps, 805},     {AppScreen::updates, 870},
                                  {AppScreen::fleet, 950},     {AppScreen::history, 805}};
        std::vector<ScreenCapture::Target> targets;
        for (const Screen& s : screens) {
            const auto raw = AppScreens::rawValue(s.screen);
            const QString stem = QString::fromUtf8(raw.data(), static_cast<int>(raw.size())).toLower();
            targets.push_back(mainWindow(stem, {1110, s.height}, f.base, s.screen));
        }
        // The -min ending keeps these captures from taking the names of the first loop's.
        for (const Screen& s : screens) {
            const auto raw = AppScreens::rawValue(s.screen);
            const QString stem =
                QString::fromUtf8(raw.data(), static_cast<int>(raw.size())).toLower() + QStringLiteral("-min");
            targets.push_back(mainWindow(stem, {900, 620}, f.base, s.screen));
        }

        // The error goes into a separate model. The targets above draw the base model later, so a
        // message set there would appear in them too, although they were listed first.
        AppModel& failed = f.newModel();
        failed.setErrorMessage("Brimwell could not finish the scan. Try again.");
        targets.push_back(mainWindow(QStringLiteral("overview-error"), {1110, 1560}, failed, AppScreen::overview));

        AppModel& updates = f.newModel();
        UpdateReport report;
        // The check time comes from the model's own clock, so the report's age does not depend on
        // when the capture runs.
        report.checkedAt = updates.now();
        report.rows.emplace_back("macOS", "macOS", UpdateState::upToDate);
        // Both rows are up to date, which makes this the clean state; this one also carries an
        // installed version, the macOS row none.
        UpdateRow notes("Apps", "Larkspur Notes", UpdateState::upToDate);
        notes.installed = "8.12.46";
        report.rows.push_back(notes);
        updates.setUpdateReport(report);
        targets.push_back(mainWindow(QStringLiteral("updates-clean-min"), {900, 620}, updates, AppScreen::updates));

        // The popover shows the base model, which the two special states above have left
        // unchanged.
        targets.push_back({QStringLiteral("popover"), {345, 0}, [&f](Appearance) {
                               return std::make_unique<MenuPopoverView>(f.base, AppActions{});
                           }});
        return targets;
    }};

} // namespace
} // namespace bw::gallery
