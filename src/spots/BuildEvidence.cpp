/*
 * Looks up the folder's own name in the catalog's manifest table, then checks the parent folder
 * for each listed manifest until one qualifies.
 */
#include "spots/BuildEvidence.hpp"

#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "spots/SpotCatalog.hpp"

namespace bw {

bool hasBuildEvidence(const std::string& path) {
    const auto& manifests = SpotCatalog::buildManifests();
    auto names = manifests.find(FSPath::name(path));
    if (names == manifests.end()) return false;
    const std::string folder = FSPath::parent(path);
    for (const std::string& manifest : names->second) {
        // A manifest whose status cannot be read counts as absent.
        auto file = FileMetadata::at(FSPath::join(folder, manifest));
        if (file && file->isRegular() && !file->isDataless()) return true;
    }
    return false;
}

} // namespace bw
