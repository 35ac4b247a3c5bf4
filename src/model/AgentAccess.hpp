#pragma once
// What coding agents may do over the agent socket. JSON form: the case name.

#include "model/EnumText.hpp"

namespace bw {

enum class AgentAccess {
    off,            // agent access is off
    statusOnly,     // agents may read status only
    statusAndPlans, // agents may read status, scan and ask for cleanup plans
};
BW_ENUM_CASES(AgentAccess, off, statusOnly, statusAndPlans)

// What an agent's request needs of the access level.
enum class AgentNeeds {
    nothing,        // answered at every level
    status,         // any level but off
    plans,          // statusAndPlans
    plansAndAsking, // statusAndPlans, with agents allowed to ask to clean
};

} // namespace bw
