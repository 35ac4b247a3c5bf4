/*
 * Answers, for one catalog row, which kind of plan it takes and under which absolute folders its
 * items may lie. The folders come from the Trash roots, the temporary roots, the user's project
 * roots, the known browsers' caches or the row's own roots, tried in that order, so the Trash id
 * wins over the layout. Nothing is stored: the answers depend on the row and on the paths and
 * settings passed in.
 */
#include "spots/SpotDefinition.hpp"

#include "model/BWSettings.hpp"
#include "model/FSPath.hpp"
#include "spots/SpotCatalog.hpp"

#include <algorithm>
#include <iterator>

namespace bw {

PlanKind SpotDefinition::planKind() const {
    if (info.id == "icloud.conflicts" || info.id == "icloud.devfolders") return PlanKind::icloudShared;
    return PlanKind::standard;
}

bool SpotDefinition::laneBReportOnlyForAgents() const { return info.group == SpotGroup::devAndICloud; }

bool SpotDefinition::needsProjectRoots(const BWSettings& settings) const {
    if (layout != SpotLayout::build && layout != SpotLayout::worktrees) return false;
    for (const std::string& root : settings.projectRoots())
        if (root.starts_with('/')) return false;
    return true;
}

std::vector<std::string> SpotDefinition::allowedRoots(const EnginePaths& paths, const BWSettings& settings) const {
    if (info.id == trashSpotID) return paths.trashRoots();
    if (layout == SpotLayout::temporary) return paths.temporaryRoots;
    std::vector<std::string> out;
    if (layout == SpotLayout::build || layout == SpotLayout::worktrees) {
        // Relative roots are dropped without notice. With no absolute root a build spot gets an
        // empty list, the case needsProjectRoots reports, while a worktree spot still gets
        // Downloads.
        for (const std::string& root : settings.projectRoots())
            if (root.starts_with('/')) out.push_back(FSPath::normalize(root));
        if (layout == SpotLayout::worktrees) out.push_back(paths.expand("~/Downloads"));
        return out;
    }
    if (layout == SpotLayout::browser) {
        // Each known browser's cache folders here, whichever package kind put
        // them there; a folder once.
        for (const SpotCatalog::Browser& browser : SpotCatalog::browsers())
            for (EnginePaths::LinuxRoot& place : paths.linuxRoots("~/Library/Caches/" + browser.directory))
                if (std::find(out.begin(), out.end(), place.path) == out.end()) out.push_back(std::move(place.path));
        return out;
    }
    out.reserve(roots.size());
    for (const std::string& root : roots) {
        // One root may expand to several places, so the reserve above is only a starting size.
        std::vector<std::string> places = paths.expandRoot(root);
        out.insert(out.end(), std::make_move_iterator(places.begin()), std::make_move_iterator(places.end()));
    }
    return out;
}

} // namespace bw
