/*
 * Keeps a book of plan ids, each with the policy generation it was recorded under and its expiry.
 * A request first calls observe and then hands the returned generation to record, invalidated or
 * check, which compare plain strings. The clock is read before the lock is taken.
 */
#include "agent/AgentPlanPolicies.hpp"

#include "model/EngineIDs.hpp"

#include <iterator>

namespace bw {

AgentPlanPolicies::AgentPlanPolicies(WallClock clock) : clock_(std::move(clock)), generation_(EngineIDs::random()) {}

std::string AgentPlanPolicies::observe(const BWSettings& settings) {
    std::string version = settings.policyVersion();
    std::lock_guard guard(lock_);
    if (!version_ || *version_ != version) {
        version_ = std::move(version);
        generation_ = EngineIDs::random();
    }
    return generation_;
}

void AgentPlanPolicies::record(const Plan& plan, const std::string& policy) {
    const Date now = clock_();
    std::lock_guard guard(lock_);
    // A plan expiring exactly now is dropped, in line with the strict comparison in check.
    std::erase_if(plans_, [&](const auto& entry) { return !(entry.second.expires > now); });
    plans_.insert_or_assign(plan.id, Entry{policy, plan.expiresAt});
}

bool AgentPlanPolicies::invalidated(const std::string& planID, const std::string& policy) {
    std::lock_guard guard(lock_);
    const auto found = plans_.find(planID);
    return found != plans_.end() && found->second.policy != policy;
}

Result<void, EngineError> AgentPlanPolicies::check(const std::string& planID, const std::string& policy) {
    const Date now = clock_();
    std::lock_guard guard(lock_);
    const auto found = plans_.find(planID);
    if (found == plans_.end()) return fail(EngineError::unknownPlan(planID));
    // The caller's generation must still be current and match the recorded one. A changed policy
    // is therefore reported ahead of expiry.
    if (generation_ == policy && found->second.policy == policy) {
        if (found->second.expires > now) return {};
        return fail(EngineError::planExpired());
    }
    return fail(EngineError::planInvalidated());
}

} // namespace bw
