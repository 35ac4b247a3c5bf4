// The layouts that specialised readers discover: local model stores,
// unavailable simulator devices, and coding agents' sessions and browser
// downloads. Until those readers are part of the build, each spot records why
// its source was not read (toolMissing) and offers nothing, so its coverage
// says it is incomplete instead of showing an empty folder.

#include "spots/SpotDiscovery.hpp"

#include "scan/ScanBudget.hpp"

namespace bw {

std::vector<Candidate> SpotDiscovery::models(const std::vector<std::string>&) const {
    budget_.skip(SkipReason::toolMissing);
    return {};
}

std::vector<Candidate> SpotDiscovery::unavailableSimulators(const std::vector<std::string>&) const {
    budget_.skip(SkipReason::toolMissing);
    return {};
}

std::vector<Candidate> SpotDiscovery::agentCandidates(bool) const {
    budget_.skip(SkipReason::toolMissing);
    return {};
}

} // namespace bw
