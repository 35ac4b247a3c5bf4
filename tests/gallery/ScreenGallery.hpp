#pragma once
// The screen gallery: pictures of screens, panels and cards drawn from the
// preview engine's sample machine, light and dark at 1x and 2x, written into
// the build tree by the ctest "ui.screen_gallery" (screen_gallery <folder>
// [stem ...]) for a person to look at after a change.
//
// A screen adds its pictures in a file of its own in this folder:
//
//     const GalleryRegistration overviewCaptures{"overview", [](GalleryFixtures& f) {
//         return std::vector<ScreenCapture::Target>{
//             {"overview", {1110, 1510}, [&f](Appearance) { return std::make_unique<OverviewView>(f.base, ...); }},
//         };
//     }};
//
// Each target's stem is the file name's stem of the review renderer.

#include "app/AppModel.hpp"
#include "ui/RenderSamples.hpp"
#include "ui/ScreenCapture.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bw::gallery {

struct GalleryFixtures {
    AppModel& base;               // AppModel::forRender()
    const RenderSamples& samples; // plans and the result built from `base`
    // Another fixture model, for a state changed from the base; it lives as
    // long as the gallery.
    std::function<AppModel&()> newModel;
};

using GalleryTargets = std::function<std::vector<ScreenCapture::Target>(GalleryFixtures&)>;

struct GalleryRegistration {
    GalleryRegistration(std::string name, GalleryTargets targets);
};

// Every registration, by name.
std::vector<std::pair<std::string, GalleryTargets>>& galleryRegistry();

} // namespace bw::gallery
