// The Fleet screen (sharing on, and off), its two pairing panels and the
// History screen, from the sample state.
#include "app/PreviewFleetModel.hpp"
#include "gallery/ScreenGallery.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/FleetView.hpp"
#include "ui/PairingSheets.hpp"

namespace bw::gallery {
namespace {

PairingCode sampleCode() {
    PairingCode code;
    code.value = QStringLiteral("bw1:") + QString::fromUtf8(PreviewFleetModel::codeHost) +
                 QStringLiteral(":47610:preview:") + QString(52, QChar(u'B'));
    return code;
}

// The Fleet and History screens themselves are drawn in the main window
// (MainWindowCaptures); these are their other forms and panels.
const GalleryRegistration fleetHistoryScreens{
    "fleet-history", [](GalleryFixtures& f) {
        return std::vector<ScreenCapture::Target>{
            {QStringLiteral("fleet-sharing-off"),
             {1110 - 180, 805},
             [&f](Appearance) {
                 AppModel& model = f.newModel();
                 model.updateSettings([](BWSettings& s) { s.setFleetSharing(false); });
                 return std::make_unique<FleetView>(model, DesktopActions::none());
             }},
            {QStringLiteral("fleet-add-mac"),
             {AddComputerView::panelWidth, 0},
             [&f](Appearance) {
                 return std::make_unique<AddComputerView>(
                     f.base, nullptr, [] {}, [] {});
             }},
            {QStringLiteral("fleet-pairing"),
             {PairingCodeView::panelWidth, 0},
             [](Appearance) { return std::make_unique<PairingCodeView>(sampleCode(), DesktopActions::none(), [] {}); }},
        };
    }};

} // namespace
} // namespace bw::gallery
