// screen_gallery <output folder> [stem ...]: writes the pictures of every
// registered target (or only those named) and says how many.
#include "gallery/ScreenGallery.hpp"

#include "app/ModelWorld.hpp"
#include "ui/WidgetTestApp.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

namespace bw::gallery {

// The list is a function-local static because registrations in other files run during static
// initialization, in an order the language leaves open between files. The first caller constructs
// it, so none can append to a vector that does not exist yet.
std::vector<std::pair<std::string, GalleryTargets>>& galleryRegistry() {
    static std::vector<std::pair<std::string, GalleryTargets>> registry;
    return registry;
}

GalleryRegistration::GalleryRegistration(std::string name, GalleryTargets targets) {
    galleryRegistry().emplace_back(std::move(name), std::move(targets));
}

} // namespace bw::gallery

int main(int argc, char** argv) {
    using namespace bw;
    using namespace bw::gallery;
    if (argc < 2) {
        std::fprintf(stderr, "usage: screen_gallery <output folder> [stem ...]\n");
        return 2;
    }
    test::BasicModelWorld<test::WidgetTestApp> world;
    if (!Theme::registerFonts()) {
        std::fprintf(stderr, "the theme's fonts did not register\n");
        return 1;
    }
    // Declared after the world, so the models are destroyed before it. Each sits behind a
    // unique_ptr, so references handed out by newModel stay valid when the vector grows.
    std::vector<std::unique_ptr<AppModel>> models;
    auto newModel = [&]() -> AppModel& {
        models.push_back(AppModel::forRender(world.executor()));
        world.run();
        return *models.back();
    };
    AppModel& base = newModel();
    const RenderSamples samples = RenderSamples::build(base);
    GalleryFixtures fixtures{base, samples, newModel};

    // With only the folder given, the range is empty, and an empty set selects everything.
    const std::set<std::string> wanted(argv + 2, argv + argc);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Sorting a copy by name makes the run independent of the order in which the files registered.
    auto registry = galleryRegistry();
    std::sort(registry.begin(), registry.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int written = 0;
    std::set<QString> stems;
    for (const auto& [name, targets] : registry) {
        for (const ScreenCapture::Target& target : targets(fixtures)) {
            // Two pictures under one name: the later would replace the first.
            if (!stems.insert(target.stem).second) {
                std::fprintf(stderr, "two pictures are named %s\n", target.stem.toLocal8Bit().constData());
                return 1;
            }
            // Skipped only after the stem is recorded, so a clash is reported even when neither
            // picture was asked for.
            if (!wanted.empty() && !wanted.count(target.stem.toStdString())) continue;
            if (auto failure = ScreenCapture::write(folder, target)) {
                std::fprintf(stderr, "%s\n", failure->toLocal8Bit().constData());
                return 1;
            }
            // One target gives light and dark, each at 1x and 2x.
            written += 4;
        }
    }
    std::printf("%d pictures in %s\n", written, argv[1]);
    return 0;
}
