#pragma once
// One row of the spot catalog: the spot's record, how discovery finds its
// candidates and the unexpanded roots discovery starts from ("~" is the home
// folder; any other root is absolute).

#include "model/EnginePaths.hpp"
#include "model/Plan.hpp"
#include "model/SpotScan.hpp"
#include "spots/SpotLayout.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace bw {

class BWSettings;

// The id of the spot that reports the Trash itself.
inline constexpr std::string_view trashSpotID = "trash";

struct SpotDefinition {
    SpotInfo info;
    SpotLayout layout;
    std::vector<std::string> roots;

    SpotDefinition(SpotInfo info, SpotLayout layout, std::vector<std::string> roots)
        : info(std::move(info)), layout(layout), roots(std::move(roots)) {}

    // icloudShared for "icloud.conflicts" and "icloud.devfolders", else standard.
    PlanKind planKind() const;
    // Agents may read these spots (group devAndICloud) but not plan them.
    bool laneBReportOnlyForAgents() const;
    // A build or worktree spot with no absolute project root in the settings.
    bool needsProjectRoots(const BWSettings& settings) const;
    // The absolute folders under which an item of this spot may lie, in order
    // (a root that software keeps elsewhere on Linux gives those folders,
    // EnginePaths::expandRoot; the browser spot's are the known browsers'
    // cache folders, each once); duplicates are kept and nothing is checked
    // on disk.
    std::vector<std::string> allowedRoots(const EnginePaths& paths, const BWSettings& settings) const;
};

} // namespace bw
