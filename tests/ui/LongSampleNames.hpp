#pragma once
// The sample machine with 1,000-character unbroken names: every item's name
// and path, both sides of every conflict pair, every spot's folders and its
// owner's command.

#include "LongText.hpp"
#include "app/AppModel.hpp"

namespace bw::test {

inline void giveLongNames(AppModel& model) {
    std::vector<SpotInfo> spots = model.spots();
    for (SpotInfo& spot : spots) {
        for (std::string& root : spot.rootsDisplay) root = unbrokenPath(root);
        if (spot.ownerCommand) spot.ownerCommand = "rm -rf " + unbrokenPath();
    }
    model.setSpots(std::move(spots));
    AppModel::ScanMap scans = model.scans();
    for (auto& [id, scan] : scans) {
        for (ScanItem& item : scan.items) {
            item.name = unbrokenName();
            item.displayPath = unbrokenPath();
            if (item.conflict) {
                item.conflict->original.path = unbrokenPath("/home/tester/Cloud");
                item.conflict->copy.path = unbrokenPath("/home/tester/Cloud/Copies");
            }
        }
    }
    model.installScans(std::move(scans));
}

} // namespace bw::test
