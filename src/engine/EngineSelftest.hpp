#pragma once
// The engine's checks for `--selftest`: the root volume's capacity reading,
// the spot catalog, two refusals of the safety gate and the CPU percentage
// rule of process sampling. Each check reads only what its name says and
// reports by returning false; none writes anything.

#include "model/DiskStatus.hpp"
#include "model/Selftest.hpp"
#include "platform/Date.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw {

struct EngineSelftest {
    // The volume of "/" at a date; nothing when it cannot be read.
    using VolumeReader = std::function<std::optional<VolumeStatus>(Date)>;

    // The five checks in their order. `volume` empty: the engine's reading of "/".
    static std::vector<SelftestCheck> checks(VolumeReader volume = {});
    // The 46 spot identifiers the catalog must list, each once.
    static const std::set<std::string>& expectedSpotIDs();
    // The checks of the catalog's identifiers (in catalog order).
    static bool catalogMatches(const std::vector<std::string>& ids);
};

} // namespace bw
