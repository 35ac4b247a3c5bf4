/*
 * Supplies the fallback behaviour for engines that override only the pure virtual operations; each
 * fallback completes without waiting, except the review plan, which runs the engine's own
 * makePlan.
 */
#include "model/Engine.hpp"

namespace bw {

asio::awaitable<BackupStatus> Engine::backupStatus() { co_return BackupStatus{}; }

asio::awaitable<Facilities> Engine::facilities() { co_return Facilities::all(); }

asio::awaitable<EngineResult<Plan>> Engine::makeReviewPlan(std::vector<std::string> spotIDs,
                                                           std::optional<std::vector<std::string>> itemIDs,
                                                           CleanAction action) {
    // An error from makePlan passes through unchanged, and nothing here keeps the plan for a later
    // release.
    co_return co_await makePlan(Principal::gui, std::move(spotIDs), std::move(itemIDs), action, std::nullopt);
}

asio::awaitable<void> Engine::releaseReviewPlan(std::string) { co_return; }

asio::awaitable<EngineResult<JournalEntry>> Engine::putBack(std::string, std::string) {
    co_return fail(EngineError::actionNotAllowed("A different destination is unavailable."));
}

} // namespace bw
