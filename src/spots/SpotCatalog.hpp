#pragma once
// The fixed, built-in table of the 46 cleanup spots, with lookup by
// identifier, the ownership priority of any identifier and the rows in
// priority order, plus the small constant tables that discovery and
// ownership build their paths from. Everything is built once, on first use,
// and is immutable afterwards.

#include "spots/SpotDefinition.hpp"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bw {

struct SpotCatalog {
    struct IDHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using IDMap = std::unordered_map<std::string, SpotDefinition, IDHash, std::equal_to<>>;

    struct Browser {
        std::string directory; // below "~/Library/Application Support/"
        std::string id;        // the browser's bundle identifier
    };

    // The 46 rows, in the order the engine lists spots.
    static const std::vector<SpotDefinition>& catalog();
    // Every row keyed by its identifier.
    static const IDMap& byID();
    // The row with this identifier, or nullptr.
    static const SpotDefinition* find(std::string_view id);
    // The rows sorted by (priority, identifier).
    static const std::vector<SpotDefinition>& byPriority();
    // Ownership priority of any text: 0 strongest .. 8 weakest.
    static int priority(std::string_view id);

    // Build or dependency folder name -> manifest names that prove it (exact, case-sensitive).
    static const std::map<std::string, std::set<std::string>, std::less<>>& buildManifests();
    static const std::vector<Browser>& browsers();
    static const std::vector<std::string>& deviceRoots();
    static constexpr std::string_view simulatorDevices = "~/Library/Developer/CoreSimulator/Devices";
    static constexpr std::string_view libraryCaches = "~/Library/Caches";

    // Root lists that rows share with the synced-folder and agent-file code
    // (one definition, so the two can never differ).
    static const std::vector<std::string>& syncedDisplayRoots();
    static const std::vector<std::string>& agentSessionRoots();
    static const std::vector<std::string>& agentBrowserRoots();
};

} // namespace bw
