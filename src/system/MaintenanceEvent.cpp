/*
 * Turns the outcome of a maintenance run into display text, with one wording for live results and
 * one for recorded ones, and makes the identifiers of runs.
 */
#include "system/MaintenanceEvent.hpp"

#include <array>
#include <cstdint>

namespace bw {

std::string MaintenanceResult::text() const {
    switch (outcome) {
    case Outcome::requested: return detail ? "Requested. " + *detail : "Requested";
    case Outcome::done: return detail ? "Done. " + *detail : "Done";
    case Outcome::cancelled: return "Cancelled";
    case Outcome::failed: return "Failed: " + detail.value_or("Unknown reason");
    }
    // Reached only if outcome holds a value outside the enumeration.
    return "Failed: Unknown reason";
}

std::string MaintenanceResult::recordedText() const {
    if (outcome == Outcome::requested && !detail) return "Result not recorded";
    return text();
}

std::string MaintenanceEvent::newID(const Random::Source& source) { return Random::uuidText(source); }

} // namespace bw
