#include "model/EngineError.hpp"

namespace bw {

bool EngineError::carriesText(Kind kind) {
    switch (kind) {
    case Kind::unknownSpot:
    case Kind::unknownItem:
    case Kind::unknownPlan:
    case Kind::actionNotAllowed:
    case Kind::internalError: return true;
    default: return false;
    }
}

std::string_view EngineError::caseName(Kind kind) {
    switch (kind) {
    case Kind::unknownSpot: return "unknownSpot";
    case Kind::unknownItem: return "unknownItem";
    case Kind::unknownPlan: return "unknownPlan";
    case Kind::planExpired: return "planExpired";
    case Kind::planInvalidated: return "planInvalidated";
    case Kind::planAlreadyClaimed: return "planAlreadyClaimed";
    case Kind::notApproved: return "notApproved";
    case Kind::actionNotAllowed: return "actionNotAllowed";
    case Kind::journalUnavailable: return "journalUnavailable";
    case Kind::busy: return "busy";
    case Kind::agentsDisabled: return "agentsDisabled";
    case Kind::permissionLevel: return "permissionLevel";
    case Kind::internalError: return "internalError";
    }
    return {};
}

} // namespace bw
