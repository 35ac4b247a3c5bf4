#pragma once
// One concrete item that discovery found for a spot. Lives in memory only, for
// the scan or recheck that made it. Made with designated initializers:
//   Candidate{.path = p, .rule = CandidateRule::agentSession, .note = text}

#include "model/SpotScan.hpp"
#include "spots/CandidateRule.hpp"

#include <optional>
#include <string>
#include <vector>

namespace bw {

struct Candidate {
    std::string path;                      // absolute path of the item
    std::optional<std::string> name = {};  // display name
    std::optional<std::string> owner = {}; // owner of the item, when known
    CandidateRule rule = CandidateRule::ordinary;
    std::optional<SpotClass> classOverride = {}; // the item's own class, when it differs from its spot's
    std::optional<SkipReason> veto = {};         // a skip reason attached by discovery
    std::optional<std::string> note = {};        // short text shown with the item
    bool logical = false;                        // report the logical size beside the allocated size
    std::optional<std::string> ownerCommand = {};
    bool lastUsed = false;                         // report the content access date as the last-used date
    std::vector<std::string> blobPaths = {};       // further paths measured with the item
    std::optional<std::string> worktreeAdmin = {}; // a linked Git worktree's administrative folder

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

} // namespace bw
