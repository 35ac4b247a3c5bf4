#pragma once
// The scripted engine with the maintenance operations of the live engine: a
// history in memory that may refuse writes, and fixes that answer a set
// result.

#include "engine/LiveMaintenance.hpp"

#include "ScriptedEngine.hpp"

namespace bw::test {

class MaintainedEngine final : public ScriptedEngine, public LiveMaintenance {
public:
    std::vector<MaintenanceEvent> recorded{};
    bool refuseHistory = false;
    MaintenanceResult fixResult = MaintenanceResult::done();

    asio::awaitable<MaintenanceResult> runFix(Fix fix) override {
        co_await gate("runFix:" + std::string(Fixes::rawValue(fix)));
        co_return fixResult;
    }
    asio::awaitable<EngineResult<void>> recordMaintenance(MaintenanceEvent event) override {
        co_await gate("recordMaintenance");
        if (refuseHistory) co_return fail(EngineError::journalUnavailable());
        recorded.insert(recorded.begin(), std::move(event));
        co_return EngineResult<void>();
    }
    asio::awaitable<std::vector<MaintenanceEvent>> maintenanceHistory() override {
        co_await gate("maintenanceHistory");
        co_return recorded;
    }
    asio::awaitable<std::optional<std::map<Fix, MaintenanceEvent>>> latestFixes() override {
        co_await gate("latestFixes");
        std::map<Fix, MaintenanceEvent> latest;
        for (const auto& event : recorded) {
            if (auto fix = Fixes::fromRawValue(event.action)) latest.emplace(*fix, event);
        }
        co_return latest;
    }
};

} // namespace bw::test
