// The Overview in the sample states (base, never scanned, scanning, stale,
// unknown space) at the width the main window leaves it, and the backup card
// alone: the sample machine's, and the backup tool's forms of a live machine
// (overdue, starting).
#include "app/PreviewFleetModel.hpp"
#include "app/ScriptedEngine.hpp"
#include "gallery/ScreenGallery.hpp"
#include "ui/BackupCard.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/OverviewView.hpp"
#include "ui/RenderStates.hpp"

#include <QVBoxLayout>

namespace bw::gallery {
namespace {

// The main window's content less its sidebar and rule.
constexpr int screenWidth = 929;

std::unique_ptr<QWidget> overview(AppModel& model) {
    return std::make_unique<OverviewView>(model, AppActions{}, DesktopActions::none(), [] {});
}

// The card padded by 20 on every edge, as the renderer draws it.
std::unique_ptr<QWidget> paddedCard(AppModel& model) {
    auto host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new BackupCard(model, DesktopActions::none()));
    return host;
}

// A live machine whose backup tool reports an overdue backup to an external
// drive (or is starting one).
AppModel& liveBackupModel(AppModel& base, bool starting) {
    static std::vector<std::unique_ptr<AppModel>> kept;
    auto model = std::make_unique<AppModel>(std::make_shared<test::ScriptedEngine>(),
                                            std::make_shared<PreviewFleetModel>(), nullptr, base.events());
    BackupStatus status;
    status.configured = true;
    status.destinationName = "External drive";
    status.lastBackup = model->now().adding(-10 * 86'400.0);
    model->setBackup(status);
    if (starting) model->setStartingBackup(true);
    kept.push_back(std::move(model));
    return *kept.back();
}

const GalleryRegistration overviewCaptures{
    "overview", [](GalleryFixtures& f) {
        AppModel& never = f.newModel();
        RenderStates::neverScanned(never);
        AppModel& scanning = f.newModel();
        RenderStates::scanning(scanning);
        AppModel& stale = f.newModel();
        RenderStates::stale(stale);
        AppModel& unknown = f.newModel();
        RenderStates::unknownSpace(unknown);
        AppModel& overdue = liveBackupModel(f.base, false);
        AppModel& starting = liveBackupModel(f.base, true);
        return std::vector<ScreenCapture::Target>{
            {QStringLiteral("overview-never-scanned"),
             {screenWidth, 865},
             [&never](Appearance) { return overview(never); }},
            {QStringLiteral("overview-scanning"),
             {screenWidth, 1510},
             [&scanning](Appearance) { return overview(scanning); }},
            {QStringLiteral("overview-stale"), {screenWidth, 1510}, [&stale](Appearance) { return overview(stale); }},
            {QStringLiteral("overview-unknown"),
             {screenWidth, 1510},
             [&unknown](Appearance) { return overview(unknown); }},
            {QStringLiteral("backup-card"), {640, 0}, [&f](Appearance) { return paddedCard(f.base); }},
            {QStringLiteral("backup-card-overdue"), {640, 0}, [&overdue](Appearance) { return paddedCard(overdue); }},
            {QStringLiteral("backup-card-starting"),
             {640, 0},
             [&starting](Appearance) { return paddedCard(starting); }},
        };
    }};

} // namespace
} // namespace bw::gallery
