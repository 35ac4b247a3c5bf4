// The fixture model of offscreen renders and the self-tests: an ordinary
// model over the preview engine and the preview fleet model, filled directly
// with the sample machine's state. No store, no alert center, no periodic
// work: it changes only when its caller changes it.

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/PreviewFleetModel.hpp"
#include "preview/PreviewEngine.hpp"

namespace bw {

std::unique_ptr<AppModel> AppModel::forRender(asio::any_io_executor events, QObject* parent) {
    auto model = std::make_unique<AppModel>(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(),
                                            nullptr, std::move(events), systemWallClock(), parent);
    model->setDidOnboard(true);
    // Two assignments, each observed as the user's own would be.
    model->updateSettings([](BWSettings& s) { s.setFleetSharing(true); });
    model->updateSettings([](BWSettings& s) { s.setAgentAccess(AgentAccess::statusAndPlans); });

    model->setSpots(PreviewEngine::catalog());
    ScanMap scans;
    for (const SpotScan& scan : PreviewEngine::scans()) scans.emplace(scan.spotID, scan);
    model->installScans(scans);
    model->setDisk(PreviewEngine::diskStatus(PreviewEngine::scans(), PreviewEngine::now()));
    model->setBackup(PreviewEngine::backup());
    if (model->watchSamples_.rows() != PreviewEngine::samples()) model->watchSamples_.setRows(PreviewEngine::samples());
    model->loadMaintenancePreview();
    model->setHistory(PreviewEngine::journal());
    model->setHistoryDetails(TextMap{{"preview-journal-3", Display::reason(SkipReason::inUse)}});
    model->setPeers(PreviewFleetModel::initialPeers());
    model->setSharingStatus(FleetSharingStatus{FleetSharingStatus::Kind::listening, PreviewFleetModel::listeningHost,
                                               static_cast<std::uint16_t>(BWSettings().fleetPort())});
    model->setReaders(PreviewFleetModel::initialReaders());

    TextSet chosen;
    if (auto derived = model->scans_.find("xcode.deriveddata"); derived != model->scans_.end()) {
        for (const ScanItem& item : derived->second.items) {
            if (chosen.size() == 2) break;
            chosen.insert(item.id);
        }
    }
    model->updateSelection(std::move(chosen), false);
    model->refreshAlerts();
    return model;
}

} // namespace bw
