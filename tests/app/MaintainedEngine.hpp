/*
 * Answers maintenance, application and update calls from public fields that a test sets beforehand
 * or inspects afterwards. Each operation first awaits gate() with a label naming the call, in some
 * cases with its variant, and touches the fields after that, so a value changed while the call is
 * held there still counts. The history and the application generation carry over from one call to
 * the next; most other answers are fixed.
 */
#pragma once
// The scripted engine with the maintenance operations of the live engine: a
// history in memory that may refuse writes, and fixes that answer a set
// result.

#include "ScriptedEngine.hpp"
#include "engine/LiveMaintenance.hpp"

namespace bw::test {

class MaintainedEngine final : public ScriptedEngine, public LiveMaintenance {
public:
    std::vector<MaintenanceEvent> recorded{};
    bool refuseHistory = false;
    MaintenanceResult fixResult = MaintenanceResult::done();
    ApplicationsInventory apps{};
    // Number of refreshed listings so far; an inventory key is current while it carries this
    // number.
    std::uint64_t generation = 0;
    std::optional<UpdateReport> stored{};

    asio::awaitable<MaintenanceResult> runFix(Fix fix) override {
        co_await gate("runFix:" + std::string(Fixes::rawValue(fix)));
        co_return fixResult;
    }
    asio::awaitable<EngineResult<void>> recordMaintenance(MaintenanceEvent event) override {
        co_await gate("recordMaintenance");
        // A refused write leaves the history as it was.
        if (refuseHistory) co_return fail(EngineError::journalUnavailable());
        // New events go to the front, which keeps the history newest first; latestFixes depends on
        // that order.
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
            // emplace keeps the entry already there, so the first and thus newest event of a fix
            // wins. Events whose action names no fix are skipped.
            if (auto fix = Fixes::fromRawValue(event.action)) latest.emplace(*fix, event);
        }
        co_return latest;
    }

    asio::awaitable<LaunchInventory> launchInventory(std::string, std::uint32_t) override {
        co_await gate("launchInventory");
        co_return LaunchInventory{};
    }
    asio::awaitable<ApplicationsInventory> installedApps(bool, bool refreshing) override {
        co_await gate(refreshing ? "installedApps:refreshing" : "installedApps");
        // A refresh makes older keys stale: after going from 0 to 1, a key stamped 0 fails
        // appIsCurrent.
        if (refreshing) ++generation;
        ApplicationsInventory listed = apps;
        // The stamp goes on the copy, so apps stays as the test set it.
        for (auto& app : listed.apps) app.generation = generation;
        co_return listed;
    }
    asio::awaitable<bool> appIsCurrent(AppInventoryKey key) override {
        co_await gate("appIsCurrent");
        co_return key.generation == generation;
    }
    // Leftovers by bundle identifier; a key without an entry gets none.
    std::map<std::string, AppLeftoverInventory> leftovers{};
    asio::awaitable<std::optional<AppLeftoverInventory>> appLeftovers(AppInventoryKey key) override {
        // A key without a bundle identifier is looked up under the empty string.
        co_await gate("appLeftovers:" + key.bundleID.value_or(""));
        auto found = leftovers.find(key.bundleID.value_or(""));
        if (found == leftovers.end()) co_return std::nullopt;
        co_return found->second;
    }
    asio::awaitable<Result<AppTrashReview, AppRemovalError>> reviewApp(InstalledApp, EngineState::SignReader,
                                                                       EngineState::RunningCheck) override {
        co_await gate("reviewApp");
        // A review is refused as changed every time, whereas trashApp below reports a move without
        // looking at its argument.
        co_return fail(AppRemovalError(AppTrashError::changed()));
    }
    asio::awaitable<Result<AppTrashOutcome, AppRemovalError>> trashApp(AppTrashReview, EngineState::SignReader,
                                                                       EngineState::RunningCheck) override {
        co_await gate("trashApp");
        co_return AppTrashOutcome::moved;
    }
    asio::awaitable<UpdateReport> checkUpdates(ApplicationsInventory, bool packages, std::string) override {
        co_await gate(packages ? "checkUpdates:packages" : "checkUpdates");
        // The date tells the two kinds of check apart: 2 s after the epoch with packages, 1 s
        // without.
        co_return UpdateReport{Date::fromEpoch(packages ? 2 : 1), {}};
    }
    asio::awaitable<void> storeUpdates(UpdateReport report) override {
        co_await gate("storeUpdates");
        stored = std::move(report);
    }
};

} // namespace bw::test
