// The Clean up screen with three cards open, and the iCloud and coding
// tools group alone over a model with nothing selected.
#include "gallery/ScreenGallery.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/ReclaimView.hpp"

namespace bw::gallery {
namespace {

const GalleryRegistration reclaimCaptures{
    "reclaim", [](GalleryFixtures& f) {
        AppModel& unselected = f.newModel();
        for (const std::string& id : AppModel::TextSet(unselected.selectedIDs())) unselected.setSelected(id, false);
        return std::vector<ScreenCapture::Target>{
            {QStringLiteral("dev-and-icloud"),
             {1000, 1240},
             [&unselected](Appearance) {
                 return std::make_unique<ReclaimView>(unselected, AppActions{}, DesktopActions::none(),
                                                      std::set<std::string>{"icloud.conflicts", "icloud.devfolders"},
                                                      SpotGroup::devAndICloud);
             }},
        };
    }};

} // namespace
} // namespace bw::gallery
