#pragma once
// The rule a discovered candidate carries, and the age test that decides
// whether a measured item is old enough to be offered. Written to JSON as the
// case name.

#include "model/EnumText.hpp"
#include "model/FileMetadata.hpp"
#include "platform/Date.hpp"

#include <sys/types.h>

namespace bw {

class BWSettings;

enum class CandidateRule {
    ordinary,
    deviceSupport,
    oldLog,
    installer,
    download,
    build,
    worktree,
    temporary,
    agentSession,
    agentBrowser,
};

// enumText(rule) is the case name; enumFromText<CandidateRule>(text) reads it
// back (case-sensitive) and JSON coding refuses any other text.
BW_ENUM_CASES(CandidateRule, ordinary, deviceSupport, oldLog, installer, download, build, worktree, temporary,
              agentSession, agentBrowser)

// True for the rules of coding agents' data (agentSession, agentBrowser).
bool agentData(CandidateRule rule);

// The age test. `file` is the item's own status, `newest` the most recent
// modification found in it (for agent sessions, the session's last use), `now`
// the time of the scan or recheck. Days are fixed 86,400-second spans; the item
// passes when `newest` lies strictly before the cutoff.
bool accepts(CandidateRule rule, const FileMetadata& file, Date newest, Date now, const BWSettings& settings);
// The same with the real user id given (temporary items must be the user's own).
bool accepts(CandidateRule rule, const FileMetadata& file, Date newest, Date now, const BWSettings& settings,
             uid_t realUser);

} // namespace bw
