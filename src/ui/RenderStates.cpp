/*
 * Each function puts a model that already holds the sample machine into one state through its
 * setters. They overwrite what is there, so each state needs a model of its own.
 */
#include "ui/RenderStates.hpp"

#include "app/AppModel.hpp"
#include "preview/PreviewEngine.hpp"

namespace bw::RenderStates {

void neverScanned(AppModel& model) {
    model.installScans({});
    model.setDisk(PreviewEngine::diskStatus({}, PreviewEngine::now()));
}

void scanning(AppModel& model) {
    model.setScanning(true);
    model.setScanDetail("Loading Xcode DerivedData (8 of " + std::to_string(model.spots().size()) + ")");
}

void stale(AppModel& model) {
    const Date staleAt = PreviewEngine::now().adding(-850);
    std::vector<SpotScan> scans;
    AppModel::ScanMap bySpot;
    for (const SpotScan& sample : PreviewEngine::scans()) {
        SpotScan scan;
        scan.spotID = sample.spotID;
        scan.scanID = sample.scanID;
        scan.tally = sample.tally;
        scan.items = sample.items;
        scan.scannedAt = staleAt;
        scan.coverage = Coverage::full();
        // Kept twice: the list feeds diskStatus() and the map goes to the model, so both rest on
        // the same backdated scans.
        scans.push_back(scan);
        bySpot[scan.spotID] = scan;
    }
    model.installScans(std::move(bySpot));
    DiskStatus disk = PreviewEngine::diskStatus(scans, staleAt);
    if (disk.overview) disk.overview->scanStale = true;
    model.setDisk(std::move(disk));
}

void unknownSpace(AppModel& model) {
    // Without a disk status there is no figure to spoil, and the model stays as it is.
    if (!model.disk()) return;
    DiskStatus disk = *model.disk();
    disk.volume.available = -1;
    model.setDisk(std::move(disk));
}

} // namespace bw::RenderStates
