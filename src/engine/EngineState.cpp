#include "engine/EngineState.hpp"

#include "platform/Uptime.hpp"
#include "spots/SpotCatalog.hpp"

#include "engine/OnStrand.hpp"
#include "spots/SpotDefinition.hpp"

#include <unordered_set>

namespace bw {

namespace {
// A walk at a time, plus the inventories and system tools beside it.
constexpr std::size_t ownWorkerThreads = 3;
} // namespace

EngineState::EngineState(asio::any_io_executor executor, Services services, JournalIndex journalIndex,
                         bool journalReadable)
    : strand_(asio::make_strand(std::move(executor))),
      services_(std::make_shared<const Services>(std::move(services))),
      journalIndex_(std::move(journalIndex)),
      journalReadable_(journalReadable),
      lifeline_(std::make_shared<Lifeline>(this)) {
    if (services_->workers) {
        workers_ = services_->workers;
    } else {
        ownWorkers_ = std::make_unique<asio::thread_pool>(ownWorkerThreads);
        workers_ = ownWorkers_->get_executor();
    }
}

EngineState::~EngineState() {
    {
        const std::lock_guard held(lifeline_->mutex);
        lifeline_->state = nullptr;
    }
    if (activeScan_) activeScan_->stop.request_stop();
    if (ownWorkers_) ownWorkers_->join();
}

double EngineState::uptime() const {
    return services_->uptime ? services_->uptime() : systemUptime();
}

asio::awaitable<void> EngineState::releaseReviewPlan(std::string planID) {
    auto step = [this, &planID] { return guiReviews_.erase(planID); };
    co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::optional<std::string>> EngineState::currentActivePlan() {
    auto step = [this] { return activePlan_; };
    co_return co_await onStrand(strand_, std::move(step));
}

Result<void, EngineError> EngineState::checkPlanning(Principal principal, const BWSettings& settings) {
    switch (principal) {
    case Principal::gui: return {};
    case Principal::localAgent: return settings.agentMay(AgentNeeds::plans);
    case Principal::peer: return fail(EngineError::permissionLevel());
    }
    return fail(EngineError::permissionLevel());
}

Result<std::vector<SpotDefinition>, EngineError> EngineState::definitions(
    const std::optional<std::vector<std::string>>& spotIDs) {
    if (!spotIDs) return SpotCatalog::catalog();
    std::vector<SpotDefinition> out;
    std::unordered_set<std::string> taken;
    for (const std::string& id : *spotIDs) {
        if (!taken.insert(id).second) continue;
        const SpotDefinition* definition = SpotCatalog::find(id);
        if (!definition) return fail(EngineError::unknownSpot(id));
        out.push_back(*definition);
    }
    return out;
}

void EngineState::cleanupChanged(const std::string& spotID) {
    cleanupGeneration_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(cleanupGeneration_) + 1);
    for (const auto& [id, spot] : scans_) dirtySpots_.insert(id);
    dirtySpots_.insert(spotID);
    dirtySpots_.insert(std::string(trashSpotID));
    fleetCache_.reset();
}

void EngineState::storeScans(const ScanBatch& batch, const std::string& policy) {
    for (const MeasuredSpot& spot : batch.spots) {
        scans_[spot.id] = spot;
        scanVersions_[spot.id] = policy;
        dirtySpots_.erase(spot.id);
    }
    rendered_ = views({});
}

} // namespace bw
