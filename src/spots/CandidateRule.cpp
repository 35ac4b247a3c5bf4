#include "spots/CandidateRule.hpp"

#include "model/BWSettings.hpp"

#include <algorithm>
#include <unistd.h>

namespace bw {

bool agentData(CandidateRule rule) {
    return rule == CandidateRule::agentSession || rule == CandidateRule::agentBrowser;
}

bool accepts(CandidateRule rule, const FileMetadata& file, Date newest, Date now, const BWSettings& settings) {
    return accepts(rule, file, newest, now, settings, ::getuid());
}

bool accepts(CandidateRule rule, const FileMetadata& file, Date newest, Date now, const BWSettings& settings,
             uid_t realUser) {
    // Day counts are settings of any size: the cutoff is computed in floating
    // point so that a huge age pushes it into the far past instead of overflowing.
    double days = 0;
    switch (rule) {
    case CandidateRule::ordinary:
    case CandidateRule::deviceSupport:
    case CandidateRule::agentBrowser: return true;
    case CandidateRule::temporary:
        if (file.uid != realUser) return false;
        days = 3;
        break;
    case CandidateRule::oldLog: days = 7; break;
    case CandidateRule::installer: days = 30; break;
    case CandidateRule::download: days = 90; break;
    case CandidateRule::worktree: days = 14; break;
    case CandidateRule::build:
        days = static_cast<double>(std::max<int64_t>(settings.buildFolderMinAgeDays(), 0));
        break;
    case CandidateRule::agentSession: days = static_cast<double>(settings.sessionRetentionDays()); break;
    }
    const Date cutoff = now.adding(-days * Date::secondsPerDay);
    return newest < cutoff;
}

} // namespace bw
