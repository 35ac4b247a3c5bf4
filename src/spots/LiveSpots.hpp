#pragma once
// What a live machine offers of the spot catalog, and how it shows it. A spot
// is offered when it can exist here: the expansion gives it a Linux place, or
// it has a finder of its own here (the Trash, the temporary folders, project
// folders, the browsers' Linux folders). Its shown roots are the places the
// scan reads for it, in display form ("~/.cache/pip"), each once, in the
// catalog's order; its texts are those of the live texts table. The catalog's
// rows stay as they are: the preview's sample machine shows them unchanged.

#include "model/BWSettings.hpp"
#include "model/EnginePaths.hpp"
#include "model/SpotScan.hpp"
#include "spots/SpotDefinition.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct LiveSpots {
    static bool offered(const SpotDefinition& spot, const EnginePaths& paths);
    // The offered rows, in catalog order.
    static std::vector<SpotDefinition> catalog(const EnginePaths& paths);
    // The offered row with this id, or nullptr.
    static const SpotDefinition* find(std::string_view id, const EnginePaths& paths);

    // The places shown for an offered spot.
    static std::vector<std::string> shownRoots(const SpotDefinition& spot, const EnginePaths& paths,
                                               const BWSettings& settings);
    // The record of an offered spot as this machine shows it: its live texts
    // and shown roots.
    static SpotInfo info(const SpotDefinition& spot, const EnginePaths& paths, const BWSettings& settings);
};

} // namespace bw
