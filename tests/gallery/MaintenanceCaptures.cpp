// The Watch screen waiting for its first sample, the memory card and the
// application removal review, drawn from the sample machine (the screens
// themselves are drawn in the main window).
#include "gallery/ScreenGallery.hpp"
#include "ui/AppRemovalReview.hpp"
#include "ui/InstalledAppsPresenter.hpp"
#include "ui/MemorySection.hpp"
#include "ui/WatchView.hpp"

namespace bw::gallery {
namespace {

// The main window's content beside its 180-wide sidebar and the rule.
constexpr int screenWidth = 1110 - 181;

MemoryInputs memoryOf(AppModel& model) {
    MemoryInputs in;
    in.memory = model.memory();
    if (const auto& rows = model.watchSamples().rows()) in.users = MemoryUser::top(*rows);
    in.pending = model.quitRequests();
    in.failures = model.quitFailures();
    in.result = model.lastQuit();
    in.canQuit = [&model](const ProcessSample& sample) { return model.canQuit(sample); };
    return in;
}

const GalleryRegistration maintenanceCaptures{
    "maintenance", [](GalleryFixtures& f) {
        AppModel& base = f.base;
        AppModel& waiting = f.newModel();
        waiting.suspendSampling();
        auto watch = [](AppModel& model) {
            return [&model](Appearance) -> std::unique_ptr<QWidget> { return std::make_unique<WatchView>(model); };
        };
        auto review = [&base](Appearance) -> std::unique_ptr<QWidget> {
            return std::make_unique<AppRemovalReview>(base, sampleAppReview(base.appInventory()->apps.front()),
                                                      std::function<void()>(), std::function<void()>());
        };
        auto memory = [&base](Appearance) -> std::unique_ptr<QWidget> {
            return std::make_unique<MemorySection>(memoryOf(base), MemorySection::Quit());
        };
        return std::vector<ScreenCapture::Target>{
            {QStringLiteral("watch-waiting"), {screenWidth, 805}, watch(waiting)},
            {QStringLiteral("memory"), {screenWidth - 48, 0}, memory},
            {QStringLiteral("app-review"), {AppRemovalReview::width, 0}, review},
        };
    }};

} // namespace
} // namespace bw::gallery
