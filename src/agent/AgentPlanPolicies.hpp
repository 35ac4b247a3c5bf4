#pragma once
// AgentPlanPolicies: ties every plan made for an agent to the settings policy
// in force when the request that made it began. A plan whose policy changed
// since (the never-touch paths, project roots, ages, agent access or the
// settings revision) can no longer be submitted for approval and shows as
// invalidated. Every request observes the settings when it begins; the
// generation changes only when an observed policy version differs from the
// last one seen.
//
// Thread-safe: each operation takes the lock for itself alone; no caller
// holds it while waiting for the engine. Lives in memory only.

#include "model/BWSettings.hpp"
#include "model/EngineError.hpp"
#include "model/Plan.hpp"
#include "platform/Date.hpp"
#include "platform/Result.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace bw {

class AgentPlanPolicies {
public:
    explicit AgentPlanPolicies(WallClock clock = systemWallClock());

    // The current generation, drawn anew when the settings' policy version
    // differs from the last one observed.
    std::string observe(const BWSettings& settings);
    // Records the plan under the generation its request began with; entries
    // that have expired are dropped first.
    void record(const Plan& plan, const std::string& policy);
    // True when the book holds the plan under another generation.
    bool invalidated(const std::string& planID, const std::string& policy);
    // unknownPlan, planExpired or planInvalidated, or success.
    Result<void, EngineError> check(const std::string& planID, const std::string& policy);

private:
    struct Entry {
        std::string policy;
        Date expires;
    };

    WallClock clock_;
    std::mutex lock_;
    std::optional<std::string> version_;
    std::string generation_;
    std::map<std::string, Entry> plans_;
};

} // namespace bw
